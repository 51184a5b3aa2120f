#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# Brevaro into build/. Sourced by run.sh and test.sh.
set -euo pipefail

BREVARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BREVARO_BUILD="${BREVARO_BUILD:-$BREVARO_ROOT/build}"

source "$BREVARO_ROOT/scripts/packages.sh"
ensure_build_packages

cmake -G Ninja -S "$BREVARO_ROOT" -B "$BREVARO_BUILD" -DCMAKE_BUILD_TYPE=Release -DBREVARO_WERROR=ON
cmake --build "$BREVARO_BUILD" -j"$(nproc)"
