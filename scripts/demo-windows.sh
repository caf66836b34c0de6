#!/bin/sh
# Starts the Windows program under Wine beside a virtual Tessa-M3 WX controller (announcement
# 0xF00FE012, status 0xAA, a text message every second), as scripts/demo.sh does for the Linux
# program. Wine's HID bus finds the controller; unplugs reach it as udev messages inside
# virtual-controller's own network namespace.
#
#   scripts/demo-windows.sh BUILD_DIR      (the windows preset's build, e.g. build/windows)
#
# Without a display the window is shown on a virtual one (xvfb-run).
set -eu

if [ $# -ne 1 ]; then
    echo "usage: scripts/demo-windows.sh BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
exe=$build/ui/ravavu.exe
vc=$build/host/virtual-controller/fuse/virtual-controller

for f in "$exe" "$vc"; do
    if [ ! -x "$f" ]; then
        echo "demo-windows: $f is not built (make windows)" >&2
        exit 1
    fi
done

# The program finds its cue sounds as voice\*.wav in its working directory.
cd "$repo"

set --
if [ -z "${DISPLAY:-}" ]; then
    echo "demo-windows: no display (DISPLAY is empty); the window needs one, so it runs under xvfb-run" >&2
    set -- xvfb-run -a
fi
exec "$@" bash "$repo/tests/wine/wine-run.sh" --prefix "$build/wine-prefix" \
    --virtual-controller "$vc" --model tessa-m3-wx --status 0xAA \
    --text "Hello from the virtual Tessa-M3 WX ({n})" --text-interval-ms 1000 \
    -- "$exe"
