#!/usr/bin/env python3
"""The desktop entry passes desktop-file-validate and launches this program with this icon.

Usage: check_desktop_entry.py DESKTOP_FILE [EXPECTED_PATH]
EXPECTED_PATH: the working directory an installed entry must set (Path=); omit for the source."""
import shutil
import subprocess
import sys

from packaging_tools import missing_tools



def keys(text):
    group, out = None, {}
    for line in text.splitlines():
        if line.startswith("["):
            group = line.strip("[]")
        elif "=" in line and group == "Desktop Entry":
            k, v = line.split("=", 1)
            out[k.strip()] = v.strip()
    return out


def main():
    path = sys.argv[1]
    expected_path = sys.argv[2] if len(sys.argv) > 2 else None
    cannot = missing_tools({"desktop-file-validate": "desktop-file-utils"})
    if cannot is not None:
        return cannot
    validator = shutil.which("desktop-file-validate")

    failures = []
    result = subprocess.run([validator, path], capture_output=True, text=True)
    report = (result.stdout + result.stderr).strip()
    # Hints are advice; errors and warnings are what a desktop would trip over.
    if result.returncode != 0 or any(w in report for w in ("error:", "warning:")):
        failures.append("desktop-file-validate:\n" + report)

    entry = keys(open(path, encoding="utf-8").read())
    for key, want in (("Type", "Application"), ("Exec", "ravavu"), ("Icon", "ravavu"), ("Terminal", "false")):
        if entry.get(key) != want:
            failures.append("%s=%r, expected %r" % (key, entry.get(key), want))
    if expected_path is not None and entry.get("Path") != expected_path:
        failures.append("Path=%r, expected %r (the sounds are looked up from there)" % (entry.get("Path"), expected_path))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s is a valid entry for ravavu" % path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
