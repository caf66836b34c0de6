#!/usr/bin/env python3
"""The release's SBOM and checksums, and the check make release runs on them.

    check_sbom.py CPACK BUILD_DIR RELEASE_SCRIPTS_DIR

A release folder is made as make release makes it, from this build's .deb and a stand-in zip and
installer (a folder with a ravavu.exe): make_sbom.py writes the SBOM, SHA256SUMS is written, and
check_release.py must accept it. Then each fault in the table is made in a copy, and
check_release.py must reject it, for the reason given.
"""
import hashlib
import importlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from contextlib import redirect_stdout

from packaging_tools import build_deb, missing_tools


def load(folder, name):
    """The module NAME from FOLDER (the release scripts are not a package)."""
    sys.path.insert(0, folder)
    try:
        return importlib.import_module(name)
    finally:
        sys.path.remove(folder)


def write_sums(release):
    with open(os.path.join(release, "SHA256SUMS"), "w") as out:
        for name in sorted(os.listdir(release)):
            if name != "SHA256SUMS":
                with open(os.path.join(release, name), "rb") as f:
                    out.write("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))


def sbom_fault(change):
    def apply(release):
        path = os.path.join(release, "ravavu-1.19.spdx.json")
        with open(path) as f:
            document = json.load(f)
        change(document)
        with open(path, "w") as f:
            json.dump(document, f)
        write_sums(release)
    return apply


def package(document, name):
    return next(p for p in document["packages"] if p["name"] == name)


def drop_relationships(document, target_name):
    target = package(document, target_name)["SPDXID"]
    document["relationships"] = [r for r in document["relationships"] if r["relatedSpdxElement"] != target]


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


# fault -> (what it does to the release, words the rejection must contain)
FAULTS = {
    "an unknown licence id": (sbom_fault(lambda d: package(d, "libcanberra0").update(licenseDeclared="LGPL-2.1+-ish")),
                              "unknown licence id"),
    "an exception used as a licence": (sbom_fault(lambda d: package(d, "winpthreads").update(
        licenseConcluded="MIT AND WITH GCC-exception-3.1")), "WITH without a term"),
    "an undefined LicenseRef": (sbom_fault(lambda d: d.pop("hasExtractedLicensingInfos")), "not defined"),
    "no document namespace": (sbom_fault(lambda d: d.pop("documentNamespace")), "documentNamespace"),
    "an SPDX 2.2 document": (sbom_fault(lambda d: d.update(spdxVersion="SPDX-2.2")), "SPDX-2.3"),
    "a relationship to nothing": (sbom_fault(lambda d: d["relationships"].append(
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": "SPDXRef-gone"})),
        "SPDXRef-gone"),
    "winpthreads not named": (sbom_fault(lambda d: drop_relationships(d, "winpthreads")), "winpthreads"),
    "Qt not named": (sbom_fault(lambda d: drop_relationships(d, "libqt6widgets6")), "Qt 6.4.2"),
    "the C++ runtime linked into ravavu-cli not named": (
        sbom_fault(lambda d: drop_relationships(d, "GCC runtime (libstdc++, libgcc)")), "the C++ runtime"),
    "hidapi without our patch": (sbom_fault(lambda d: package(d, "hidapi").update(sourceInfo="hidapi 0.13.1")),
                                 "hidapi 0.13.1 with our patch"),
    "a changed zip": (lambda r: (append(os.path.join(r, "ravavu-1.19-windows-x64.zip"), b"\0"), write_sums(r)),
                      "SHA-256 of ravavu-1.19-windows-x64.zip"),
    "a file changed after SHA256SUMS": (lambda r: append(os.path.join(r, "ravavu-1.19-windows-x64.msi"), b"\0"),
                                        "does not match"),
    "a file SHA256SUMS lacks": (lambda r: open(os.path.join(r, "extra.txt"), "w").close(), "SHA256SUMS lists"),
}


def main():
    cpack, build, scripts = sys.argv[1:4]
    cannot = missing_tools({"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "dpkg-query": "dpkg"})
    if cannot is not None:
        return cannot
    checker = load(scripts, "check_release")
    pack_zip = os.path.join(scripts, "pack_zip.py")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        release = os.path.join(work, "release")
        os.makedirs(release)
        deb = build_deb(cpack, build, os.path.join(work, "cpack"))
        if deb is None:
            return 1
        shutil.copy(deb, release)
        windows = os.path.join(work, "ravavu-1.19-windows-x64")
        os.makedirs(windows)
        with open(os.path.join(windows, "ravavu.exe"), "wb") as f:
            f.write(b"MZ stand-in")
        subprocess.run([sys.executable, pack_zip, os.path.join(release, "ravavu-1.19-windows-x64.zip"), windows,
                        "1797422969"], check=True)
        with open(os.path.join(release, "ravavu-1.19-windows-x64.msi"), "wb") as f:
            f.write(b"stand-in installer")
        sbom = subprocess.run([sys.executable, os.path.join(scripts, "make_sbom.py"), release, "1.19", "1797422969",
                               windows], capture_output=True, text=True)
        if sbom.returncode != 0:
            print(sbom.stderr)
            return 1
        with open(os.path.join(release, "ravavu-1.19.spdx.json"), "w") as f:
            f.write(sbom.stdout)
        write_sums(release)

        def verdict(folder):
            """check_release.py's exit status and report on FOLDER."""
            out, saved = io.StringIO(), sys.argv
            sys.argv = ["check_release.py", folder]
            try:
                with redirect_stdout(out):
                    status = checker.main()
            except SystemExit as stop:
                status = stop.code
            finally:
                sys.argv = saved
            return status, out.getvalue()

        status, report = verdict(release)
        print("the release as made: " + report.strip())
        if status == 77:
            print(report.strip())
            return 77 if os.environ.get("CI") != "true" else 1
        if status != 0:
            failures.append("a sound release is rejected:\n" + report)
        for name, (fault, words) in FAULTS.items():
            broken = os.path.join(work, "broken")
            shutil.rmtree(broken, ignore_errors=True)
            shutil.copytree(release, broken)
            fault(broken)
            status, report = verdict(broken)
            if status == 0:
                failures.append("%s is accepted" % name)
            elif words not in report:
                failures.append("%s is rejected, but not for it (%r expected):\n%s" % (name, words, report))
            else:
                print("rejected: %s" % name)
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: the SBOM and SHA256SUMS of a release are valid, and %d kinds of fault are caught" % len(FAULTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
