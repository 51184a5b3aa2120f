#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the suites, the same
# suites under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers
# (60 s each). BREVARO_QUICK=1 runs the plain suites only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

QT_QPA_PLATFORM=offscreen ctest --test-dir "$BREVARO_BUILD" --output-on-failure -j"$(nproc)"
if [ "${BREVARO_QUICK:-0}" != 1 ]; then
    bash "$BREVARO_ROOT/scripts/fuzz.sh" "${BREVARO_FUZZ_SECONDS:-60}"
    bash "$BREVARO_ROOT/scripts/sanitize.sh"
fi
