#!/usr/bin/env python3
"""Checks a release folder (make release) before anyone downloads from it.

    check_release.py RELEASE_DIR

- SHA256SUMS names every other file of the folder, once, with its right SHA-256;
- the SBOM (*.spdx.json) is an SPDX 2.3 document: it validates against spdx-2.3.schema.json
  (python3-jsonschema), every licence expression parses with licence and exception ids from the
  SPDX licence list (node-spdx-license-ids, node-spdx-exceptions) or LicenseRefs it defines,
  every relationship names elements it has;
- it describes each artefact with that artefact's SHA-256, and names what is in them: in the
  .deb the Linux programs, linked dynamically with hidapi (the window also with Qt 6.4.2 and
  libcanberra), as their ELF headers say; in the zip
  and the .msi the Windows programs, with hidapi 0.13.1 (our patch named), the MinGW-w64 runtime,
  winpthreads and the GCC runtime linked statically.
Exit 77 (skip) without jsonschema or the licence lists, except with CI=true.
"""
import glob
import hashlib
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LICENSE_IDS = "/usr/share/nodejs/spdx-license-ids/index.json"
DEPRECATED_IDS = "/usr/share/nodejs/spdx-license-ids/deprecated.json"
EXCEPTION_IDS = "/usr/share/nodejs/spdx-exceptions/index.json"


def cannot(message):
    if os.environ.get("CI") == "true":
        print("FAIL: %s; scripts/install-deps.sh must install it" % message)
        sys.exit(1)
    print("SKIP: " + message)
    sys.exit(77)


def licence_errors(expression, licences, exceptions, refs):
    """Why EXPRESSION is not an SPDX licence expression (empty when it is)."""
    if expression in ("NOASSERTION", "NONE"):
        return []
    tokens = re.findall(r"\(|\)|[A-Za-z0-9.+:-]+", expression)
    if "".join(tokens) != re.sub(r"\s+", "", expression):
        return ["stray characters in %r" % expression]
    errors, depth, expect_term, after_with = [], 0, True, False
    for token in tokens:
        if token == "(":
            if not expect_term:
                errors.append("'(' after a term in %r" % expression)
            depth += 1
        elif token == ")":
            depth -= 1
            if depth < 0 or expect_term:
                errors.append("misplaced ')' in %r" % expression)
        elif token in ("AND", "OR", "WITH"):
            if expect_term:
                errors.append("%s without a term before it in %r" % (token, expression))
            expect_term, after_with = True, token == "WITH"
            continue
        else:
            if not expect_term:
                errors.append("two terms without an operator in %r" % expression)
            if after_with:
                if token not in exceptions:
                    errors.append("unknown licence exception %s" % token)
            elif token.startswith("LicenseRef-"):
                if token not in refs:
                    errors.append("%s is not defined in hasExtractedLicensingInfos" % token)
            elif token.rstrip("+") not in licences:
                errors.append("unknown licence id %s" % token)
            expect_term = False
        after_with = False
    if depth != 0 or expect_term:
        errors.append("unbalanced or incomplete %r" % expression)
    return errors


