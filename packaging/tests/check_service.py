#!/usr/bin/env python3
"""ravavu-watch.service: systemd accepts it (`systemd-analyze verify`, any complaint fails), it
runs `ravavu-cli watch --json` as its own system user, sandboxed, and `systemd-analyze security`
rates its exposure at 2.0 or lower (printed).
Usage: check_service.py UNIT_FILE PROGRAM. Exit 77 where systemd-analyze is missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

REQUIRED = {
    "User": "ravavu", "Group": "ravavu", "NoNewPrivileges": "yes", "ProtectSystem": "strict",
    "PrivateTmp": "yes", "DevicePolicy": "closed", "DeviceAllow": "char-hidraw rw",
    "ProtectHome": "yes", "CapabilityBoundingSet": "",
}


def main():
    unit, program = sys.argv[1], sys.argv[2]
    tool = shutil.which("systemd-analyze")
    if tool is None:
        print("systemd-analyze is not installed", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    text = open(unit, encoding="utf-8").read()
    problems = []
    settings = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            settings.setdefault(key.strip(), value.strip())
    for key, value in REQUIRED.items():
        if settings.get(key) != value:
            problems.append(f"{key}={value} expected, found {settings.get(key)!r}")
    if not re.fullmatch(r"/usr/bin/ravavu-cli watch --json\b.*", settings.get("ExecStart", "")):
        problems.append("ExecStart must run /usr/bin/ravavu-cli watch --json")

    with tempfile.TemporaryDirectory() as folder:
        # The installed program's path replaced by the build's, which verify checks exists.
        copy = os.path.join(folder, os.path.basename(unit))
        with open(copy, "w", encoding="utf-8") as f:
            f.write(text.replace("/usr/bin/ravavu-cli", os.path.abspath(program)))
        done = subprocess.run([tool, "verify", "--man=no", copy], capture_output=True, text=True)
        if done.returncode != 0 or done.stderr.strip() or done.stdout.strip():
            problems.append("systemd-analyze verify: " + (done.stdout + done.stderr).strip())
        else:
            print("ok: systemd-analyze verify accepts the unit")
        done = subprocess.run([tool, "security", "--offline=true", "--no-pager", copy],
                              capture_output=True, text=True)
        found = re.search(r"Overall exposure level for \S+: ([0-9.]+)", done.stdout + done.stderr)
        if not found:
            problems.append("systemd-analyze security gave no score: " + done.stderr.strip())
        else:
            score = float(found.group(1))
            print(f"systemd-analyze security: exposure {score}")
            if score > 2.0:
                problems.append(f"exposure {score} is above 2.0")
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


main()
