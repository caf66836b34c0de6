#!/usr/bin/env python3
"""Signs a release with the project's keys, which live outside the source tree.

    sign_release.py windows OUT_DIR FOLDER VERSION SOURCE_DATE_EPOCH ICON MANUFACTURER
        Copies FOLDER (the portable zip's folder), signs its .exe files with Authenticode
        (osslsigncode, certificate RAVAVU_SIGN_CERT, key RAVAVU_SIGN_KEY, its password in
        RAVAVU_SIGN_PASS_FILE if any), packs the zip and builds the installer from the signed copy
        (pack_zip.py, make_msi.py), signs the installer, and puts both into OUT_DIR.
    sign_release.py checksums OUT_DIR
        Signs OUT_DIR/SHA256SUMS and the provenance (*.intoto.jsonl) with minisign, secret key
        RAVAVU_MINISIGN_KEY: SHA256SUMS.minisig, <provenance>.minisig.

No time-stamp server: the signing time is SOURCE_DATE_EPOCH, so signing the same files with the
same key gives the same bytes. osslsigncode remove-signature gives back the unsigned programs.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))


def key_file(variable):
    """The file VARIABLE names; a key inside the source tree is refused (it would be committed)."""
    path = os.environ.get(variable, "")
    if not path or not os.path.isfile(path):
        sys.exit("sign_release: %s must name a file (it names %r)" % (variable, path))
    real = os.path.realpath(path)
    if real == SOURCE or real.startswith(os.path.realpath(SOURCE) + os.sep):
        sys.exit("sign_release: %s is inside the source tree (%s); keep keys outside it" % (variable, real))
    return real


def authenticode(path, epoch, description):
    command = ["osslsigncode", "sign", "-certs", key_file("RAVAVU_SIGN_CERT"), "-key", key_file("RAVAVU_SIGN_KEY"),
               "-h", "sha256", "-n", description, "-time", str(epoch)]
    if os.environ.get("RAVAVU_SIGN_PASS_FILE"):
        command += ["-readpass", key_file("RAVAVU_SIGN_PASS_FILE")]
    signed = path + ".signed"
    result = subprocess.run(command + ["-in", path, "-out", signed], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("sign_release: osslsigncode could not sign %s:\n%s" % (path, (result.stdout + result.stderr).strip()))
    os.replace(signed, path)
    print("sign_release: signed %s" % os.path.basename(path))


def windows(out, folder, version, epoch, icon, manufacturer):
    folder = os.path.normpath(folder)
    name = os.path.basename(folder)
    with tempfile.TemporaryDirectory() as work:
        signed = os.path.join(work, name)
        shutil.copytree(folder, signed)
        for exe in sorted(glob.glob(os.path.join(signed, "*.exe"))):
            authenticode(exe, epoch, "RAVAVU")
        zip_path = os.path.join(out, name + ".zip")
        msi_path = os.path.join(out, name + ".msi")
        subprocess.run([sys.executable, os.path.join(HERE, "pack_zip.py"), zip_path, signed, str(epoch)], check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_msi.py"), msi_path, signed, version, str(epoch), icon,
                        manufacturer], check=True)
        authenticode(msi_path, epoch, "RAVAVU %s" % version)


def checksums(out):
    key = key_file("RAVAVU_MINISIGN_KEY")
    for path in [os.path.join(out, "SHA256SUMS")] + sorted(glob.glob(os.path.join(out, "*.intoto.jsonl"))):
        name = os.path.basename(path)
        # A fixed trusted comment: minisign's default one holds the time of signing.
        result = subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                                 "-c", "RAVAVU release signature", "-t", "file:%s" % name],
                                stdin=None if sys.stdin.isatty() else subprocess.DEVNULL,
                                capture_output=not sys.stdin.isatty(), text=True)
        if result.returncode != 0:
            sys.exit("sign_release: minisign could not sign %s:\n%s" % (name, (result.stdout or "") + (result.stderr or "")))
        print("sign_release: signed %s (%s.minisig)" % (name, name))


def main():
    if len(sys.argv) == 8 and sys.argv[1] == "windows":
        windows(*sys.argv[2:8])
    elif len(sys.argv) == 3 and sys.argv[1] == "checksums":
        checksums(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
