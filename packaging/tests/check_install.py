#!/usr/bin/env python3
"""`cmake --install` stages everything a user needs: the program, the desktop
entry, every icon size, the udev rule and the cue sounds, where the desktop and udev look.

Installs with DESTDIR and --prefix /usr, the way distributions and CPack stage, so a rule that
ignores DESTDIR or hard-codes the prefix fails here.
Usage: check_install.py CMAKE BUILD_DIR PACKAGING_DIR VOICE_DIR"""
import filecmp
import os
import subprocess
import sys
import tempfile

from imagefmt import decode_png

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def main():
    cmake, build, packaging, voice = sys.argv[1:5]
    here = os.path.dirname(os.path.abspath(__file__))
    failures = []
    with tempfile.TemporaryDirectory() as stage:
        env = dict(os.environ, DESTDIR=stage)
        result = subprocess.run([cmake, "--install", build, "--prefix", "/usr"], env=env, capture_output=True, text=True)
        if result.returncode != 0:
            print("FAIL: cmake --install:\n" + (result.stdout + result.stderr).strip())
            return 1
        usr = os.path.join(stage, "usr")
        installed = sorted(os.path.relpath(os.path.join(d, f), stage) for d, _, fs in os.walk(stage) for f in fs)
        print("installed:\n  " + "\n  ".join(installed))

        binary = os.path.join(usr, "bin", "ravavu")
        if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
            failures.append("usr/bin/ravavu is missing or not executable")

        same_as_source = [("lib/udev/rules.d/70-ravavu.rules", os.path.join(packaging, "linux", "70-ravavu.rules")),
                          ("lib/systemd/system/ravavu-watch.service",
                           os.path.join(packaging, "linux", "ravavu-watch.service")),
                          ("lib/sysusers.d/ravavu.conf", os.path.join(packaging, "linux", "ravavu-sysusers.conf"))]
        same_as_source += [("share/ravavu/voice/" + n, os.path.join(voice, n)) for n in ("focus.wav", "mouse.wav")]
        for rel, source in same_as_source:
            path = os.path.join(usr, rel)
            if not os.path.isfile(path):
                failures.append("usr/%s is missing" % rel)
            elif not filecmp.cmp(path, source, shallow=False):
                failures.append("usr/%s differs from %s" % (rel, source))

        for size in SIZES:
            rel = "share/icons/hicolor/%dx%d/apps/ravavu.png" % (size, size)
            path = os.path.join(usr, rel)
            if not os.path.isfile(path):
                failures.append("usr/%s is missing" % rel)
                continue
            width, height, _ = decode_png(open(path, "rb").read())
            if (width, height) != (size, size):
                failures.append("usr/%s is %dx%d" % (rel, width, height))

        entry = os.path.join(usr, "share", "applications", "ravavu.desktop")
        if not os.path.isfile(entry):
            failures.append("usr/share/applications/ravavu.desktop is missing")
        else:
            # Must validate as installed, and point the working directory at the sounds.
            check = subprocess.run([sys.executable, os.path.join(here, "check_desktop_entry.py"), entry,
                                    "/usr/share/ravavu"], capture_output=True, text=True)
            print(check.stdout.strip())
            if check.returncode not in (0, 77):
                failures.append("installed desktop entry: " + check.stdout.strip())

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: binary, desktop entry, %d icon sizes, udev rule and sounds installed" % len(SIZES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
