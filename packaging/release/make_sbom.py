#!/usr/bin/env python3
"""The release's software bill of materials, SPDX 2.3 JSON, on standard output.

    make_sbom.py RELEASE_DIR VERSION SOURCE_DATE_EPOCH WINDOWS_FOLDER [HIDAPI_DIR] [--web-trace FILE]

Names each artefact in RELEASE_DIR (the .deb, the zips, the .msi) with its SHA-256, the programs
each holds, and every component built into or linked with them: version, licence, origin. The
Debian packages' versions are read from this machine (dpkg-query), where the release was built.
WINDOWS_FOLDER is the zip's folder (the Windows programs); HIDAPI_DIR the in-tree hidapi copy.
FILE is wasm-ld's --trace of the page's module (scripts/release.sh): the archive members it names
are what Emscripten's libraries put into the module; it is needed when RELEASE_DIR has the page's
zip (*-web.zip).
Deterministic: the same artefacts give the same document.
"""
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
NAMESPACE_BASE = "https://ravavu.example.org/spdx/"
SUPPLIER = "Organization: Ravko"
DEBIAN = "Organization: Debian"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def debian_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version} ${source:Package}", package],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return "NOASSERTION", package
    version, source = result.stdout.split()
    return version, source


def spdx_id(name):
    return "SPDXRef-" + "".join(c if c.isalnum() or c in ".-" else "-" for c in name)


def debian_package(name, debian_name, upstream, licence, concluded, comment, arch="amd64"):
    version, source = debian_version(debian_name)
    return {
        "SPDXID": spdx_id(name), "name": debian_name, "versionInfo": version,
        "supplier": DEBIAN, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseDeclared": licence, "licenseConcluded": concluded, "copyrightText": "NOASSERTION",
        "sourceInfo": "Debian 12 binary package %s %s, from source package %s (upstream %s)"
                      % (debian_name, version, source, upstream),
        "comment": comment,
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": "pkg:deb/debian/%s@%s?arch=%s&distro=debian-12"
                                              % (debian_name, version.replace("+", "%2B"), arch)}],
    }


# The Debian packages of the libraries our Linux programs link: upstream, licence as declared,
# the licence we use it under, how it is used.
QT_LICENCE = "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only"
GCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
DEBIAN_LIBRARIES = {
    "libqt6core6": ("Qt 6.4.2", QT_LICENCE, "LGPL-3.0-only", "Qt Core, linked dynamically"),
    "libqt6gui6": ("Qt 6.4.2", QT_LICENCE, "LGPL-3.0-only", "Qt GUI, linked dynamically"),
    "libqt6widgets6": ("Qt 6.4.2", QT_LICENCE, "LGPL-3.0-only", "Qt Widgets, linked dynamically"),
    "libhidapi-hidraw0": ("hidapi 0.13.1", "BSD-3-Clause OR GPL-3.0-only OR LicenseRef-HIDAPI", "BSD-3-Clause",
                          "hidapi's hidraw back end, linked dynamically"),
    "libudev1": ("systemd 252", "LGPL-2.1-or-later", "LGPL-2.1-or-later",
                 "libudev, for the arrivals ravavu-cli watch follows, linked dynamically"),
    "libcanberra0": ("libcanberra 0.30", "LGPL-2.1-or-later", "LGPL-2.1-or-later",
                     "opened at run time (dlopen) for the sound cues"),
    "libstdc++6": ("GCC 12.2.0", GCC_LICENCE, GCC_LICENCE, "the C++ library, linked dynamically"),
    "libgcc-s1": ("GCC 12.2.0", GCC_LICENCE, GCC_LICENCE, "GCC's support library, linked dynamically"),
    "libc6": ("glibc 2.36", "LGPL-2.1-or-later", "LGPL-2.1-or-later", "the C library, linked dynamically"),
}
# Libraries a program opens itself (dlopen), by the name it opens them with.
OPENED = {"libcanberra.so.0": "libcanberra0"}


