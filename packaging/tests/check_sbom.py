#!/usr/bin/env python3
"""The release's SBOM, checksums, provenance and package manifests, and the check make release
runs on them.

    check_sbom.py CPACK BUILD_DIR RELEASE_SCRIPTS_DIR

A release folder is made as make release makes it, from this build's .deb, a stand-in Windows
folder (stand-in programs) packed as the zip and built into a real installer (make_msi.py), and a
stand-in page with a linker trace naming Emscripten's libraries: make_sbom.py writes the SBOM,
SHA256SUMS is written, make_provenance.py the provenance from this build's folder, and
make_manifests.py the winget and Scoop manifests; check_release.py must accept it. Then each fault
in the table is made in a copy, and check_release.py must reject it, for the reason given.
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
            # The provenance names SHA256SUMS' files; the manifests are in folders.
            if name != "SHA256SUMS" and not name.endswith(".intoto.jsonl") and \
                    os.path.isfile(os.path.join(release, name)):
                with open(os.path.join(release, name), "rb") as f:
                    out.write("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))


def file_fault(name, change, load=json.load, dump=json.dump, then=None):
    """A fault made by CHANGE to the document in the release's file NAME (then THEN on the release)."""
    def apply(release):
        path = os.path.join(release, name)
        with open(path) as f:
            document = load(f)
        change(document)
        with open(path, "w") as f:
            dump(document, f)
        if then:
            then(release)
    return apply


def sbom_fault(change):
    return file_fault("ravavu-1.19.spdx.json", change, then=write_sums)


def provenance_fault(change):
    return file_fault("ravavu-1.19.intoto.jsonl", change)


def winget_fault(kind, change):
    return file_fault("winget/Ravko.RAVAVU%s.yaml" % kind, change, load=lambda f: __import__("yaml").safe_load(f),
                      dump=lambda d, f: __import__("yaml").safe_dump(d, f))


def scoop_fault(change):
    return file_fault("scoop/ravavu.json", change)


def package(document, name):
    return next(p for p in document["packages"] if p["name"] == name)


def drop_relationships(document, target_name):
    target = package(document, target_name)["SPDXID"]
    document["relationships"] = [r for r in document["relationships"] if r["relatedSpdxElement"] != target]


def subject(statement, name):
    return next(s for s in statement["subject"] if s["name"] == name)


def dependency(statement, name):
    return next(d for d in statement["predicate"]["buildDefinition"]["resolvedDependencies"] if d["name"] == name)


def drop_dependency(statement, name):
    definition = statement["predicate"]["buildDefinition"]
    definition["resolvedDependencies"] = [d for d in definition["resolvedDependencies"] if d["name"] != name]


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
    "the page's module without the Emscripten that built it": (sbom_fault(lambda d: d.update(relationships=[
        r for r in d["relationships"] if r["relationshipType"] != "BUILD_TOOL_OF"])),
                                                              "which Emscripten built"),
    "the page's module without libc++": (sbom_fault(lambda d: drop_relationships(d, "libc++ (LLVM)")), "libc++"),
    # The provenance.
    "a provenance digest that differs": (provenance_fault(lambda s: subject(s, "ravavu_1.19_amd64.deb")["digest"].update(
        sha256="0" * 64)), "provenance's digest of ravavu_1.19_amd64.deb"),
    "a file missing from the provenance": (provenance_fault(lambda s: s["subject"].remove(
        subject(s, "ravavu-1.19-web.zip"))), "lacks ravavu-1.19-web.zip"),
    "a provenance subject SHA256SUMS does not list": (provenance_fault(lambda s: s["subject"].append(
        {"name": "other.zip", "digest": {"sha256": "1" * 64}})), "names other.zip"),
    "a provenance without the commit": (provenance_fault(lambda s: s["predicate"]["buildDefinition"][
        "externalParameters"].pop("commit")), "no commit"),
    "a provenance without Qt": (provenance_fault(lambda s: drop_dependency(s, "qt6-base-dev")), "qt6-base-dev"),
    "a dependency whose version is not its package URL's": (provenance_fault(lambda s: dependency(s, "libhidapi-dev")[
        "annotations"].update(version="0.14.0-1")), "its package URL"),
    "an in-toto Statement v0.1": (provenance_fault(lambda s: s.update(_type="https://in-toto.io/Statement/v0.1")),
                                  "provenance schema"),
    "a provenance without its builder": (provenance_fault(lambda s: s["predicate"]["runDetails"].pop("builder")),
                                         "'builder' is a required property"),
    "no provenance": (lambda r: os.remove(os.path.join(r, "ravavu-1.19.intoto.jsonl")), "expected one provenance"),
    # The package manifests.
    "winget's InstallerSha256 differs": (winget_fault(".installer", lambda m: m["Installers"][0].update(
        InstallerSha256="A" * 64)), "InstallerSha256 of ravavu-1.19-windows-x64.msi"),
    "winget for all users": (winget_fault(".installer", lambda m: m.update(Scope="machine")), "per-user msi"),
    "winget with another product code": (winget_fault(".installer", lambda m: m.update(
        ProductCode="{00000000-0000-0000-0000-000000000000}")), "ProductCode is not"),
    "winget without the upgrade code": (winget_fault(".installer", lambda m: m["AppsAndFeaturesEntries"][0].pop(
        "UpgradeCode")), "UpgradeCode is not"),
    "winget's version as a number": (winget_fault("", lambda m: m.update(PackageVersion=1.19)), "winget/Ravko.RAVAVU.yaml"),
    "winget's locale without a licence": (winget_fault(".locale.en-US", lambda m: m.pop("License")), "'License'"),
    "Scoop's hash differs": (scoop_fault(lambda m: m["architecture"]["64bit"].update(hash="b" * 64)), "Scoop's hash"),
    "Scoop without ravavu-cli.exe on the PATH": (scoop_fault(lambda m: m.pop("bin")), "ravavu-cli.exe"),
    "Scoop with a field it does not know": (scoop_fault(lambda m: m.update(download="x")), "scoop/ravavu.json"),
}


