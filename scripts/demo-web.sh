#!/bin/sh
# Serves the page (make web) on 127.0.0.1 and opens it in Chromium beside a virtual Tessa-M3 WX
# controller (status 0xAA, a text message every second), so that it can be tried without the
# hardware. The controller is granted to the page ahead, as an administrator's policy
# (WebHidAllowDevicesForUrls) grants it; the policy lives only in the controller's private mount
# namespace.
#
#   scripts/demo-web.sh SITE_DIR VIRTUAL_CONTROLLER
#
# Where this machine cannot host the virtual controller, says why in one line and opens the page
# alone: Connect then asks with the browser's chooser for a real controller.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: scripts/demo-web.sh SITE_DIR VIRTUAL_CONTROLLER" >&2
    exit 2
fi
site=$(cd "$1" && pwd)
vc=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}

if [ "${3:-}" = "--inside" ]; then
    log=$(mktemp)
    node "$repo/scripts/serve-web.js" "$site" >"$log" &
    server=$!
    trap 'kill "$server" 2>/dev/null' EXIT
    while [ ! -s "$log" ]; do
        kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    url=$(head -n1 "$log")
    origin=${url%/}
    if [ "$(id -u)" = 0 ] && [ -n "${RAVKO_VC_COUNT:-}" ]; then
        # A copy of /etc/chromium with the policy, bound over it in this private mount
        # namespace: the real /etc is never written.
        policy=$(mktemp -d)
        cp -a /etc/chromium/. "$policy"/
        mkdir -p "$policy/policies/managed"
        printf '{"WebHidAllowDevicesForUrls": [{"devices": [{"vendor_id": 1155, "product_id": 22352}], "urls": ["%s"]}]}\n' \
            "$origin" >"$policy/policies/managed/ravavu-demo.json"
        mount --bind "$policy" /etc/chromium
        trap 'kill "$server" 2>/dev/null; umount /etc/chromium; rm -rf "$policy"' EXIT
    fi
    profile=$(mktemp -d)
    set -- --user-data-dir="$profile" --no-first-run --window-size=360,720 --app="$url"
    [ "$(id -u)" = 0 ] && set -- --no-sandbox "$@"
    echo "demo-web: the page is at $url" >&2
    "$chromium" "$@" || true
    rm -rf "$profile"
    exit 0
fi

# The browser runs beside the controller, in its private network namespace, where nothing from
# outside reaches the page: it needs a display of its own.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo-web: no display (DISPLAY and WAYLAND_DISPLAY are empty); run it in a desktop session" >&2
    exit 1
fi
if [ ! -x "$vc" ]; then
    echo "demo-web: $vc is not built; opening the page without a virtual controller" >&2
    exec "$0" "$site" "$vc" --inside
fi
if ! why=$("$vc" --check 2>&1); then
    echo "demo-web: ${why#virtual-controller: }; opening the page without a virtual controller" >&2
    exec "$0" "$site" "$vc" --inside
fi
exec "$vc" --udev-events --model tessa-m3-wx --status 0xAA \
    --text "Hello from the virtual Tessa-M3 WX ({n})" --text-interval-ms 1000 \
    -- "$0" "$site" "$vc" --inside