def linked_debian_packages(program):
    """The Debian packages of the libraries PROGRAM links or opens, sorted."""
    dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    found = set()
    for soname in sonames:
        # The amd64 library the loader takes, not a 32-bit or cross copy of the same name.
        owner = subprocess.run(["dpkg-query", "-S", "*/x86_64-linux-gnu/" + soname], capture_output=True, text=True)
        names = sorted({line.split(":")[0] for line in owner.stdout.splitlines()
                        if line.rstrip().endswith("/x86_64-linux-gnu/" + soname)})
        if owner.returncode != 0 or not names:
            sys.exit("make_sbom: no Debian package holds %s, which %s links" % (soname, program))
        found.add(names[0])
    with open(program, "rb") as f:
        data = f.read()
    found.update(package for name, package in OPENED.items() if name.encode() in data)
    return sorted(found)


EMSCRIPTEN = "/usr/share/emscripten"
EMSCRIPTEN_LICENCE = "MIT OR NCSA"
LLVM_LICENCE = "Apache-2.0 WITH LLVM-exception"


def upstream_version(path, pattern):
    """The version PATTERN's group finds in Emscripten's copy of a library, or NOASSERTION."""
    try:
        with open(os.path.join(EMSCRIPTEN, path), errors="replace") as f:
            match = re.search(pattern, f.read())
    except OSError:
        return "NOASSERTION"
    return match.group(1) if match else "NOASSERTION"


# Emscripten's libraries, by the archive the linker takes them from: the component, where
# Emscripten keeps its copy, how that copy states its version, the licence.
EMSCRIPTEN_LIBRARIES = [
    (r"libc(-[\w-]+)?\.a", "musl libc (Emscripten's port)", "system/lib/libc/musl/VERSION", r"(\d+(?:\.\d+)*)", "MIT"),
    (r"libc\+\+abi(-[\w-]+)?\.a", "libc++abi (LLVM)", "system/lib/libcxxabi/readme.txt", r"release (\d+(?:\.\d+)*)",
     LLVM_LICENCE),
    (r"libc\+\+(-[\w-]+)?\.a", "libc++ (LLVM)", "system/lib/libcxx/readme.txt", r"release (\d+(?:\.\d+)*)", LLVM_LICENCE),
    (r"libcompiler_rt(-[\w-]+)?\.a", "compiler-rt (LLVM)", "system/lib/compiler-rt/readme.txt", r"release (\d+(?:\.\d+)*)",
     LLVM_LICENCE),
    (r"libdlmalloc(-[\w-]+)?\.a", "dlmalloc", "system/lib/dlmalloc.c", r"Version (\d+(?:\.\d+)*)", "CC0-1.0"),
    (r"lib\w+(-[\w-]+)?\.a", "Emscripten runtime support", "emscripten-version.txt", r"(\d+(?:\.\d+)*)",
     EMSCRIPTEN_LICENCE),
]


def web_components(trace_path):
    """The Emscripten libraries wasm-ld's trace names, as (component, version, licence, archives)."""
    with open(trace_path) as f:
        archives = sorted(set(re.findall(r"(/usr/share/emscripten/\S*?/(lib[^/(]+\.a))\(", f.read())))
    if not archives:
        sys.exit("make_sbom: %s names no Emscripten library" % trace_path)
    components = {}
    for path, archive in archives:
        for pattern, name, where, version_pattern, licence in EMSCRIPTEN_LIBRARIES:
            if re.fullmatch(pattern, archive):
                entry = components.setdefault(name, (upstream_version(where, version_pattern), licence, set()))
                entry[2].add(archive)
                break
    return components


