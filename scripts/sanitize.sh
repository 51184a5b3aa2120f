#!/usr/bin/env bash
# Runs the whole test suite in the instrumented build (instrumented-build.sh): clang with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/instrumented-build.sh"
build="$root/build-sanitize"
# The GIFT reader that test.sh installed into the plain build serves this build too.
plain="${BREVARO_BUILD:-$root/build}"
[ -e "$build/npm" ] || [ ! -d "$plain/npm" ] || ln -s "$plain/npm" "$build/npm"

# Leaks inside the system's own libraries (fonts, the platform plugin) are not ours.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
bash "$root/scripts/skipped.sh" "$build/Testing/Temporary/LastTest.log"
