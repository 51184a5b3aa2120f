#!/usr/bin/env bash
# Checks that every include between the project's folders points down the house: a folder may
# include its own headers and those of floors below it, never one above or beside it. Every folder
# holding C++ files, and every folder an include names, must have a floor here, so that a new
# folder cannot slip by unchecked.
#   check-layers.sh [ROOT]   (the project's root by default)
set -euo pipefail
root="${1:-$(dirname "${BASH_SOURCE[0]}")/..}"
cd "$root"

# The floor of each folder, as in docs/DESIGN.md; folders on the same floor may not include each
# other. tests/ and bench/ stand above the programs (the benchmarks use the suites' fixtures);
# packaging/ holds a build-time tool.
declare -A floor=([common]=0 [text]=1 [documents]=2 [quizformats]=3 [pdf]=3 [recognition]=4
    [engine]=5 [check]=6 [search]=6 [settings]=7 [print]=8 [exports]=8 [ui]=9 [cli]=9
    [packaging]=10 [tests]=10 [bench]=11)
# PDFs and pictures reach the programs only through the page reader set at run time (the module
# brevaro_pages), so no folder from the engine up to the programs includes these.
loadedAtRunTime=" pdf recognition "
status=0
fail() {
    echo "$*"
    status=1
}

mapfile -t files < <(find . -mindepth 1 \( -path './build*' -o -path './out' -o -name '.*' \) \
    -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
for file in "${files[@]}"; do
    dir=${file%%/*}
    [ "$dir" != "$file" ] || dir="(the root)"
    [ -n "${floor[$dir]+x}" ] || fail "$file: its folder $dir/ has no floor in scripts/check-layers.sh"
done
[ "${#files[@]}" -gt 0 ] || fail "no C++ files under $PWD"

# Every quoted include, however it is indented or spaced: file:line:path.
while IFS=: read -r file line path; do
    dir=${file%%/*}
    [ -n "${floor[$dir]+x}" ] || continue
    case $path in
    ./* | ../*) target=$(realpath -m --relative-to=. "$(dirname "$file")/$path") ;;
    */*) target=$path ;;
    *) continue ;; # a header beside the file
    esac
    target=${target%%/*}
    if [ -z "${floor[$target]+x}" ]; then
        fail "$file:$line includes \"$path\": $target/ has no floor in scripts/check-layers.sh"
    elif [ "$target" != "$dir" ] && [ "${floor[$target]}" -ge "${floor[$dir]}" ]; then
        fail "$file:$line includes $target/: $dir/ may only use the floors below it"
    elif [[ $loadedAtRunTime == *" $target "* && $loadedAtRunTime != *" $dir "* &&
        ${floor[$dir]} -le ${floor[ui]} ]]; then
        fail "$file:$line includes $target/: $dir/ reaches PDFs and pictures only through the" \
            "page reader set at run time (documents/PagedDocument, the module brevaro_pages)"
    fi
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "${files[@]}" |
    sed -E 's/^([^:]*:[0-9]*):[^"]*"([^"]*)".*/\1:\2/')
[ "$status" -eq 0 ] && echo "Includes point down the house."
exit "$status"
