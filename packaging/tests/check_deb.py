#!/usr/bin/env python3
"""`cpack -G DEB` builds a package that depends on Qt and hidapi (found by dpkg-shlibdeps from the
binary) and on libcanberra (which the program opens at run time), holds the program, desktop
entry, icons, udev rule, sounds, copyright file, changelog, manual page and AppStream metadata
under /usr, and runs executable maintainer scripts that reload udev.

Usage: check_deb.py CPACK BUILD_DIR APPSTREAM_ID"""
import os
import re
import subprocess
import sys
import tempfile

from packaging_tools import build_deb, missing_tools


EXPECTED_FILES = ["./usr/bin/ravavu", "./usr/lib/udev/rules.d/70-ravavu.rules",
                  "./usr/share/applications/ravavu.desktop", "./usr/share/ravavu/voice/focus.wav",
                  "./usr/share/ravavu/voice/mouse.wav", "./usr/share/doc/ravavu/copyright",
                  "./usr/share/doc/ravavu/changelog.gz", "./usr/share/man/man1/ravavu.1.gz",
                  "./usr/bin/ravavu-cli", "./usr/share/man/man1/ravavu-cli.1.gz",
                  "./usr/share/bash-completion/completions/ravavu-cli",
                  "./usr/lib/systemd/system/ravavu-watch.service", "./usr/lib/sysusers.d/ravavu.conf",
                  "./usr/share/doc/ravavu/watch-events.schema.json"] + [
    "./usr/share/icons/hicolor/%dx%d/apps/ravavu.png" % (s, s) for s in (16, 22, 24, 32, 48, 64, 128, 256)]
# One alternative per dependency that must appear in Depends.
EXPECTED_DEPENDS = {"Qt Widgets": re.compile(r"\blibqt6widgets6\b"), "hidapi": re.compile(r"\blibhidapi-(hidraw|libusb)0\b"),
                    "libcanberra": re.compile(r"\blibcanberra0\b")}


def main():
    cpack, build, appstream_id = sys.argv[1:4]
    cannot = missing_tools({"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev"})
    if cannot is not None:
        return cannot
    failures = []
    with tempfile.TemporaryDirectory() as out:
        deb = build_deb(cpack, build, out)
        if deb is None:
            return 1
        info = subprocess.run(["dpkg-deb", "-I", deb], capture_output=True, text=True, check=True).stdout
        print(info.rstrip())
        fields = dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info, re.M))
        depends = fields.get("Depends", "")
        for name, pattern in EXPECTED_DEPENDS.items():
            if not pattern.search(depends):
                failures.append("Depends lacks %s: %r" % (name, depends))
        for key, want in (("Package", "ravavu"), ("Section", "utils")):
            if fields.get(key) != want:
                failures.append("%s is %r, expected %r" % (key, fields.get(key), want))
        for key in ("Maintainer", "Description", "Version"):
            if not fields.get(key):
                failures.append("no %s field" % key)

        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        present = {line.split()[-1] for line in listing.splitlines() if line.strip()}
        for path in EXPECTED_FILES + ["./usr/share/metainfo/%s.metainfo.xml" % appstream_id]:
            if path not in present:
                failures.append("%s is not in the package" % path)

        control = os.path.join(out, "control")
        subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
        for script in ("postinst", "postrm"):
            path = os.path.join(control, script)
            if not os.path.isfile(path) or not os.access(path, os.X_OK):
                failures.append("%s is missing or not executable" % script)
            elif "udevadm control --reload-rules" not in open(path).read():
                failures.append("%s does not reload the udev rules" % script)
            else:
                # In a chroot udevadm exists but fails (no udevd): the script must still succeed.
                fake = os.path.join(out, "fakebin")
                os.makedirs(fake, exist_ok=True)
                with open(os.path.join(fake, "udevadm"), "w") as f:
                    f.write("#!/bin/sh\necho 'Failed to send reload request: No such file or directory' >&2\nexit 1\n")
                os.chmod(os.path.join(fake, "udevadm"), 0o755)
                env = dict(os.environ, PATH=fake + ":/usr/bin:/bin")
                run = subprocess.run(["/bin/sh", path, "configure" if script == "postinst" else "remove"],
                                     env=env, capture_output=True, text=True)
                if run.returncode != 0:
                    failures.append("%s fails without udevadm: %s" % (script, run.stderr.strip()))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s depends on Qt, hidapi and libcanberra and holds every file" % os.path.basename(deb))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
