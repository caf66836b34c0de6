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
  winpthreads and the GCC runtime linked statically; in the page's zip the module, with Emscripten
  (its version) as the tool that built it and musl and libc++ compiled in;
- the provenance (*.intoto.jsonl) is an in-toto Statement v1 with a SLSA v1 provenance predicate
  (schemas/intoto-slsa-provenance-v1.schema.json) whose subjects are exactly SHA256SUMS' files
  with its digests, with the commit and make target as external parameters and the Debian
  packages the build used among its resolved dependencies (at least those of the .deb's Qt,
  hidapi and compiler), each with the version its package URL states;
- the winget manifests (winget/*.yaml) and the Scoop manifest (scoop/ravavu.json) validate against
  winget's and Scoop's own schemas (schemas/, from their repositories), and name the release's
  installer and zip with SHA256SUMS' digests, the installer with its own product and upgrade codes.
Exit 77 (skip) without jsonschema or the licence lists, except with CI=true.
"""
import glob
import hashlib
import json
import os
import re
import sys
import urllib.parse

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


# Beside SHA256SUMS but not in it: what is written after it (the provenance names SHA256SUMS'
# files, the signatures sign SHA256SUMS), and the folders of package manifests.
NOT_SUMMED = re.compile(r"SHA256SUMS(\.minisig)?|.*\.intoto\.jsonl(\.minisig)?")


def summed_files(release):
    return {f for f in os.listdir(release)
            if os.path.isfile(os.path.join(release, f)) and not NOT_SUMMED.fullmatch(f)}


def read_sums(path):
    listed = {}
    with open(path) as f:
        for line in f:
            digest, name = line.rstrip("\n").split(None, 1)
            listed[name.lstrip("*")] = digest
    return listed


def check_sums(release):
    failures = []
    path = os.path.join(release, "SHA256SUMS")
    if not os.path.isfile(path):
        return ["no SHA256SUMS"]
    listed = read_sums(path)
    files = summed_files(release)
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
            if name.endswith("-web.zip"):
                parts = linked(program["SPDXID"], "STATIC_LINK")
                tools = [packages[rel["spdxElementId"]] for rel in document.get("relationships", [])
                         if rel["relationshipType"] == "BUILD_TOOL_OF" and rel["relatedSpdxElement"] == program["SPDXID"]
                         and rel["spdxElementId"] in packages]
                if not any(t["name"] == "emscripten" and t.get("versionInfo", "NOASSERTION") != "NOASSERTION"
                           for t in tools):
                    failures.append("the SBOM does not say which Emscripten built %s in %s" % (program["name"], name))
                wanted = {"musl libc": lambda p: p["name"].startswith("musl libc"),
                          "libc++": lambda p: p["name"].startswith("libc++ ")}
            elif name.endswith(".deb"):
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


def check_provenance(release, statement):
    failures = validate("intoto-slsa-provenance-v1.schema.json", statement, "provenance schema")
    if failures:
        return failures
    path = os.path.join(release, "SHA256SUMS")
    if os.path.isfile(path):
        sums = read_sums(path)
        subjects = {}
        for subject in statement["subject"]:
            if subject["name"] in subjects:
                failures.append("the provenance names %s twice" % subject["name"])
            subjects[subject["name"]] = subject["digest"].get("sha256")
        for name in sorted(set(sums) - set(subjects)):
            failures.append("the provenance lacks %s, which SHA256SUMS lists" % name)
        for name in sorted(set(subjects) - set(sums)):
            failures.append("the provenance names %s, which SHA256SUMS does not list" % name)
        for name in sorted(set(sums) & set(subjects)):
            if sums[name] != subjects[name]:
                failures.append("the provenance's digest of %s is not SHA256SUMS'" % name)
    definition = statement["predicate"]["buildDefinition"]
    parameters = definition["externalParameters"]
    if not re.fullmatch(r"[0-9a-f]{40}", str(parameters.get("commit", ""))):
        failures.append("the provenance names no commit among its external parameters")
    if not parameters.get("makeTarget"):
        failures.append("the provenance names no make target among its external parameters")
    debian = set()
    for dependency in definition.get("resolvedDependencies", []):
        match = re.fullmatch(r"pkg:deb/debian/([^@]+)@([^?]+)\?.*", dependency.get("uri", ""))
        if match:
            debian.add(match.group(1))
            stated = dependency.get("annotations", {}).get("version", "")
            if urllib.parse.unquote(match.group(2)) != stated or dependency.get("name") != match.group(1):
                failures.append("the provenance's %s states version %r, its package URL %s"
                                % (dependency.get("name"), stated, dependency["uri"]))
    if glob.glob(os.path.join(release, "*.deb")):
        for needed in ("qt6-base-dev", "libhidapi-dev", "g++-12"):
            if needed not in debian:
                failures.append("the provenance's resolved dependencies lack the Debian package %s" % needed)
    return failures


def validate(schema_name, document, what):
    import jsonschema
    with open(os.path.join(HERE, "schemas", schema_name)) as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    return ["%s: %s at %s" % (what, e.message, "/".join(map(str, e.absolute_path)))
            for e in validator.iter_errors(document)]


def check_manifests(release):
    import subprocess
    import yaml
    failures = []
    sums = read_sums(os.path.join(release, "SHA256SUMS")) if os.path.isfile(os.path.join(release, "SHA256SUMS")) else {}
    msis = sorted(n for n in sums if n.endswith(".msi"))
    zips = sorted(n for n in sums if n.endswith("-windows-x64.zip"))
    winget = sorted(glob.glob(os.path.join(release, "winget", "*.yaml")))
    kinds = {}
    for path in winget:
        with open(path) as f:
            manifest = yaml.safe_load(f)
        kind = manifest.get("ManifestType") if isinstance(manifest, dict) else None
        if kind not in ("version", "installer", "defaultLocale") or kind in kinds:
            failures.append("winget/%s: not one of one version, installer and defaultLocale manifest" % os.path.basename(path))
            continue
        kinds[kind] = manifest
        failures += validate("manifest.%s.%s.json" % (kind, manifest.get("ManifestVersion")), manifest,
                             "winget/" + os.path.basename(path))
    if set(kinds) != {"version", "installer", "defaultLocale"}:
        failures.append("winget/ holds manifests %s, not version, installer and defaultLocale" % sorted(kinds))
    if failures:
        return failures
    if len({(m["PackageIdentifier"], m["PackageVersion"]) for m in kinds.values()}) != 1:
        failures.append("the winget manifests name different packages or versions")
    installer = kinds["installer"]
    if installer.get("Scope") != "user" or installer.get("InstallerType") != "msi":
        failures.append("the winget installer manifest is not a per-user msi")
    for entry in installer["Installers"]:
        name = entry["InstallerUrl"].rsplit("/", 1)[-1]
        if name not in msis:
            failures.append("winget's installer %s is not the release's installer %s" % (entry["InstallerUrl"], msis))
        elif entry["InstallerSha256"].lower() != sums[name]:
            failures.append("winget's InstallerSha256 of %s is not SHA256SUMS'" % name)
        elif not entry["InstallerUrl"].endswith("/%s/%s" % (installer["PackageVersion"], name)):
            failures.append("winget's InstallerUrl %s is not in the version's folder" % entry["InstallerUrl"])
        else:
            table = subprocess.run(["msiinfo", "export", os.path.join(release, name), "Property"],
                                   capture_output=True, text=True).stdout
            properties = dict(line.split("\t", 1) for line in table.splitlines() if "\t" in line)
            codes = [installer.get("ProductCode")] + [e.get("ProductCode") for e in installer.get("AppsAndFeaturesEntries", [])]
            if any(code != properties.get("ProductCode") for code in codes):
                failures.append("winget's ProductCode is not %s's (%s)" % (name, properties.get("ProductCode")))
            upgrade = [e.get("UpgradeCode") for e in installer.get("AppsAndFeaturesEntries", [])]
            if not upgrade or any(code != properties.get("UpgradeCode") for code in upgrade):
                failures.append("winget's UpgradeCode is not %s's (%s)" % (name, properties.get("UpgradeCode")))

    path = os.path.join(release, "scoop", "ravavu.json")
    if not os.path.isfile(path):
        return failures + ["no scoop/ravavu.json"]
    with open(path) as f:
        scoop = json.load(f)
    schema_failures = validate("scoop.schema.json", scoop, "scoop/ravavu.json")
    if schema_failures:
        return failures + schema_failures
    for arch, entry in sorted(scoop.get("architecture", {"": scoop}).items()):
        name = entry.get("url", "").rsplit("/", 1)[-1]
        if name not in zips:
            failures.append("Scoop's %s url %s is not the release's zip %s" % (arch, entry.get("url"), zips))
        elif entry.get("hash", "").lower() != sums[name]:
            failures.append("Scoop's hash of %s is not SHA256SUMS'" % name)
    bins = scoop.get("bin", [])
    if "ravavu-cli.exe" not in (bins if isinstance(bins, list) else [bins]):
        failures.append("Scoop's bin does not put ravavu-cli.exe on the PATH")
    if not any(s[0] == "ravavu.exe" for s in scoop.get("shortcuts", [])):
        failures.append("Scoop makes no shortcut to ravavu.exe")
    for field in ("checkver", "autoupdate"):
        if field not in scoop:
            failures.append("Scoop's manifest has no %s" % field)
    return failures


def main():
    release = sys.argv[1]
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        cannot("python3-jsonschema not installed")
    try:
        import yaml  # noqa: F401
    except ImportError:
        cannot("python3-yaml not installed")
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
    statements = glob.glob(os.path.join(release, "*.intoto.jsonl"))
    if len(statements) != 1:
        failures.append("expected one provenance (*.intoto.jsonl), found %s" % statements)
    else:
        with open(statements[0]) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        if len(lines) != 1:
            failures.append("the provenance holds %d statements, not one" % len(lines))
        else:
            failures += check_provenance(release, json.loads(lines[0]))
    failures += check_manifests(release)
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s: SHA256SUMS right; the SBOM, the provenance and the manifests valid and complete" % release)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