def check_sums(release):
    failures = []
    path = os.path.join(release, "SHA256SUMS")
    if not os.path.isfile(path):
        return ["no SHA256SUMS"]
    listed = {}
    with open(path) as f:
        for line in f:
            digest, name = line.rstrip("\n").split(None, 1)
            listed[name.lstrip("*")] = digest
    files = {f for f in os.listdir(release) if f != "SHA256SUMS"}
    if set(listed) != files:
        failures.append("SHA256SUMS lists %s, the folder holds %s" % (sorted(listed), sorted(files)))
    for name in set(listed) & files:
        with open(os.path.join(release, name), "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != listed[name]:
                failures.append("%s does not match its SHA256SUMS line" % name)
    return failures


def check_sbom(release, document):
    import jsonschema
    failures = []
    with open(os.path.join(HERE, "spdx-2.3.schema.json")) as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    failures += ["schema: %s at %s" % (e.message, "/".join(map(str, e.absolute_path)))
                 for e in validator.iter_errors(document)]
    if failures:
        return failures

    with open(LICENSE_IDS) as f:
        licences = set(json.load(f))
    with open(DEPRECATED_IDS) as f:
        licences |= set(json.load(f))
    with open(EXCEPTION_IDS) as f:
        exceptions = set(json.load(f))
    refs = {info["licenseId"] for info in document.get("hasExtractedLicensingInfos", [])}
    packages = {p["SPDXID"]: p for p in document["packages"]}
    if len(packages) != len(document["packages"]):
        failures.append("SPDXIDs are not unique")
    for package in document["packages"]:
        for field in ("licenseDeclared", "licenseConcluded"):
            if field in package:
                failures += ["%s %s: %s" % (package["SPDXID"], field, e)
                             for e in licence_errors(package[field], licences, exceptions, refs)]
    known = set(packages) | {"SPDXRef-DOCUMENT"}
    links = {}
    for rel in document.get("relationships", []):
        for end in (rel["spdxElementId"], rel["relatedSpdxElement"]):
            if end not in known:
                failures.append("relationship names %s, which the document lacks" % end)
        links.setdefault((rel["spdxElementId"], rel["relationshipType"]), set()).add(rel["relatedSpdxElement"])

    def linked(source, kind):
        return [packages[i] for i in links.get((source, kind), ()) if i in packages]

    described = links.get(("SPDXRef-DOCUMENT", "DESCRIBES"), set())
    artefacts = sorted(glob.glob(os.path.join(release, "*.deb")) + glob.glob(os.path.join(release, "*.zip")) +
                       glob.glob(os.path.join(release, "*.msi")))
    if not artefacts:
        failures.append("no artefacts in %s" % release)
    for path in artefacts:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        match = [p for p in document["packages"] if p.get("packageFileName") == name]
        if len(match) != 1 or match[0]["SPDXID"] not in described:
            failures.append("%s is not described once in the SBOM" % name)
            continue
        if {"algorithm": "SHA256", "checksumValue": digest} not in match[0].get("checksums", []):
            failures.append("the SBOM's SHA-256 of %s is not the file's" % name)
        programs = linked(match[0]["SPDXID"], "CONTAINS")
        if not programs:
            failures.append("the SBOM names no program in %s" % name)
        for program in programs:
            if name.endswith(".deb"):
                parts = linked(program["SPDXID"], "DYNAMIC_LINK") + linked(program["SPDXID"], "STATIC_LINK")
                # The C++ runtime, loaded (libstdc++6) or linked in (its version recorded).
                wanted = {"hidapi": lambda p: p["name"].startswith("libhidapi"),
                          "the C++ runtime": lambda p: p["name"] == "libstdc++6" or p["name"].startswith("GCC runtime")}
                if program["name"] == "linux-ravavu":  # the window; a command-line tool needs neither
                    wanted.update({
                        "Qt 6.4.2": lambda p: p["name"] == "libqt6widgets6" and p["versionInfo"].startswith("6.4.2"),
                        "libcanberra": lambda p: p["name"] == "libcanberra0"})
            else:
                parts = linked(program["SPDXID"], "STATIC_LINK")
                wanted = {"hidapi 0.13.1 with our patch": lambda p: p["name"] == "hidapi" and p["versionInfo"] == "0.13.1"
                          and "cfgmgr32-fallback.patch" in p.get("sourceInfo", ""),
                          "the MinGW-w64 runtime": lambda p: p["name"].startswith("mingw-w64 runtime"),
                          "winpthreads": lambda p: p["name"] == "winpthreads",
                          "the GCC runtime": lambda p: p["name"].startswith("GCC runtime")}
            if "ravavu-cli" in program["name"]:
                wanted["nlohmann-json"] = lambda p: p["name"] == "nlohmann-json3-dev"
            for what, test in wanted.items():
                found = [p for p in parts if test(p)]
                if not found:
                    failures.append("the SBOM does not say %s in %s is linked with %s" % (program["name"], name, what))
                for p in found:
                    for field in ("versionInfo", "licenseDeclared", "sourceInfo"):
                        if not p.get(field) or p[field] == "NOASSERTION":
                            failures.append("%s (%s) has no %s" % (p["name"], what, field))
    return failures


def main():
    release = sys.argv[1]
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        cannot("python3-jsonschema not installed")
    for path in (LICENSE_IDS, EXCEPTION_IDS):
        if not os.path.isfile(path):
            cannot("%s missing (Debian: node-spdx-license-ids, node-spdx-exceptions)" % path)
    failures = check_sums(release)
    sboms = glob.glob(os.path.join(release, "*.spdx.json"))
    if len(sboms) != 1:
        failures.append("expected one SBOM, found %s" % sboms)
    else:
        with open(sboms[0]) as f:
            failures += check_sbom(release, json.load(f))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s: SHA256SUMS right, the SBOM valid and complete" % release)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
