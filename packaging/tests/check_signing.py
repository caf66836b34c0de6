#!/usr/bin/env python3
"""Signing a release, with a certificate authority, a code-signing certificate and a minisign key
this test makes itself.

    check_signing.py ZIP MSI FOLDER VERSION RELEASE_SCRIPTS_DIR

ZIP, MSI and FOLDER are this build's unsigned zip, installer and the zip's folder; the time the
zip's entries state is the SOURCE_DATE_EPOCH they were made with.
sign_release.py signs the programs and the installer: osslsigncode verify accepts them against
the test's authority and rejects them against another one; osslsigncode remove-signature gives
back the unsigned programs byte for byte, so that the signed zip, its signatures removed, packs
into the unsigned zip byte for byte, and the signed installer holds the unsigned files; signing
twice gives the same bytes. SHA256SUMS and the provenance are signed with minisign, verified, and
a changed SHA256SUMS is rejected. A key inside the source tree is refused.
"""
import calendar
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from packaging_tools import missing_tools


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def make_keys(work):
    """A test authority, a code-signing certificate it issued, another authority, a minisign key."""
    def ca(name):
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj", "/CN=" + name,
             "-keyout", os.path.join(work, name + ".key"), "-out", os.path.join(work, name + ".crt"),
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"], check=True)
    ca("test-ca")
    ca("other-ca")
    key, csr, cert = (os.path.join(work, "signer" + e) for e in (".key", ".csr", ".crt"))
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=RAVAVU test signer", "-keyout", key,
         "-out", csr], check=True)
    extensions = os.path.join(work, "signer.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(work, "test-ca.crt"), "-CAkey",
         os.path.join(work, "test-ca.key"), "-CAcreateserial", "-days", "3650", "-extfile", extensions,
         "-out", cert], check=True)
    run(["minisign", "-G", "-W", "-p", os.path.join(work, "minisign.pub"), "-s", os.path.join(work, "minisign.key")],
        check=True, stdin=subprocess.DEVNULL)
    return cert, key


def verifies(path, ca):
    return run(["osslsigncode", "verify", "-CAfile", ca, "-in", path]).returncode == 0


def unsigned(path, out):
    result = run(["osslsigncode", "remove-signature", "-in", path, "-out", out])
    return result.returncode == 0 and os.path.isfile(out)


