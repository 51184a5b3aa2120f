#!/usr/bin/env bash
# Every option that brevaro-convert's help names, and every common encoding it suggests, is in
# each of the manual pages and the completion given, so that they cannot fall behind the
# program.
#   check_documented_options.sh BREVARO_CONVERT_PRINT FILE...
set -uo pipefail
program=$1
shift
options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
encodings=$("$program" --encoding no-such-encoding - 2>&1 </dev/null |
    sed -n 's/.*Распространённые: \(.*\)\.$/\1/p' | tr -d ',')
[ -n "$options" ] && [ -n "$encodings" ] || {
    echo "FAIL: no options or encodings read from $program"
    exit 1
}
failed=0
for file in "$@"; do
    # Manual pages write a hyphen as \-.
    text=$(sed 's/\\-/-/g' "$file")
    for word in $options; do
        grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text" || {
            echo "FAIL: $file does not name $word"
            failed=1
        }
    done
    case $file in
        *completion*)
            for word in $encodings; do
                grep -qwF -- "$word" <<<"$text" || {
                    echo "FAIL: $file does not offer the encoding $word"
                    failed=1
                }
            done
            ;;
    esac
done
[ "$failed" -eq 0 ] && echo "every option documented and completed"
exit "$failed"
