#!/usr/bin/env bash
# Benchmarks each export of brevaro-convert against the plain conversion of the same bank (the
# rows, -o), run in turns so both see the same machine: best wall time of five runs each, their
# ratio, the size written and the export's peak memory. Each run writes a new file: replacing one
# makes the file system free the old file within the rename, which for an export of 80 MB costs
# 5 to 20 ms of its own. Usage: bench/exports.sh [build dir] [tests]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tests="${2:-100000}"
data="$root/bench/data"
gen="$build/bench/brevaro-gen-tests"
convert="$build/cli/brevaro-convert"
[ -x "$gen" ] && [ -x "$convert" ] || { echo "build first: scripts/setup.sh" >&2; exit 2; }
mkdir -p "$data"

# timed OPTION FILE...: the wall time of one run, in seconds to the millisecond (bash's own
# timer: time(1) gives hundredths).
timed() {
    { TIMEFORMAT=%3R; time "$convert" "$@" > /dev/null 2>&1; } 2>&1
}
# smaller A B: the smaller of two times.
smaller() {
    awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'
}

printf '%-13s %-10s %8s %8s %8s %9s %8s\n' encoding export 'wall s' 'rows s' ratio 'size MB' 'peak MB'
for enc in UTF-8 windows-1251; do
    file="$data/tests-$tests-$enc.txt"
    [ -s "$file" ] || "$gen" --tests "$tests" --encoding "$enc" -o "$file"
    cat "$file" > /dev/null # in the page cache for every run
    for format in csv tsv gift aiken moodle-xml anki-text anki; do
        out="$data/export.$format"
        # The rows and the export in turns, five times: the best of each.
        rows="" wall=""
        for _ in 1 2 3 4 5; do
            rm -f "$data/rows.txt" "$out"
            rows=$(smaller "$(timed --template marked -o "$data/rows.txt" "$file")" "$rows")
            wall=$(smaller "$(timed --template marked "--$format" "$out" "$file")" "$wall")
        done
        /usr/bin/time -f '%M' -o "$data/time.txt" "$convert" --template marked "--$format" "$out" \
            "$file" > /dev/null 2>&1
        read -r kb < "$data/time.txt"
        size=$(stat -c %s "$out")
        awk -v enc="$enc" -v f="$format" -v w="$wall" -v r="$rows" -v s="$size" -v kb="$kb" 'BEGIN{
            printf "%-13s %-10s %8.3f %8.3f %8.2f %9.1f %8.0f\n", enc, f, w, r,
                (w > 0 ? w : 0.005) / (r > 0 ? r : 0.005), s / 1e6, kb / 1024 }'
        rm -f "$out"
    done
done
rm -f "$data/rows.txt" "$data/time.txt"
