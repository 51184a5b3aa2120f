#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# Brevaro into build/. Sourced by run.sh and test.sh.
set -euo pipefail

BREVARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BREVARO_BUILD="${BREVARO_BUILD:-$BREVARO_ROOT/build}"

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
    fonts-dejavu-core
    desktop-file-utils time
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -G Ninja -S "$BREVARO_ROOT" -B "$BREVARO_BUILD" -DCMAKE_BUILD_TYPE=Release -DBREVARO_WERROR=ON
cmake --build "$BREVARO_BUILD" -j"$(nproc)"
