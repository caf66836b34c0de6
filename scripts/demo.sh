#!/bin/sh
# Starts the utility beside a virtual Tessa-M3 WX controller (announcement 0xF00FE012, status
# 0xAA, a text message every second), so that it can be tried without the hardware.
#
#   scripts/demo.sh BUILD_DIR
#
# Where this machine cannot host the virtual controller (it needs root, /dev/fuse and mount
# namespaces), says why in one line and starts the plain utility. Without a display, the window
# is shown on a virtual one (xvfb-run).
set -eu

if [ $# -ne 1 ]; then
    echo "usage: scripts/demo.sh BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
app=$build/ui/ravavu
vc=$build/virtual-controller/fuse/virtual-controller

if [ ! -x "$app" ]; then
    echo "demo: $app is not built (make build)" >&2
    exit 1
fi

# The utility finds its cue sounds as ./voice/*.wav.
if [ -d "$repo/voice" ]; then cd "$repo"; elif [ -d "$build/voice" ]; then cd "$build"; fi

set --
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are empty); the window needs one, so it runs under xvfb-run" >&2
    set -- xvfb-run -a
fi

if [ ! -x "$vc" ]; then
    echo "demo: $vc is not built; starting the utility without a virtual controller" >&2
    exec "$@" "$app"
fi
if ! why=$("$vc" --check 2>&1); then
    echo "demo: ${why#virtual-controller: }; starting the utility without a virtual controller" >&2
    exec "$@" "$app"
fi
exec "$vc" --model tessa-m3-wx --status 0xAA \
    --text "Hello from the virtual Tessa-M3 WX ({n})" --text-interval-ms 1000 \
    -- "$@" "$app"
