#!/usr/bin/env bash
# Installs every system package the build, the tests and the demo render need (Debian 12).
# Safe to run again: packages already present are left alone. Runs apt-get directly as root and
# through sudo otherwise; says what to do when neither is possible.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    clang         # the second compiler CI builds and tests with (scripts/test-clang.sh)
    juce-modules-source lv2-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libcurl4-gnutls-dev libfreetype-dev libasound2-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
    lilv-utils liblilv-dev
    xvfb xauth    # a private X server for the editor's window tests
    ardour        # headless Ardour 7 for the DAW tests: ardour7-lua
    # the Debian package and its checks: dpkg-shlibdeps, lintian, the desktop entry and AppStream
    # validators, a fake root for installing it without being root, man to render its pages
    dpkg-dev fakeroot lintian desktop-file-utils appstream man-db
    parallel      # GNU parallel: the renderer's fan-out test runs a batch through it
    x11-utils     # xprop and xwininfo: what the window manager is told about the standalone window
    libxtst6      # its XTEST extension: the editor tests click and type as a user
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build packages are installed."
    exit 0
fi

cannot_install() {
    {
        echo "setup: missing packages: ${missing[*]}"
        echo "setup: $1"
        echo "setup: have them installed as root (log in as root, use 'su -', or ask your administrator):"
        echo "    apt-get update && apt-get install -y ${missing[*]}"
        echo "setup: then run your command again."
    } >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    cannot_install "Installing them needs root, and this user is not root and has no sudo."
fi

echo "setup: installing ${missing[*]}${as_root[*]:+ with sudo (it may ask for your password)}"
run_apt() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" ||
        cannot_install "'${as_root[*]:+sudo }apt-get $1' failed (see above)."
}
run_apt update -q
run_apt install -y -q --no-install-recommends "${missing[@]}"
