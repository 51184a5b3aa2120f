#!/usr/bin/env bash
# Runs each libFuzzer target of the instrumented build (instrumented-build.sh, with
# AddressSanitizer, which also catches leaks) for a bounded time from its seed
# corpus in tests/fuzz/corpus/. A crash, a leak or a failed check stops
# the run with the input that caused it. Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/instrumented-build.sh"

seconds="${1:-60}"
build="$root/build-sanitize"

export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
# AddressSanitizer holds freed blocks back to catch a use after free, 256 MB of them by default;
# over thousands of inputs that pool fills, spread over the allocator's size classes, and the
# process grows by several hundred MB with nothing leaked. A use after free shows within an input
# or the next few, so a small pool still catches it, and the peak memory printed below is then
# the targets' own.
export ASAN_OPTIONS="quarantine_size_mb=16"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=(convert settings integer document differential xmlscanner quiz)
# fuzz TARGET: one target's run; its log and exit code go to the scratch folder.
fuzz() {
    local target=$1 status=0
    # New inputs go to a scratch copy; the seeds in the repository stay as they are.
    mkdir -p "$work/$target"
    cp "$root/tests/fuzz/corpus/$target/"* "$work/$target/"
    (cd "$work" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work/$target") \
        > "$work/$target.log" 2>&1 || status=$?
    echo "$status" > "$work/$target.status"
}
# Each target runs on one core: as many at once as there are cores.
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    echo "== fuzz_$target for $seconds s"
    fuzz "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
    status=$(cat "$work/$target.status")
    echo "== fuzz_$target"
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/$target.log"
        echo "fuzz_$target failed (exit $status)"
        failed=1
    fi
done
exit "$failed"
