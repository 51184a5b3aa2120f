#!/usr/bin/env bash
# Builds everything once with clang under AddressSanitizer and UndefinedBehaviorSanitizer, with
# the fuzzers' coverage instrumentation, into build-sanitize/: the libFuzzer targets (fuzz.sh)
# and the sanitizer suites (sanitize.sh) run from this one build. A second call only brings it
# up to date. Line tables are enough for the sanitizers' stack traces and cost a fraction of full
# debug information to build and link.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages clang libclang-rt-14-dev pkg-config libzip-dev libzip4 libisal-dev libisal2 ccache

build="$root/build-sanitize"
CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DBREVARO_BENCHMARKS=OFF \
    -DBREVARO_SANITIZE=ON -DBREVARO_FUZZ=ON -DBREVARO_WERROR=ON
cmake --build "$build" -j"${BREVARO_JOBS:-$(nproc)}"