def main():
    zip_path, msi_path, folder, version, scripts = sys.argv[1:6]
    with zipfile.ZipFile(zip_path) as archive:
        epoch = str(calendar.timegm(archive.infolist()[0].date_time + (0, 0, 0)))
    cannot = missing_tools({"osslsigncode": "osslsigncode", "openssl": "openssl", "minisign": "minisign",
                            "msiextract": "msitools", "msiinfo": "msitools", "wixl": "wixl", "faketime": "faketime"})
    if cannot is not None:
        return cannot
    failures = []
    sign = [sys.executable, os.path.join(scripts, "sign_release.py")]
    icon = os.path.join(scripts, "..", "windows", "ravavu.ico")
    name = os.path.basename(os.path.normpath(folder))
    with tempfile.TemporaryDirectory() as work:
        cert, key = make_keys(work)
        env = dict(os.environ, RAVAVU_SIGN_CERT=cert, RAVAVU_SIGN_KEY=key,
                   RAVAVU_MINISIGN_KEY=os.path.join(work, "minisign.key"))
        outs = [os.path.join(work, "release-%d" % i) for i in (1, 2)]
        for out in outs:
            os.makedirs(out)
            result = run(sign + ["windows", out, folder, version, epoch, icon, "Ravko"], env=env)
            if result.returncode != 0:
                print("FAIL: sign_release.py windows:\n" + result.stdout + result.stderr)
                return 1
        signed_zip, signed_msi = (os.path.join(outs[0], name + e) for e in (".zip", ".msi"))
        for ext in (".zip", ".msi"):
            if not filecmp.cmp(os.path.join(outs[0], name + ext), os.path.join(outs[1], name + ext), shallow=False):
                failures.append("signing twice gives two different %s files" % ext)

        # The signed zip: each program verifies against the test authority only, and without its
        # signature is the unsigned program; the whole, its signatures removed, the unsigned zip.
        opened = os.path.join(work, "zip")
        with zipfile.ZipFile(signed_zip) as archive:
            archive.extractall(opened)
        programs = sorted(f for f in os.listdir(os.path.join(opened, name)) if f.endswith(".exe"))
        if sorted(f for f in os.listdir(folder) if f.endswith(".exe")) != programs or not programs:
            failures.append("the signed zip holds programs %s" % programs)
        for program in programs:
            path = os.path.join(opened, name, program)
            if not verifies(path, os.path.join(work, "test-ca.crt")):
                failures.append("%s in the signed zip does not verify against the test authority" % program)
            if verifies(path, os.path.join(work, "other-ca.crt")):
                failures.append("%s in the signed zip verifies against another authority" % program)
            if filecmp.cmp(path, os.path.join(folder, program), shallow=False):
                failures.append("%s in the signed zip is the unsigned program" % program)
            if not unsigned(path, path + ".unsigned"):
                failures.append("osslsigncode cannot remove the signature of %s" % program)
                continue
            os.replace(path + ".unsigned", path)
            if not filecmp.cmp(path, os.path.join(folder, program), shallow=False):
                failures.append("%s without its signature is not the unsigned program" % program)
        repacked = os.path.join(work, "repacked.zip")
        subprocess.run([sys.executable, os.path.join(scripts, "pack_zip.py"), repacked, os.path.join(opened, name),
                        epoch], check=True)
        if not filecmp.cmp(repacked, zip_path, shallow=False):
            failures.append("the signed zip without its programs' signatures does not pack into the unsigned zip")

        # The signed installer: verifies against the test authority only; without the signatures
        # (its own and its programs') it installs the unsigned files, with the same product codes.
        if not verifies(signed_msi, os.path.join(work, "test-ca.crt")):
            failures.append("the signed installer does not verify against the test authority")
        if verifies(signed_msi, os.path.join(work, "other-ca.crt")):
            failures.append("the signed installer verifies against another authority")
        bare = os.path.join(work, "bare.msi")
        if not unsigned(signed_msi, bare):
            failures.append("osslsigncode cannot remove the installer's signature")
        else:
            if verifies(bare, os.path.join(work, "test-ca.crt")):
                failures.append("the installer still verifies after its signature was removed")
            extracted = os.path.join(work, "msi")
            run(["msiextract", "-C", extracted, bare], check=True)
            installed = os.path.join(extracted, "Programs", "RAVAVU")
            for program in programs:
                path = os.path.join(installed, program)
                if not verifies(path, os.path.join(work, "test-ca.crt")):
                    failures.append("%s in the signed installer does not verify" % program)
                if unsigned(path, path + ".unsigned"):
                    os.replace(path + ".unsigned", path)
            compared = filecmp.dircmp(installed, folder)
            stack, differ = [compared], []
            while stack:
                c = stack.pop()
                differ += c.left_only + c.right_only + filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)[1]
                stack += c.subdirs.values()
            if differ:
                failures.append("the signed installer, signatures removed, differs from the unsigned files in %s"
                                % sorted(differ))
            tables = [run(["msiinfo", "export", m, "Property"]).stdout for m in (bare, msi_path)]
            if tables[0] != tables[1] or "ProductCode" not in tables[0]:
                failures.append("the signed installer's properties are not the unsigned one's")

        # SHA256SUMS and the provenance, signed with minisign.
        out = outs[0]
        shutil.copy(msi_path, os.path.join(out, "unsigned.msi"))
        digests = run(["sha256sum", name + ".zip", name + ".msi"], cwd=out, check=True).stdout
        with open(os.path.join(out, "SHA256SUMS"), "w") as f:
            f.write(digests)
        with open(os.path.join(out, "ravavu-%s.intoto.jsonl" % version), "w") as f:
            f.write('{"_type": "https://in-toto.io/Statement/v1"}\n')
        result = run(sign + ["checksums", out], env=env)
        if result.returncode != 0:
            failures.append("sign_release.py checksums:\n" + result.stdout + result.stderr)
        public = os.path.join(work, "minisign.pub")
        for signed in ("SHA256SUMS", "ravavu-%s.intoto.jsonl" % version):
            check = run(["minisign", "-V", "-p", public, "-m", os.path.join(out, signed)])
            if check.returncode != 0:
                failures.append("%s.minisig does not verify: %s" % (signed, check.stderr.strip()))
            elif "file:" + signed not in check.stdout:
                failures.append("%s.minisig's trusted comment does not name it: %s" % (signed, check.stdout.strip()))
        with open(os.path.join(out, "SHA256SUMS"), "a") as f:
            f.write("0" * 64 + "  extra.zip\n")
        if run(["minisign", "-V", "-p", public, "-m", os.path.join(out, "SHA256SUMS")]).returncode == 0:
            failures.append("a changed SHA256SUMS still verifies")

        # A key kept in the source tree would end up committed: refused before any signing.
        inside = os.path.normpath(os.path.join(scripts, "..", "..", "LICENSE"))
        refused = run(sign + ["windows", os.path.join(work, "refused"), folder, version, epoch, icon, "Ravko"],
                      env=dict(env, RAVAVU_SIGN_KEY=inside))
        if refused.returncode == 0 or "inside the source tree" not in refused.stdout + refused.stderr:
            failures.append("a key inside the source tree is not refused:\n" + refused.stdout + refused.stderr)

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s signed and verified against the test authority; without the signatures, the unsigned "
              "files byte for byte; SHA256SUMS signed and verified" % ", ".join(programs + [name + ".msi"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
