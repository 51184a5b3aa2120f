#!/usr/bin/env bash
# Checks that every include between the project's folders points down the house: a folder may
# include its own headers and those of floors below it, never one above or beside it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# floor of each folder; folders on the same floor may not include each other.
declare -A floor=([common]=0 [text]=1 [documents]=2 [engine]=3 [check]=4 [search]=4
    [settings]=5 [print]=6 [ui]=7 [cli]=7)
status=0
for dir in "${!floor[@]}"; do
    [ -d "$dir" ] || continue
    while IFS=: read -r file _ include; do
        target=${include#*\"}
        target=${target%%/*}
        [ -n "${floor[$target]+x}" ] || continue
        if [ "$target" != "$dir" ] && [ "${floor[$target]}" -ge "${floor[$dir]}" ]; then
            echo "$file includes $target/: $dir/ may only use the floors below it"
            status=1
        fi
    done < <(grep -rn '^#include "[a-z]*/' "$dir" --include='*.h' --include='*.cpp' || true)
done
[ "$status" -eq 0 ] && echo "Includes point down the house."
exit "$status"
