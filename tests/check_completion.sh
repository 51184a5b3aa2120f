#!/usr/bin/env bash
# Completes brevaro-convert command lines as bash does, with bash-completion's helpers and the
# completion file given, and checks what is offered.
#   check_completion.sh COMPLETION_FILE
set -uo pipefail
completion=$1
source /usr/share/bash-completion/bash_completion
source "$completion"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch tests.txt crib.pdf page.html Settings.ini && mkdir banks

# offers LINE: the words offered for the end of LINE, one per line, sorted.
offers() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brevaro_convert brevaro-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

failed=0
# case LINE WANTED...: exactly these words are offered (none when WANTED is empty).
case_() {
    local line=$1 got wanted
    shift
    got=$(offers "$line" | paste -sd' ')
    wanted=$(printf '%s\n' "$@" | sort | paste -sd' ')
    if [ "$got" != "$wanted" ]; then
        echo "FAIL «$line»: offered «$got», wanted «$wanted»"
        failed=1
    fi
}

case_ 'brevaro-convert --enc' --encoding
case_ 'brevaro-convert --output-e' --output-encoding
case_ 'brevaro-convert --no-' --no-header --no-rules
case_ 'brevaro-convert --encoding K' KOI8-R
case_ 'brevaro-convert --encoding=UTF-16' UTF-16 UTF-16LE UTF-16BE
case_ 'brevaro-convert --encoding a' auto
case_ 'brevaro-convert --output-encoding i' input
case_ 'brevaro-convert --output-encoding I' IBM866 ISO-8859-5
case_ 'brevaro-convert --template ' first marked
case_ 'brevaro-convert --marked-by u' underline
case_ 'brevaro-convert --paper L' Letter
case_ 'brevaro-convert --columns 1' 1 10
case_ 'brevaro-convert --letters '
case_ 'brevaro-convert --pdf ' banks crib.pdf
case_ 'brevaro-convert --html p' page.html
case_ 'brevaro-convert --settings ' banks Settings.ini
case_ 'brevaro-convert --check t' tests.txt
case_ 'brevaro-convert -o crib.txt b' banks

[ "$failed" -eq 0 ] && echo "every completion as wanted"
exit "$failed"
