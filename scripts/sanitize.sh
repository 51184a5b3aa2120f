#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs the whole test suite there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages clang libclang-rt-14-dev pkg-config libzip-dev libzip4 libisal-dev libisal2

build="$root/build-sanitize"
CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBREVARO_SANITIZE=ON -DBREVARO_WERROR=ON
cmake --build "$build" -j"${BREVARO_JOBS:-$(nproc)}"

# Leaks inside the system's own libraries (fonts, the platform plugin) are not ours.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
