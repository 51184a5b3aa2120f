#!/usr/bin/env bash
# The layer check on a small tree of its own: clean, it passes; with an include planted that
# points up, beside, past the page reader or into a folder without a floor, or with C++ files in
# a folder without a floor, it fails and names the file.
#   check_layers.sh CHECK_LAYERS_SCRIPT
set -uo pipefail
check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree whose folders include only downward.
fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{common,text,documents,quizformats,pdf,recognition,engine,ui,tests}
    cd "$work/tree" || exit 1
    echo '#pragma once' > common/Common.h
    printf '#pragma once\n#include "common/Common.h"\n' > text/Text.h
    printf '#pragma once\n#include "Text.h"\n#include "text/Text.h"\n' > documents/Document.h
    printf '#pragma once\n#include "documents/Document.h"\n' > quizformats/Quiz.h
    printf '#pragma once\n#include "documents/Document.h"\n' > pdf/Pdf.h
    printf '#pragma once\n#include "pdf/Pdf.h"\n' > recognition/Pages.h
    printf '#include "documents/Document.h"\n#include "quizformats/Quiz.h"\n' > engine/Engine.cpp
    printf '#pragma once\n#include "quizformats/Quiz.h"\n' > engine/Engine.h
    printf '#pragma once\n#include "engine/Engine.h"\n' > ui/Window.h
    printf '#include "recognition/Pages.h"\n#include "ui/Window.h"\n' > tests/tst_all.cpp
}

failed=0
fresh
if ! out=$(bash "$check" "$work/tree" 2>&1); then
    echo "FAIL: the clean tree is refused: $out"
    failed=1
fi

# name|file|line added to it
cases=(
    'upward|text/Text.h|#include "engine/Engine.h"'
    'beside|pdf/Pdf.h|#include "quizformats/Quiz.h"'
    'indented, a space after #|recognition/Pages.h|  #  include "engine/Engine.h"'
    'into pdf from below|documents/Document.h|#include "pdf/Pdf.h"'
    'engine past the page reader|engine/Engine.cpp|#include "recognition/Pages.h"'
    'window past the page reader|ui/Window.h|#include "pdf/Pdf.h"'
    'relative, upward|text/Text.h|#include "../ui/Window.h"'
    'folder without a floor|engine/Engine.h|#include "gadgets/Gadget.h"'
    'files in a folder without a floor|gadgets/Gadget.cpp|int gadget;'
)
for case in "${cases[@]}"; do
    IFS='|' read -r name file line <<< "$case"
    fresh
    mkdir -p "$(dirname "$file")"
    echo "$line" >> "$file"
    if out=$(bash "$check" "$work/tree" 2>&1); then
        echo "FAIL: $name ($file: $line) passes"
        failed=1
    elif ! grep -qF "$file" <<< "$out"; then
        echo "FAIL: $name: the message does not name $file: $out"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "The layer check passes the clean tree and refuses ${#cases[@]} planted faults."
exit "$failed"
