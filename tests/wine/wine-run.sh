#!/bin/bash
# Runs a Windows test program under Wine, normally beside virtual controllers that Wine's HID bus
# finds through udev.
#
#   wine-run.sh --prefix DIR [--virtual-controller PATH [OPTION...]] -- PROGRAM.exe [ARG...]
#
# DIR is the Wine prefix, made on first use (wineboot and the registry settings below). One run
# at a time has it, under a lock: a prefix has one wineserver, and the devices Wine's HID bus
# shows are those of the namespace that server was started in.
#
# With --virtual-controller, PROGRAM runs as the command of `virtual-controller --udev-events
# OPTION...`: the program, the wineserver and Wine's HID bus all live in its private mount and
# network namespaces, see its controllers, and learn of unplugs and replugs from its udev
# messages. No wineserver of the prefix may run outside: it would be asked instead.
#
# Exit status: the program's. 77 (a skip for CTest) where Wine is missing or the machine cannot
# host virtual controllers; with CI=true that is a failure (1) instead.
set -u

usage() {
    echo "usage: wine-run.sh --prefix DIR [--virtual-controller PATH [OPTION...]] -- PROGRAM [ARG...]" >&2
    exit 2
}

cannot_run() {
    echo "wine-run: $1" >&2
    if [ "${CI:-}" = true ]; then
        echo "wine-run: CI=true requires these tests to run" >&2
        exit 1
    fi
    exit 77
}

prefix=
controller=
options=()
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
        --virtual-controller) [ $# -ge 2 ] || usage; controller=$2; shift 2 ;;
        --) shift; break ;;
        *) options+=("$1"); shift ;;
    esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then usage; fi
if [ -z "$controller" ] && [ ${#options[@]} -gt 0 ]; then usage; fi

for tool in wine wineboot wineserver flock; do
    command -v "$tool" >/dev/null ||
        cannot_run "no $tool on PATH (Debian: apt-get install wine wine64 util-linux)"
done
if [ -n "$controller" ]; then
    [ -x "$controller" ] || cannot_run "no virtual-controller at $controller"
    why=$("$controller" --udev-events --check 2>&1 >/dev/null)
    case $? in
        0) ;;
        77) cannot_run "${why#virtual-controller: }" ;;
        *) echo "$why" >&2; exit 1 ;;
    esac
fi

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="  # no installer dialogs for Wine Mono and Gecko

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9 || cannot_run "cannot lock $prefix.lock"
# Nothing started from here on may hold the lock beyond this script: each command gets 9>&-.

# Any server of this prefix, say from a run that was killed, would answer in place of ours.
wineserver -k 9>&- 2>/dev/null
wineserver -w 9>&-

if [ ! -f "$prefix/.ravavu-ready" ]; then
    rm -rf "$prefix"
    if ! wineboot -i >"$prefix.log" 2>&1 9>&-; then
        cat "$prefix.log" >&2
        echo "wine-run: wineboot failed" >&2
        exit 1
    fi
    # Only the hidraw bus: with libSDL2 installed, Wine would otherwise start its SDL bus alone.
    if ! wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
        /t REG_DWORD /d 0 /f >>"$prefix.log" 2>&1 9>&- ||
        ! wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >>"$prefix.log" 2>&1 9>&-; then
        cat "$prefix.log" >&2
        echo "wine-run: cannot set up the prefix's registry" >&2
        exit 1
    fi
    wineserver -w 9>&-
    touch "$prefix/.ravavu-ready"
fi

# The server is started first, told to exit as soon as the last program has (rather than
# lingering), and waited for at the end so that nothing of the prefix outlives the run.
# shellcheck disable=SC2016  # expanded by the inner shell
run='wineserver -p0 || { echo "wine-run: cannot start wineserver" >&2; exit 1; }
wine "$@"; status=$?; wineserver -w; exit $status'
if [ -n "$controller" ]; then
    "$controller" --udev-events "${options[@]}" -- sh -c "$run" wine-run "$@" 9>&-
else
    sh -c "$run" wine-run "$@" 9>&-
fi
status=$?
[ $status -eq 77 ] && cannot_run "this machine cannot host virtual controllers"
exit $status
