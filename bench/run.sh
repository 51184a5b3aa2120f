#!/usr/bin/env bash
# Benchmarks brevaro-convert end to end on generated files of 10 000, 100 000
# and 1 000 000 tests, in Windows-1251 and UTF-8, against `LC_ALL=C wc -w` on
# the same file, run in turns with it so both see the same machine. Prints the
# best wall time of three runs of each, their ratio, throughput, and peak
# memory against the file size. Usage: bench/run.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
data="$root/bench/data"
gen="$build/bench/brevaro-gen-tests"
convert="$build/cli/brevaro-convert"
[ -x "$gen" ] && [ -x "$convert" ] || { echo "build first: scripts/setup.sh" >&2; exit 2; }
mkdir -p "$data"

# timed COMMAND...: its wall time in seconds and peak memory in KB.
timed() {
    /usr/bin/time -f '%e %M' -o "$data/time.txt" "$@" > /dev/null
    cat "$data/time.txt"
}

printf '%-8s %9s %8s %7s %8s %8s %9s %8s %8s %9s\n' encoding tests 'size MB' template \
    'wall s' 'wc -w s' 'ratio' 'MB/s' 'peak MB' 'peak/size'
for enc in windows-1251 UTF-8; do
    prev=""
    for n in 10000 100000 1000000; do
        file="$data/tests-$n-$enc.txt"
        [ -s "$file" ] || "$gen" --tests "$n" --encoding "$enc" -o "$file"
        size=$(stat -c %s "$file")
        cat "$file" > /dev/null # in the page cache for both
        for template in first marked; do
            best="" wcbest="" peak=0
            for _ in 1 2 3; do
                read -r wc _ < <(timed env LC_ALL=C wc -w "$file")
                read -r wall kb < <(timed "$convert" --template "$template" -o "$data/out.txt" "$file")
                if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$wall; fi
                if [ -z "$wcbest" ] || awk -v a="$wc" -v b="$wcbest" 'BEGIN{exit !(a<b)}'; then wcbest=$wc; fi
                peak=$(( kb > peak ? kb : peak ))
            done
            awk -v enc="$enc" -v n="$n" -v size="$size" -v t="$template" -v wall="$best" \
                -v wc="$wcbest" -v kb="$peak" 'BEGIN{
                mb = size / 1e6; w = (wall > 0 ? wall : 0.005); c = (wc > 0 ? wc : 0.005);
                printf "%-8s %9d %8.1f %7s %8.2f %8.2f %9.2f %8.0f %8.0f %9.2f\n", substr(enc,1,8), n, mb, t,
                    wall, wc, w / c, mb / w, kb / 1024, kb * 1024 / size }'
            [ "$template" = first ] && { [ -n "$prev" ] && awk -v a="$prev" -v b="$best" 'BEGIN{ if (a > 0.05) printf "%40s ten times the tests: %.1f times the time\n", "", b / a }'; prev=$best; }
        done
    done
done
rm -f "$data/out.txt" "$data/time.txt"
