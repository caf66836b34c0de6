#!/bin/sh
# Runs virtual-controller with the given arguments. It exits with 77 when this machine cannot
# host virtual controllers: CTest reports that as a skip, except on CI, which must run them.
"$@"
status=$?
if [ "$status" -eq 77 ] && [ "${CI:-}" = "true" ]; then
    echo "e2e: this machine cannot host virtual controllers, and CI requires them" >&2
    exit 1
fi
exit "$status"
