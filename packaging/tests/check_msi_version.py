#!/usr/bin/env python3
"""The installer's version as Windows Installer compares it (make_msi.py's msi_version): three
fields, each within its limit. A fourth field, or a number past the limit, would make two
versions compare equal or wrap around, and an upgrade between them would silently not happen.

    check_msi_version.py MAKE_MSI_DIR
"""
import os
import sys

sys.path.insert(0, os.path.abspath(sys.argv[1]))
from make_msi import msi_version  # noqa: E402

ACCEPTED = [("1.19", "1.19.0"), ("1.19.2", "1.19.2"), ("0.0", "0.0.0"), ("255.255.65535", "255.255.65535"),
            ("01.019", "1.19.0")]
REFUSED = ["1", "1.19.2.1", "256.0", "1.256", "1.0.65536", "1.x", "1..2", "-1.0", "1.19 ", ""]

failures = []
for given, expected in ACCEPTED:
    try:
        got = msi_version(given)
    except ValueError as e:
        got = "refused: %s" % e
    if got != expected:
        failures.append("%r gave %r, expected %r" % (given, got, expected))
for given in REFUSED:
    try:
        failures.append("%r accepted as %r" % (given, msi_version(given)))
    except ValueError:
        pass
for f in failures:
    print("FAIL: " + f)
print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
