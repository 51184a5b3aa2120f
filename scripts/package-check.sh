#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine as a user would: lintian, then
# apt-get install of the .deb, the installed brevaro-convert on a sample (rows and a PDF), the
# installed window offscreen for a moment, the desktop entry, the metainfo, the manual pages and
# the completion as installed, then apt-get remove, after which no file of the package may be
# left. Installs and removes the package system-wide: needs root or sudo.
set -euo pipefail

BREVARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BREVARO_PACKAGE_BUILD="${BREVARO_PACKAGE_BUILD:-$BREVARO_ROOT/build-package}"
source "$BREVARO_ROOT/scripts/packages.sh"
ensure_packages lintian appstream desktop-file-utils man-db bash-completion

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600 "$@"
}
fail() {
    echo "package check: $*" >&2
    exit 1
}
# expect_equal WHAT GOT WANTED
expect_equal() {
    [ "$2" = "$3" ] || fail "$1: «$2», expected «$3»"
}

bash "$BREVARO_ROOT/scripts/package.sh"
deb=$(ls "$BREVARO_PACKAGE_BUILD"/brevaro_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

work=$(mktemp -d)
installed=0
finish() {
    [ "$installed" -eq 0 ] || apt_get remove brevaro >/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

echo "== lintian"
status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

# Each check installs and removes the same package: one at a time on a machine.
exec 9>"${TMPDIR:-/tmp}/brevaro-package-check.lock"
flock 9

if dpkg-query -W -f='${db:Status-Abbrev}' brevaro 2>/dev/null | grep -q '^ii'; then
    echo "brevaro is installed on this machine: the check replaces it and removes it at the end"
fi
# What the package holds, and which of its folders were there before it came.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
    >"$work/contents"
while read -r path; do
    [ -d "$path" ] && echo "$path"
done <"$work/contents" >"$work/folders-before" || true

echo "== apt-get install $deb"
installed=1
apt_get install --no-install-recommends "$deb" >"$work/apt.log" || {
    cat "$work/apt.log"
    fail "apt-get install failed"
}

echo "== the installed programs"
sample="$BREVARO_ROOT/samples/example-utf8.txt"
expect_equal "brevaro-convert" "$(command -v brevaro-convert)" /usr/bin/brevaro-convert
expect_equal "brevaro --version" "$(/usr/bin/brevaro --version)" "brevaro $version"
expect_equal "brevaro-convert --version" "$(/usr/bin/brevaro-convert --version)" \
    "brevaro-convert $version"
/usr/bin/brevaro-convert -o "$work/rows.txt" "$sample"
"$BREVARO_PACKAGE_BUILD/cli/brevaro-convert" -o "$work/built-rows.txt" "$sample"
[ -s "$work/rows.txt" ] && cmp -s "$work/rows.txt" "$work/built-rows.txt" ||
    fail "the installed brevaro-convert gives other rows than the one built"
# Printing goes through brevaro-convert-print beside it, on Qt's offscreen platform.
env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/brevaro-convert --pdf "$work/crib.pdf" "$sample"
expect_equal "the PDF's start" "$(head -c 5 "$work/crib.pdf")" "%PDF-"
# The window, given a test file as the file manager gives it, is still up after a while; its
# settings go to the user's folder.
mkdir -p "$work/home"
status=0
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen \
    timeout 3 /usr/bin/brevaro "$sample" >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || {
    cat "$work/window.log"
    fail "the installed window ended by itself (exit $status)"
}
[ ! -e /usr/bin/Settings.ini ] || fail "the window wrote its settings into /usr/bin"

echo "== desktop integration"
desktop=/usr/share/applications/org.example.brevaro.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net /usr/share/metainfo/org.example.brevaro.metainfo.xml
# The file manager's "Open with" comes from the desktop database that dpkg's trigger renews.
for type in text/plain application/vnd.openxmlformats-officedocument.wordprocessingml.document \
    application/vnd.oasis.opendocument.text; do
    grep -q "^$type=.*org.example.brevaro.desktop" /usr/share/applications/mimeinfo.cache ||
        fail "the desktop database does not offer Brevaro for $type"
done
if grep -rqs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
    echo "this system leaves out manual pages: not looked at"
else
    for language in C ru; do
        for page in brevaro brevaro-convert brevaro-convert-print; do
            LANGUAGE= LC_ALL=C.UTF-8 man -L "$language" -w "$page" >/dev/null ||
                fail "man -L $language $page finds no page"
        done
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -L ru brevaro-convert 2>&1 | grep -q 'КОД ЗАВЕРШЕНИЯ' ||
        fail "man -L ru brevaro-convert shows no Russian page"
fi
# The loader says 124 when it found a completion, for the caller to try it.
bash -c 'source /usr/share/bash-completion/bash_completion
         _completion_loader brevaro-convert; complete -p brevaro-convert' |
    grep -q _brevaro_convert || fail "bash completion for brevaro-convert is not found"

echo "== apt-get remove brevaro"
apt_get remove brevaro >"$work/apt.log" || {
    cat "$work/apt.log"
    fail "apt-get remove failed"
}
installed=0
state=$(dpkg-query -W -f='${db:Status-Abbrev}' brevaro 2>/dev/null || true)
case $state in
    '' | un*) ;;
    *) fail "dpkg still knows brevaro after its removal: $state" ;;
esac
left=0
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    grep -qxF "$path" "$work/folders-before" && continue
    echo "left behind: $path" >&2
    left=1
done <"$work/contents"
[ "$left" -eq 0 ] || fail "files of the package are left after its removal"
! grep -q 'org.example.brevaro.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "the desktop database still offers Brevaro"
echo "== the package installs, works and leaves nothing behind"
