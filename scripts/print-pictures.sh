#!/usr/bin/env bash
# Makes docs/printed-page.png, the top of the first page of a crib list as brevaro-convert
# prints it into a PDF (rendered with pdftoppm), and docs/print-dialog.png, the print dialog
# under Xvfb.
# Usage: scripts/print-pictures.sh [BUILD_DIR]   (default: build)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
source "$repo/scripts/packages.sh"
ensure_packages xvfb xauth poppler-utils imagemagick fonts-paratype
cmake --build "$build" --target brevaro-convert brevaro-gen-tests brevaro-print-screenshot -j2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A few hundred generated tests: a full page.
"$build/bench/brevaro-gen-tests" --tests 600 --encoding UTF-8 --seed 7 -o "$work/тесты.txt"
"$build/cli/brevaro-convert" --template marked --words 3 --pdf "$work/crib.pdf" \
    --columns 4 --font-size 6 --zebra "$work/тесты.txt"
# The upper left part at 150 dpi: the header, two columns, a row wrapped in its column.
pdftoppm -r 150 -f 1 -l 1 -x 0 -y 0 -W 1000 -H 520 -gray -png "$work/crib.pdf" "$work/page"
convert "$work"/page*.png -colors 16 -strip "$repo/docs/printed-page.png"

export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    "$build/ui/brevaro-print-screenshot" "$work/тесты.txt" "$work/dialog.png"
convert "$work/dialog.png" -colors 64 -strip "$repo/docs/print-dialog.png"
echo "wrote $repo/docs/printed-page.png and $repo/docs/print-dialog.png"
