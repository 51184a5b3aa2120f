#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

QT_QPA_PLATFORM=offscreen ctest --test-dir "$BREVARO_BUILD" --output-on-failure -j"$(nproc)"
