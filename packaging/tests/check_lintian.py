#!/usr/bin/env python3
"""The package from `cpack -G DEB` is what Debian expects: lintian reports no error and no warning
on it, and its AppStream metadata validates in place, next to the desktop entry it launches.

Informational tags are printed but do not fail, except that a hardened build (the default; the
sanitizer builds are not) must get no hardening tag at all. The one informational tag lintian
gives today is deliberate:
  binary-has-unneeded-section     CPack strips with plain `strip`, which keeps .comment (a few
                                  bytes naming the compiler).
No tag is overridden.
Usage: check_lintian.py CPACK BUILD_DIR hardened|not-hardened"""
import os
import re
import subprocess
import sys
import tempfile

from packaging_tools import build_deb, missing_tools

TOOLS = {"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "lintian": "lintian", "appstreamcli": "appstream"}


def main():
    cpack, build, hardened = sys.argv[1], sys.argv[2], sys.argv[3] == "hardened"
    cannot = missing_tools(TOOLS)
    if cannot is not None:
        return cannot
    failures = []
    with tempfile.TemporaryDirectory() as out:
        deb = build_deb(cpack, build, out)
        if deb is None:
            return 1

        # --pedantic and --display-info so everything lintian notices is in the log; only E and W
        # fail. Lintian's "running with root privileges" notice goes to stderr and is not a tag.
        result = subprocess.run(["lintian", "--pedantic", "--display-info", "--fail-on", "error,warning",
                                 "--no-tag-display-limit", deb], capture_output=True, text=True)
        print("lintian %s:\n%s" % (os.path.basename(deb), result.stdout.strip() or "(no tags)"))
        tags = re.findall(r"^([EWIPXO]): \S+: (\S+)", result.stdout, re.M)
        bad = [tag for level, tag in tags if level in "EW"]
        if bad:
            failures.append("lintian errors/warnings: " + ", ".join(bad))
        hardening = [tag for level, tag in tags if tag.startswith("hardening-")]
        if hardened and hardening:
            failures.append("hardening tags on a hardened build: " + ", ".join(hardening))
        if result.returncode != 0 and not bad:
            failures.append("lintian failed (%d):\n%s" % (result.returncode, result.stderr.strip()))

        tree = os.path.join(out, "tree")
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        # validate-tree also checks that the file is named after its id and that the launchable
        # desktop entry is there.
        result = subprocess.run(["appstreamcli", "validate-tree", "--pedantic", "--no-net", "--explain", tree],
                                capture_output=True, text=True)
        report = (result.stdout + result.stderr).strip()
        print("appstreamcli validate-tree: " + report)
        if result.returncode != 0 or re.search(r"^\s*[EWIP]: ", report, re.M):
            failures.append("AppStream metadata in the package:\n" + report)

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: lintian reports no error or warning; the AppStream metadata validates in the package")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
