#!/usr/bin/env python3
"""The udev rule gives the seat user, and nobody else, access to the controller through both
hidapi backends, and udev can read it.

The file is parsed the way udev tokenises a rule line (KEY{attr} OP "value", comma separated),
so a typo in a key, operator or quoting fails here instead of being silently ignored by udev.
Usage: check_udev_rule.py RULES_FILE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

VID, PID = "0483", "5750"

TOKEN = re.compile(r'\s*([A-Z_]+)(?:\{([^}]+)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(?:,|$)')
MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS",
              "DRIVER", "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "ENV", "CONST", "TAG", "TAGS", "TEST",
              "PROGRAM", "RESULT"}
ASSIGN_KEYS = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "SECLABEL", "ATTR", "SYSCTL", "ENV", "TAG",
               "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}


class RuleError(Exception):
    pass


def parse(text):
    """Returns the rules as lists of (key, attr, op, value)."""
    rules = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.endswith("\\"):
            raise RuleError("line %d: continued lines are not used here" % number)
        tokens, pos = [], 0
        while pos < len(line):
            m = TOKEN.match(line, pos)
            if not m:
                raise RuleError("line %d: cannot parse from column %d: %r" % (number, pos + 1, line[pos:]))
            key, attr, op, value = m.groups()
            matching = op in ("==", "!=")
            if matching and key not in MATCH_KEYS or not matching and key not in ASSIGN_KEYS:
                raise RuleError("line %d: %s cannot be used with %s" % (number, key, op))
            tokens.append((key, attr, op, value))
            pos = m.end()
        rules.append(tokens)
    return rules


def has(rule, key, attr, op, value):
    return (key, attr, op, value) in rule


def check(name, text):
    """Returns a list of problems; empty when the rule is right."""
    problems = []
    if not re.match(r"^\d\d-.*\.rules$", name) or name >= "73-seat-late.rules":
        problems.append("%s must be NN-name.rules and sort before 73-seat-late.rules (uaccess)" % name)
    try:
        rules = parse(text)
    except RuleError as e:
        return problems + [str(e)]

    for rule in rules:
        for key, attr, op, value in rule:
            if attr in ("idVendor", "idProduct") and not re.fullmatch(r"[0-9a-f]{4}", value):
                problems.append("%s{%s}==%r: sysfs shows four lower-case hex digits" % (key, attr, value))
            if key == "MODE":
                try:
                    mode = int(value, 8)
                except ValueError:
                    problems.append("MODE=%r is not octal" % value)
                    continue
                if mode & 0o002:
                    problems.append("MODE=%s makes the device world-writable" % value)
                if mode & 0o007:
                    problems.append("MODE=%s gives others access" % value)
            if key in ("OWNER", "RUN"):
                problems.append("%s is not needed: access comes from uaccess and the group" % key)
            if key == "GROUP" and (value != "ravavu" or ("MODE", None, "=", "0660") not in rule):
                problems.append('GROUP=%r: only the service\'s group "ravavu", with MODE="0660"'
                                % value)

    def find(match_device):
        return [r for r in rules if match_device(r)]

    hidraw = find(lambda r: (has(r, "KERNEL", None, "==", "hidraw*") or has(r, "SUBSYSTEM", None, "==", "hidraw"))
                  and has(r, "ATTRS", "idVendor", "==", VID) and has(r, "ATTRS", "idProduct", "==", PID))
    usb = find(lambda r: has(r, "SUBSYSTEM", None, "==", "usb")
               and has(r, "ATTR", "idVendor", "==", VID) and has(r, "ATTR", "idProduct", "==", PID))
    for what, found in (("hidraw node (hidraw backend)", hidraw), ("USB device (libusb backend)", usb)):
        if not found:
            problems.append("no rule matches the %s of %s:%s" % (what, VID, PID))
        elif not all(has(r, "TAG", None, "+=", "uaccess") for r in found):
            problems.append("the rule for the %s does not add TAG+=\"uaccess\"" % what)
    return problems


# Broken variants of a correct rule; the checker must reject every one.
GOOD = ('KERNEL=="hidraw*", ATTRS{idVendor}=="0483", ATTRS{idProduct}=="5750", TAG+="uaccess"\n'
        'SUBSYSTEM=="usb", ATTR{idVendor}=="0483", ATTR{idProduct}=="5750", TAG+="uaccess"\n')
MUTANTS = [
    ("upper-case hex", "70-x.rules",
     GOOD + 'KERNEL=="hidraw*", ATTRS{idVendor}=="0483", ATTRS{idProduct}=="57AB", TAG+="uaccess"\n'),
    ("world-writable", "70-x.rules", GOOD.replace('TAG+="uaccess"\n', 'TAG+="uaccess", MODE="0666"\n', 1)),
    ("group without 0660", "70-x.rules", GOOD.replace('TAG+="uaccess"\n', 'TAG+="uaccess", GROUP="ravavu"\n', 1)),
    ("group readable by others", "70-x.rules",
     GOOD.replace('TAG+="uaccess"\n', 'TAG+="uaccess", GROUP="ravavu", MODE="0664"\n', 1)),
    ("another group", "70-x.rules",
     GOOD.replace('TAG+="uaccess"\n', 'TAG+="uaccess", GROUP="plugdev", MODE="0660"\n', 1)),
    ("no uaccess on hidraw", "70-x.rules", GOOD.replace('TAG+="uaccess"', 'TAG+="seat"', 1)),
    ("no usb rule", "70-x.rules", GOOD.splitlines()[0] + "\n"),
    ("wrong product", "70-x.rules", GOOD.replace("5750", "5740")),
    ("assignment used as match", "70-x.rules", GOOD.replace('KERNEL=="hidraw*"', 'KERNEL="hidraw*"')),
    ("unquoted value", "70-x.rules", GOOD.replace('TAG+="uaccess"', "TAG+=uaccess", 1)),
    ("ATTR instead of ATTRS on hidraw", "70-x.rules", GOOD.replace("ATTRS{", "ATTR{")),
    ("sorts after seat-late", "80-x.rules", GOOD),
]


def udevadm_verify(path):
    """Runs `udevadm verify` where udev is new enough to have it; returns a problem or None."""
    udevadm = shutil.which("udevadm")
    if not udevadm:
        print("note: udevadm not installed; udev's own syntax check skipped")
        return None
    probe = subprocess.run([udevadm, "verify", "--help"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("note: this udevadm has no 'verify' command (udev < 253); udev's own syntax check skipped")
        return None
    result = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
    if result.returncode != 0:
        return "udevadm verify: " + (result.stdout + result.stderr).strip()
    print("ok: udevadm verify accepts the rule")
    return None


def main():
    path = sys.argv[1]
    problems = check(os.path.basename(path), open(path).read())
    problem = udevadm_verify(path)
    if problem:
        problems.append(problem)

    # The checker itself must tell a right rule from broken ones.
    if check("70-x.rules", GOOD):
        problems.append("checker rejects a correct rule: %s" % check("70-x.rules", GOOD))
    for what, name, text in MUTANTS:
        if not check(name, text):
            problems.append("checker accepted a rule with %s" % what)

    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("ok: %s grants uaccess to %s:%s on hidraw and usb, nothing world-writable" % (path, VID, PID))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
