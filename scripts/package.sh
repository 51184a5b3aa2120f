#!/usr/bin/env bash
# Builds the Debian package brevaro_<version>_<arch>.deb: a Release build with Debian's own
# compiler and linker flags (hardening; the linker's for the programs and the module
# brevaro_pages.so alike), installed into /usr, packed by CPack with the
# dependencies read off the programs. The package is left in build-package/ (or
# $BREVARO_PACKAGE_BUILD); its path is the last line printed.
set -euo pipefail

BREVARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BREVARO_PACKAGE_BUILD="${BREVARO_PACKAGE_BUILD:-$BREVARO_ROOT/build-package}"

source "$BREVARO_ROOT/scripts/packages.sh"
ensure_build_packages
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the programs need.
ensure_packages dpkg-dev file xz-utils

# Directories in the package get the modes of the staging tree.
umask 022
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -G Ninja -S "$BREVARO_ROOT" -B "$BREVARO_PACKAGE_BUILD" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBREVARO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$BREVARO_PACKAGE_BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f "$BREVARO_PACKAGE_BUILD"/brevaro_*.deb
(cd "$BREVARO_PACKAGE_BUILD" && cpack -G DEB >/dev/null)
ls "$BREVARO_PACKAGE_BUILD"/brevaro_*.deb
