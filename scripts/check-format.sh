#!/usr/bin/env bash
# Checks that every C++ file of the project keeps the layout of .clang-format (clang-format 14);
# with --fix, rewrites those that do not. Lists the files that differ and fails when there are any.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/packages.sh
ensure_packages clang-format-14

fix=0
[ "${1:-}" = --fix ] && fix=1
status=0
while IFS= read -r file; do
    if [ "$fix" -eq 1 ]; then
        clang-format-14 -i "$file"
    elif ! clang-format-14 --dry-run --Werror "$file" > /dev/null 2>&1; then
        echo "$file: not in the layout of .clang-format (scripts/check-format.sh --fix rewrites it)"
        status=1
    fi
done < <(git ls-files '*.cpp' '*.h')
[ "$status" -eq 0 ] && echo "Every C++ file keeps the layout of .clang-format."
exit "$status"
