#!/usr/bin/env python3
"""The programs the .deb ships are hardened the way Debian hardens its packages.

    check_hardening.py CPACK BUILD_DIR PROGRAM...

- hardening-check (devscripts) says yes to PIE, stack protector, fortified functions, read-only
  relocations and immediate binding for each PROGRAM as the package holds it (usr/bin/PROGRAM);
- every compile command of the build carries each hardening flag that dpkg-buildflags gives with
  hardening=+all, plus -fstack-clash-protection and -fcf-protection. hardening-check cannot tell
  those two from a binary on Debian 12 (it looks for stack-clash probes that a program with small
  frames never needs, and the system's start files carry no CET note), so the compile commands
  are where they are checked.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

from packaging_tools import build_deb, missing_tools

TOOLS = {"hardening-check": "devscripts", "dpkg-buildflags": "dpkg-dev", "dpkg-deb": "dpkg",
         "dpkg-shlibdeps": "dpkg-dev"}
REQUIRED_LINES = ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                  "Read-only relocations", "Immediate binding")
EXTRA_FLAGS = ["-fstack-clash-protection", "-fcf-protection"]


def debian_hardening_flags():
    """The flags dpkg-buildflags adds for hardening, without the optimisation, debugging and
    path-mapping flags it gives every build."""
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    compile_flags = []
    for name in ("CPPFLAGS", "CXXFLAGS"):
        out = subprocess.run(["dpkg-buildflags", "--get", name], env=env, capture_output=True,
                             text=True, check=True).stdout
        compile_flags += [f for f in shlex.split(out)
                          if not (f.startswith(("-O", "-g", "-ffile-prefix-map", "-fdebug-prefix-map"))
                                  or f == "-Wdate-time")]
    return compile_flags


def check_compile_commands(build, wanted):
    failures = []
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    if not commands:
        return ["compile_commands.json is empty"]
    for entry in commands:
        args = entry.get("arguments") or shlex.split(entry["command"])
        missing = [flag for flag in wanted if flag not in args]
        if missing:
            failures.append("%s is compiled without %s" % (entry["file"], " ".join(missing)))
    print("%d compile commands checked for: %s" % (len(commands), " ".join(wanted)))
    return failures


def check_binary(path):
    result = subprocess.run(["hardening-check", path], capture_output=True, text=True)
    print(result.stdout.rstrip())
    lines = dict(line.strip().split(": ", 1) for line in result.stdout.splitlines()[1:] if ": " in line)
    return ["%s: %s: %s" % (os.path.basename(path), name, lines.get(name, "not reported"))
            for name in REQUIRED_LINES if not lines.get(name, "").startswith("yes")]


def main():
    cpack, build, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    cannot = missing_tools(TOOLS)
    if cannot is not None:
        return cannot
    failures = check_compile_commands(build, debian_hardening_flags() + EXTRA_FLAGS)
    with tempfile.TemporaryDirectory() as out:
        deb = build_deb(cpack, build, out)
        if deb is None:
            return 1
        tree = os.path.join(out, "tree")
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        for program in programs:
            path = os.path.join(tree, "usr", "bin", program)
            if not os.path.isfile(path):
                failures.append("usr/bin/%s is not in the package" % program)
                continue
            failures += check_binary(path)
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s hardened" % ", ".join(programs))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
