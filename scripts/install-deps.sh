#!/bin/sh
# Installs, on Debian 12, whatever the build, the tests, the demo and the benchmarks need and is
# not there yet. Needs root (or sudo) only when something is missing.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
libhidapi-dev libhidapi-hidraw0 libudev-dev
libcanberra-dev sound-theme-freedesktop
libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
util-linux systemd
xvfb xauth x11-utils xdotool libxcb1-dev
dbus at-spi2-core python3-pyatspi
clang libclang-rt-14-dev
python3 dpkg-dev desktop-file-utils binutils-mingw-w64-x86-64
lintian appstream man-db
g++-mingw-w64-x86-64-posix googletest patch wine wine64
nlohmann-json3-dev time
devscripts msitools wixl faketime python3-jsonschema node-spdx-license-ids node-spdx-exceptions
python3-yaml osslsigncode minisign openssl python3-markdown-it
emscripten chromium"

# The page's tests drive Chromium with playwright-core from npm. A Node.js from elsewhere may
# bring its own npm, which Debian's package would conflict with.
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
        echo "install-deps: missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
fi
echo "install-deps: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
