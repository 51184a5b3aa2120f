#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Brevaro. Arguments go to the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BREVARO_BUILD/ui/brevaro" ]; then
    exec "$BREVARO_BUILD/ui/brevaro" "$@"
fi
# No desktop to show the window on: convert the sample from the command line instead.
echo "No display found; converting samples/example-cp1251.txt with brevaro-convert:"
exec "$BREVARO_BUILD/cli/brevaro-convert" --letters 3 --words 3 "$BREVARO_ROOT/samples/example-cp1251.txt"
