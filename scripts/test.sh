#!/usr/bin/env bash
# Checks the includes between folders and the layout of the code, sets up what is missing, builds,
# and runs every test: the suites, the fuzzers (60 s each), the same suites under AddressSanitizer
# and UndefinedBehaviorSanitizer (one instrumented build for both), and the engine and window
# suites under ThreadSanitizer. Prints the time of each stage as it ends and all of them at the
# end, and every test function that skipped itself, so that a new skip shows. BREVARO_QUICK=1 runs
# the plain suites only.
set -euo pipefail
BREVARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

stage_times=()
run_started=$SECONDS
print_times() {
    local status=$?
    echo "== stage times"
    local line
    for line in "${stage_times[@]}"; do
        echo "   $line"
    done
    [ "$status" -eq 0 ] || echo "   (stopped in a stage that failed, exit $status)"
    printf '   %-12s %5d s\n' total $((SECONDS - run_started))
}
trap print_times EXIT

# stage NAME COMMAND...: runs the command and records how long it took.
stage() {
    local name=$1 started=$SECONDS
    shift
    echo "== $name"
    "$@"
    stage_times+=("$(printf '%-12s %5d s' "$name" $((SECONDS - started)))")
    echo "== $name: $((SECONDS - started)) s"
}

suites() {
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$BREVARO_BUILD" --output-on-failure -j"$(nproc)"
    bash "$BREVARO_ROOT/scripts/skipped.sh" "$BREVARO_BUILD/Testing/Temporary/LastTest.log"
}

# An independent reader of GIFT for the export suite, from the npm registry (skipped without it).
gift_reader() {
    source "$BREVARO_ROOT/scripts/packages.sh"
    if ! command -v npm > /dev/null && ! ensure_packages nodejs npm; then
        echo "npm not installed: the GIFT read-back is skipped"
        return 0
    fi
    npm install --silent --no-audit --no-fund --prefix "${BREVARO_BUILD:-$BREVARO_ROOT/build}/npm" \
        gift-pegjs@1.0.2 || echo "gift-pegjs not installed: the GIFT read-back is skipped"
}

stage layers bash "$BREVARO_ROOT/scripts/check-layers.sh"
stage format bash "$BREVARO_ROOT/scripts/check-format.sh"
stage build source "$BREVARO_ROOT/scripts/setup.sh"
stage readers gift_reader
stage suites suites
if [ "${BREVARO_QUICK:-0}" != 1 ]; then
    stage instrumented bash "$BREVARO_ROOT/scripts/instrumented-build.sh"
    stage fuzzers bash "$BREVARO_ROOT/scripts/fuzz.sh" "${BREVARO_FUZZ_SECONDS:-60}"
    stage asan-ubsan bash "$BREVARO_ROOT/scripts/sanitize.sh"
    stage tsan bash "$BREVARO_ROOT/scripts/tsan.sh"
    stage package bash "$BREVARO_ROOT/scripts/package-check.sh"
fi
