#!/usr/bin/env bash
# Benchmarks brevaro-convert end to end on generated files of 10 000, 100 000
# and 1 000 000 tests, in Windows-1251 and UTF-8. Prints wall time (best of
# three runs), throughput and peak memory. Usage: bench/run.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
data="$root/bench/data"
gen="$build/bench/brevaro-gen-tests"
convert="$build/cli/brevaro-convert"
[ -x "$gen" ] && [ -x "$convert" ] || { echo "build first: scripts/setup.sh" >&2; exit 2; }
mkdir -p "$data"

printf '%-8s %10s %9s %10s %9s %11s %8s %9s\n' encoding tests 'size MB' template 'wall s' 'MB/s' 'peak MB' 'peak/size'
for enc in windows-1251 UTF-8; do
    prev=""
    for n in 10000 100000 1000000; do
        file="$data/tests-$n-$enc.txt"
        [ -s "$file" ] || "$gen" --tests "$n" --encoding "$enc" -o "$file"
        size=$(stat -c %s "$file")
        for template in first marked; do
            best="" peak=0
            for _ in 1 2 3; do
                /usr/bin/time -f '%e %M' -o "$data/time.txt" \
                    "$convert" --template "$template" -o "$data/out.txt" "$file"
                read -r wall kb < "$data/time.txt"
                if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$wall; fi
                peak=$(( kb > peak ? kb : peak ))
            done
            awk -v enc="$enc" -v n="$n" -v size="$size" -v t="$template" -v wall="$best" -v kb="$peak" 'BEGIN{
                mb = size / 1e6; w = (wall > 0 ? wall : 0.005);
                printf "%-8s %10d %9.1f %10s %9.2f %11.0f %8.0f %9.2f\n", substr(enc,1,8), n, mb, t, wall, mb / w, kb / 1024, kb * 1024 / size }'
            [ "$template" = first ] && { [ -n "$prev" ] && awk -v a="$prev" -v b="$best" 'BEGIN{ if (a > 0.05) printf "%51s ten times the tests: %.1f times the time\n", "", b / a }'; prev=$best; }
        done
    done
done
rm -f "$data/out.txt" "$data/time.txt"