def main():
    cpack, build, scripts = sys.argv[1:4]
    cannot = missing_tools({"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "dpkg-query": "dpkg", "wixl": "wixl",
                            "msibuild": "msitools", "msiinfo": "msitools", "faketime": "faketime", "ninja": "ninja-build"})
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
        for program in ("ravavu.exe", "ravavu-cli.exe"):
            with open(os.path.join(windows, program), "wb") as f:
                f.write(b"MZ stand-in")
        subprocess.run([sys.executable, pack_zip, os.path.join(release, "ravavu-1.19-windows-x64.zip"), windows,
                        "1797422969"], check=True)
        subprocess.run([sys.executable, os.path.join(scripts, "make_msi.py"),
                        os.path.join(release, "ravavu-1.19-windows-x64.msi"), windows, "1.19", "1797422969",
                        os.path.join(scripts, "..", "windows", "ravavu.ico"), "Ravko"], check=True)
        web = os.path.join(work, "ravavu-1.19-web")
        os.makedirs(web)
        with open(os.path.join(web, "ravavu.wasm"), "wb") as f:
            f.write(b"\0asm stand-in")
        subprocess.run([sys.executable, pack_zip, os.path.join(release, "ravavu-1.19-web.zip"), web, "1797422969"],
                       check=True)
        trace = os.path.join(work, "trace.txt")
        with open(trace, "w") as f:  # as wasm-ld --trace names the archive members it takes
            lib = "/usr/share/emscripten/cache/sysroot/lib/wasm32-emscripten/"
            f.write("ui/web/CMakeFiles/ravavu.dir/Unit3.cpp.o\n%slibc.a(strlen.o)\n%slibc++-noexcept.a(string.o)\n"
                    "%slibc++abi-noexcept.a(abort_message.o)\n%slibdlmalloc.a(dlmalloc.o)\n" % (lib, lib, lib, lib))
        sbom = subprocess.run([sys.executable, os.path.join(scripts, "make_sbom.py"), release, "1.19", "1797422969",
                               windows, "--web-trace", trace], capture_output=True, text=True)
        if sbom.returncode != 0:
            print(sbom.stderr)
            return 1
        with open(os.path.join(release, "ravavu-1.19.spdx.json"), "w") as f:
            f.write(sbom.stdout)
        write_sums(release)
        commit = "0123456789abcdef0123456789abcdef01234567"
        with open(os.path.join(release, "ravavu-1.19.intoto.jsonl"), "w") as f:
            subprocess.run([sys.executable, os.path.join(scripts, "make_provenance.py"), release, commit, "release",
                            "1797422969", "https://ravavu.example.org/", build], stdout=f, check=True)
        subprocess.run([sys.executable, os.path.join(scripts, "make_manifests.py"), release, "1.19",
                        "https://ravavu.example.org/download/", "https://ravavu.example.org/"], check=True)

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