def main():
    args = sys.argv[1:]
    web_trace = None
    if "--web-trace" in args:
        at = args.index("--web-trace")
        web_trace = args[at + 1]
        del args[at:at + 2]
    release, version, epoch, windows_folder = args[0:4]
    hidapi_dir = args[4] if len(args) > 4 else os.path.join(SOURCE, "third_party", "hidapi")
    packages, relationships = [], []

    def relate(a, kind, b, comment=None):
        rel = {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b}
        if comment:
            rel["comment"] = comment
        relationships.append(rel)

    def artefact(path, purpose, comment):
        name = os.path.basename(path)
        package = {"SPDXID": spdx_id(name), "name": name, "versionInfo": version, "packageFileName": name,
                   "supplier": SUPPLIER, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                   "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(path)}],
                   "licenseDeclared": "MIT", "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION",
                   "primaryPackagePurpose": purpose, "comment": comment}
        packages.append(package)
        relate("SPDXRef-DOCUMENT", "DESCRIBES", package["SPDXID"])
        return package["SPDXID"]

    def ours(name, comment):
        package = {"SPDXID": spdx_id(name), "name": name, "versionInfo": version, "supplier": SUPPLIER,
                   "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseDeclared": "MIT",
                   "licenseConcluded": "MIT", "copyrightText": "2026 The RAVAVU developers",
                   "primaryPackagePurpose": "APPLICATION", "comment": comment}
        packages.append(package)
        return package["SPDXID"]

    # --- The Debian package: the Linux programs, linked dynamically with Debian's libraries:
    # those each program's ELF header names (NEEDED), and libcanberra, which ravavu opens itself.
    libraries = {}

    def library(debian_name):
        if debian_name not in libraries:
            if debian_name not in DEBIAN_LIBRARIES:
                sys.exit("make_sbom: %s is linked but has no entry in DEBIAN_LIBRARIES" % debian_name)
            upstream, licence, concluded, comment = DEBIAN_LIBRARIES[debian_name]
            libraries[debian_name] = debian_package("linux-" + debian_name, debian_name, upstream, licence,
                                                    concluded, comment)
            packages.append(libraries[debian_name])
        return libraries[debian_name]["SPDXID"]

    # nlohmann-json is header-only: the command line compiles it in on both platforms.
    json_library = None

    def header_library():
        nonlocal json_library
        if json_library is None:
            json_library = debian_package("nlohmann-json", "nlohmann-json3-dev", "nlohmann-json", "MIT", "MIT",
                                          "header-only JSON library, compiled into ravavu-cli", arch="all")
            packages.append(json_library)
        return json_library["SPDXID"]

    def compiled_in(program_id, program):
        if program.startswith("ravavu-cli"):
            relate(program_id, "STATIC_LINK", header_library(), "header-only, compiled in")

    # A Linux program that does not load libstdc++.so has GCC's C++ runtime linked in (all our
    # programs are C++): the version compiled in is recorded, so that a fix in it calls for a rebuild.
    linux_gcc_runtime = None

    def static_gcc_runtime():
        nonlocal linux_gcc_runtime
        if linux_gcc_runtime is None:
            version, source = debian_version("libstdc++-12-dev")
            libgcc_version, _ = debian_version("libgcc-12-dev")
            linux_gcc_runtime = {
                "SPDXID": "SPDXRef-linux-gcc-runtime", "name": "GCC runtime (libstdc++, libgcc)",
                "versionInfo": version, "supplier": DEBIAN, "downloadLocation": "NOASSERTION",
                "filesAnalyzed": False, "licenseDeclared": GCC_LICENCE, "licenseConcluded": GCC_LICENCE,
                "copyrightText": "NOASSERTION",
                "sourceInfo": "Debian 12 packages libstdc++-12-dev %s and libgcc-12-dev %s, from source "
                              "package %s (GCC 12.2.0)" % (version, libgcc_version, source),
                "comment": "the C++ library and GCC's support library, linked statically"}
            packages.append(linux_gcc_runtime)
        return linux_gcc_runtime["SPDXID"]

    for deb in sorted(glob.glob(os.path.join(release, "*.deb"))):
        deb_id = artefact(deb, "INSTALL", "The Debian 12 package (amd64)")
        with tempfile.TemporaryDirectory() as tree:
            subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
            bin_dir = os.path.join(tree, "usr", "bin")
            for program in sorted(os.listdir(bin_dir)):
                program_id = ours("linux-" + program, "%s for Linux, built with Debian's hardening flags" % program)
                relate(deb_id, "CONTAINS", program_id)
                compiled_in(program_id, program)
                linked = linked_debian_packages(os.path.join(bin_dir, program))
                for debian_name in linked:
                    relate(program_id, "DYNAMIC_LINK", library(debian_name))
                if "libstdc++6" not in linked:
                    relate(program_id, "STATIC_LINK", static_gcc_runtime())

    # --- The zip and the installer: the Windows programs, the runtime linked in statically.
    mingw_version, _ = debian_version("mingw-w64-x86-64-dev")
    gcc_version, _ = debian_version("gcc-mingw-w64-x86-64-posix")
    windows_parts = [
        {"SPDXID": "SPDXRef-windows-hidapi", "name": "hidapi", "versionInfo": "0.13.1",
         "supplier": "Organization: libusb hidapi project", "downloadLocation": "NOASSERTION",
         "filesAnalyzed": False, "licenseDeclared": "BSD-3-Clause OR GPL-3.0-only OR LicenseRef-HIDAPI",
         "licenseConcluded": "BSD-3-Clause", "copyrightText": "NOASSERTION",
         "sourceInfo": "Windows back end from Debian 12's source package hidapi 0.13.1-1 (upstream tag "
                       "hidapi-0.13.1), kept in third_party/hidapi, with RAVAVU's patches "
                       "patches/cfgmgr32-fallback.patch and patches/cancel-read.patch and "
                       "compat/hidapi_cfgmgr32_fallback.c (MIT)",
         "comment": "compiled from source and linked statically; used under its BSD licence",
         "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(os.path.join(hidapi_dir, "windows", "hid.c"))}]},
        {"SPDXID": "SPDXRef-windows-mingw-w64-crt", "name": "mingw-w64 runtime (CRT)", "versionInfo": mingw_version,
         "supplier": DEBIAN, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
         "licenseDeclared": "ZPL-2.1 AND LicenseRef-MinGW-w64-notices",
         "licenseConcluded": "ZPL-2.1 AND LicenseRef-MinGW-w64-notices", "copyrightText": "2009-2016 the mingw-w64 project",
         "sourceInfo": "Debian 12 package mingw-w64-x86-64-dev %s (MinGW-w64 10.0.0)" % mingw_version,
         "comment": "start-up code and C runtime support, linked statically"},
        {"SPDXID": "SPDXRef-windows-winpthreads", "name": "winpthreads", "versionInfo": mingw_version,
         "supplier": DEBIAN, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
         "licenseDeclared": "MIT AND BSD-3-Clause", "licenseConcluded": "MIT AND BSD-3-Clause",
         "copyrightText": "2011-2016 mingw-w64 project; 2010 Lockless Inc.",
         "sourceInfo": "Debian 12 package mingw-w64-x86-64-dev %s (MinGW-w64 10.0.0)" % mingw_version,
         "comment": "the POSIX threads library std::thread uses, linked statically"},
        {"SPDXID": "SPDXRef-windows-gcc-runtime", "name": "GCC runtime (libstdc++, libgcc, libssp)",
         "versionInfo": gcc_version, "supplier": DEBIAN, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
         "licenseDeclared": "GPL-3.0-or-later WITH GCC-exception-3.1",
         "licenseConcluded": "GPL-3.0-or-later WITH GCC-exception-3.1", "copyrightText": "NOASSERTION",
         "sourceInfo": "Debian 12 package gcc-mingw-w64-x86-64-posix %s (GCC 12.2.0, posix threads)" % gcc_version,
         "comment": "the C++ library and GCC's support libraries, linked statically"},
    ]
    packages += windows_parts
    exes = sorted(f for f in os.listdir(windows_folder) if f.endswith(".exe"))
    exe_ids = [ours("windows-" + exe, "%s for Windows x64, cross-built with MinGW-w64" % exe) for exe in exes]
    for exe, exe_id in zip(exes, exe_ids):
        for part in windows_parts:
            relate(exe_id, "STATIC_LINK", part["SPDXID"])
        compiled_in(exe_id, exe)
    for path, purpose, comment in [(p, "ARCHIVE", "The portable Windows zip") for p in sorted(glob.glob(os.path.join(release, "*-windows-x64.zip")))] + \
                                  [(p, "INSTALL", "The per-user Windows installer") for p in sorted(glob.glob(os.path.join(release, "*.msi")))]:
        artefact_id = artefact(path, purpose, comment)
        for exe_id in exe_ids:
            relate(artefact_id, "CONTAINS", exe_id)

    # --- The page: its files, the core as a WebAssembly module with Emscripten's libraries in it.
    for path in sorted(glob.glob(os.path.join(release, "*-web.zip"))):
        if web_trace is None:
            sys.exit("make_sbom: %s needs --web-trace" % path)
        web_id = artefact(path, "ARCHIVE", "The page: the static files a web site serves (WebHID, WebAssembly)")
        module_id = ours("web-ravavu.wasm", "the core for the page, WebAssembly with its JavaScript loader (ravavu.js), "
                                            "built with Emscripten")
        relate(web_id, "CONTAINS", module_id)
        emscripten = debian_package("web-emscripten", "emscripten", "Emscripten " + upstream_version(
            "emscripten-version.txt", r"(\d+(?:\.\d+)*)"), EMSCRIPTEN_LICENCE, EMSCRIPTEN_LICENCE,
            "the compiler the module was built with; its runtime code is in ravavu.js", arch="all")
        packages.append(emscripten)
        relate(emscripten["SPDXID"], "BUILD_TOOL_OF", module_id)
        emscripten_version = emscripten["versionInfo"]
        for name, (upstream, licence, archives) in sorted(web_components(web_trace).items()):
            part = {"SPDXID": spdx_id("web-" + name), "name": name, "versionInfo": upstream,
                    "supplier": DEBIAN, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                    "licenseDeclared": licence, "licenseConcluded": licence, "copyrightText": "NOASSERTION",
                    "sourceInfo": "Emscripten's copy in Debian 12 package emscripten %s (%s)"
                                  % (emscripten_version, ", ".join(sorted(archives))),
                    "comment": "compiled into the module (the members of its archives the linker took)"}
            packages.append(part)
            relate(module_id, "STATIC_LINK", part["SPDXID"])

    with open(os.path.join(hidapi_dir, "LICENSE-orig.txt")) as f:
        hidapi_original = f.read()
    digest = hashlib.sha256("".join(sorted(p.get("checksums", [{}])[0].get("checksumValue", "")
                                           for p in packages)).encode()).hexdigest()
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "ravavu-%s" % version,
        "documentNamespace": NAMESPACE_BASE + "ravavu-%s-%s" % (version, digest[:16]),
        "creationInfo": {"created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
                         "creators": ["Organization: Ravko", "Tool: ravavu-make-sbom-%s" % version]},
        "hasExtractedLicensingInfos": [
            {"licenseId": "LicenseRef-HIDAPI", "name": "HIDAPI original licence", "extractedText": hidapi_original},
            {"licenseId": "LicenseRef-MinGW-w64-notices", "name": "MinGW-w64 runtime notices",
             "extractedText": "The per-file public-domain and permissive notices of the MinGW-w64 runtime, "
                              "as listed in licences/mingw-w64-runtime.txt (Debian's copyright file of "
                              "mingw-w64-x86-64-dev)."}],
        "packages": packages,
        "relationships": relationships,
    }
    json.dump(document, sys.stdout, indent=2, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
