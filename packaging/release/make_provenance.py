#!/usr/bin/env python3
"""The release's build provenance: one in-toto Statement v1 with a SLSA v1.0 provenance predicate,
as one JSON line, on standard output.

    make_provenance.py RELEASE_DIR COMMIT TARGET SOURCE_DATE_EPOCH HOMEPAGE BUILD_DIR...

The subjects are the files SHA256SUMS lists, with its digests. The external parameters are what
the person who ran the build chose: the commit, the make target and SOURCE_DATE_EPOCH. The
resolved dependencies are the Debian packages whose files the build read, found on this machine
(and, by digest, any such file no package holds):
every header the compilers read (ninja's dependency log of each BUILD_DIR), every tool and
library the build commands name, the compilers' own programs, and Emscripten's; plus the npm
packages (Debian's node-* packages) those tools load. No time and no host name: two builds of
one commit give the same statement.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
STATEMENT_TYPE = "https://in-toto.io/Statement/v1"
PREDICATE_TYPE = "https://slsa.dev/provenance/v1"
# Tools the build runs that the ninja commands do not name with a full path.
TOOLS = ["cmake", "cpack", "ninja", "python3", "dpkg-deb", "dpkg-shlibdeps", "fakeroot", "gzip", "strip",
         "wixl", "msibuild", "faketime", "sha256sum", "git", "readelf", "dpkg-query",
         # Emscripten's compiler, linker, optimiser and JavaScript engine (its configuration).
         "clang-14", "wasm-ld-14", "wasm-opt", "node"]
# What the GCC drivers run themselves.
COMPILER_PROGRAMS = ["cc1plus", "cc1", "as", "ld", "collect2"]


def read_sums(release):
    subjects = []
    with open(os.path.join(release, "SHA256SUMS")) as f:
        for line in f:
            digest, name = line.rstrip("\n").split(None, 1)
            subjects.append({"name": name.lstrip("*"), "digest": {"sha256": digest}})
    return sorted(subjects, key=lambda s: s["name"])


def outside_trees(path, trees):
    return os.path.isabs(path) and not any(path == t or path.startswith(t + os.sep) for t in trees)


def files_used(build_dirs):
    """Absolute paths outside the source and build folders that the builds read or ran."""
    trees = [os.path.realpath(SOURCE), SOURCE] + [os.path.realpath(d) for d in build_dirs]
    paths, compilers = set(), set()
    for build in build_dirs:
        deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True)
        for line in deps.stdout.splitlines():
            if line.startswith(" ") and line.strip():
                paths.add(os.path.normpath(os.path.join(build, line.strip())))
        commands = subprocess.run(["ninja", "-C", build, "-t", "commands"], capture_output=True, text=True,
                                  check=True)
        for token in re.findall(r"(?<![\w=.-])/[^\s\"';:,]+", commands.stdout):
            if os.path.isfile(token):
                paths.add(os.path.normpath(token))
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                match = re.match(r"(\w+):(?:FILEPATH|INTERNAL|STRING)=(/\S+)$", line.strip())
                # Programs: a library a find_package() found is not necessarily linked.
                if match and os.path.isfile(match.group(2)) and os.access(match.group(2), os.X_OK) \
                        and not re.search(r"\.(so|a|dll)(\.|$)", match.group(2)):
                    paths.add(match.group(2))
                    if match.group(1) in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"):
                        compilers.add(match.group(2))
    for compiler in sorted(compilers):
        for program in COMPILER_PROGRAMS:
            found = subprocess.run([compiler, "-print-prog-name=" + program], capture_output=True, text=True)
            name = found.stdout.strip()
            if found.returncode == 0 and name:
                name = name if os.path.isabs(name) else shutil.which(name) or ""
                if os.path.isfile(name):
                    paths.add(name)
    paths.update(p for p in map(shutil.which, TOOLS) if p)
    return sorted(p for p in paths if outside_trees(p, trees) and os.path.exists(p))


def owners(paths):
    """The Debian packages that hold PATHS (dpkg's name without the architecture), and the paths
    no package holds."""
    found, unknown = set(), []

    def ask(candidates):
        result = subprocess.run(["dpkg-query", "-S"] + candidates, capture_output=True, text=True)
        held = set()
        for line in result.stdout.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            names, path = line.split(": ", 1)
            found.update(n.strip().split(":")[0] for n in names.split(","))
            held.add(path)
        return held

    for start in range(0, len(paths), 500):
        chunk = paths[start:start + 500]
        held = ask(chunk)
        unknown += [p for p in chunk if p not in held]
    # dpkg knows a file by the path its package installed it at: with /usr merged, a link's target or
    # the path without /usr may be the one it knows.
    retry = {}
    for path in unknown:
        for candidate in {os.path.realpath(path), re.sub(r"^/usr(/(?:lib|bin|sbin)\b)", r"\1", os.path.realpath(path))}:
            retry.setdefault(candidate, path)
    held = ask(sorted(retry)) if retry else set()
    resolved = {retry[c] for c in held}
    return found, sorted({os.path.realpath(p) for p in unknown if p not in resolved})


def package_versions(names):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Version}\t${Architecture}\t${source:Package}\t"
                             "${Depends}\n"] + sorted(names), capture_output=True, text=True)
    packages = {}
    for line in result.stdout.splitlines():
        name, version, arch, source, depends = line.split("\t")
        if version:
            packages[name] = {"version": version, "arch": arch, "source": source,
                              "depends": [d.split()[0].split(":")[0] for d in re.split(r"[,|]", depends) if d.strip()]}
    return packages


def npm_modules(debian_name):
    """(name, version) of the Node.js modules a node-* Debian package installs for require()."""
    listing = subprocess.run(["dpkg-query", "-L", debian_name], capture_output=True, text=True).stdout
    modules = []
    for path in listing.splitlines():
        if re.fullmatch(r"/usr/share/nodejs/(@[^/]+/)?[^/@]+/package\.json", path) and os.path.isfile(path):
            with open(path) as f:
                meta = json.load(f)
            if meta.get("name") and meta.get("version"):
                modules.append((meta["name"], meta["version"]))
    return sorted(modules)


def purl_version(version):
    return version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A").replace("~", "%7E")


def main():
    release, commit, target, epoch, homepage = sys.argv[1:6]
    build_dirs = [os.path.abspath(d) for d in sys.argv[6:]]
    debian, other = owners(files_used(build_dirs))
    packages = package_versions(debian)
    # The Node.js modules the tools load (Emscripten's acorn, for one) come as Debian packages too.
    node = {d for p in packages.values() for d in p["depends"] if d.startswith("node-")} - set(packages)
    if node:
        packages.update(package_versions(node))
    dependencies = [{"name": "ravavu", "digest": {"gitCommit": commit},
                     "annotations": {"what": "the sources: the commit built"}}]
    for name in sorted(packages):
        p = packages[name]
        dependencies.append({
            "name": name,
            "uri": "pkg:deb/debian/%s@%s?arch=%s&distro=debian-12" % (name, purl_version(p["version"]), p["arch"]),
            "annotations": {"version": p["version"], "sourcePackage": p["source"]}})
        if name.startswith("node-"):
            for module, version in npm_modules(name):
                dependencies.append({
                    "name": module, "uri": "pkg:npm/%s@%s" % (module.replace("@", "%40"), version),
                    "annotations": {"version": version, "debianPackage": name}})
    # Files from elsewhere (a Python the PATH finds first, say), by their digest.
    for path in other:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        dependencies.append({"name": path, "uri": "file://" + path, "digest": {"sha256": digest},
                             "annotations": {"what": "not from a Debian package"}})
    with open("/etc/debian_version") as f:
        debian = f.read().strip()
    statement = {
        "_type": STATEMENT_TYPE,
        "subject": read_sums(release),
        "predicateType": PREDICATE_TYPE,
        "predicate": {
            "buildDefinition": {
                "buildType": homepage + "slsa/make-release/v1",
                "externalParameters": {"commit": commit, "makeTarget": target, "sourceDateEpoch": int(epoch)},
                "internalParameters": {"umask": "022", "LC_ALL": "C.UTF-8", "TZ": "UTC"},
                "resolvedDependencies": dependencies,
            },
            "runDetails": {
                "builder": {"id": homepage + "slsa/builder/debian-12-make-release",
                            "version": {"debian": debian}},
                "metadata": {},
            },
        },
    }
    sys.stdout.write(json.dumps(statement, sort_keys=True, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
