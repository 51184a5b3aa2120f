#!/usr/bin/env bash
# Makes docs/screenshot.png, the main window after loading and converting a sample test file,
# and docs/settings.png, the settings dialog, each shown in a real X window under Xvfb.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build)
# Installs xvfb and xauth when missing; needs a configured build directory.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
out="$repo/docs/screenshot.png"
settings="$repo/docs/settings.png"

source "$repo/scripts/packages.sh"
ensure_packages xvfb xauth
cmake --build "$build" --target brevaro-screenshot -j2
mkdir -p "$repo/docs"

# Same look on every machine: no desktop theme, the default fonts.
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    "$build/ui/brevaro-screenshot" "$repo/ui/screenshot-tests.txt" "$out" "$settings"
echo "wrote $out and $settings"
