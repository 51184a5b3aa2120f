# ensure_packages PKG...: installs the Debian packages among PKG that are missing.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# ensure_build_packages: what building Brevaro and running its tests needs (setup.sh and
# package.sh both build).
ensure_build_packages() {
    ensure_packages cmake ninja-build g++ pkg-config libzip-dev libzip4 libisal-dev libisal2 catdoc \
        qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core \
        qt6-translations-l10n desktop-file-utils time libicu-dev fonts-paratype poppler-utils \
        bash-completion libpoppler-cpp-dev libtesseract-dev libleptonica-dev tesseract-ocr-rus \
        tesseract-ocr-eng tesseract-ocr-osd tesseract-ocr nodejs ccache libsqlite3-dev nettle-dev zlib1g-dev python3
}
