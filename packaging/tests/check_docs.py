#!/usr/bin/env python3
"""The documents the package ships, as the build generates them: the machine-readable copyright
file, the Debian changelog, the manual page and the AppStream metadata. Each is checked by the
tool Debian uses on it where there is one, and against the others and the udev rule, so a
version, date or device ID that changes in one place only is caught.

Usage: check_docs.py DOC_DIR VERSION APPSTREAM_ID UDEV_RULE"""
import gzip
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

from packaging_tools import missing_tools

TOOLS = {"appstreamcli": "appstream", "dpkg-parsechangelog": "dpkg-dev", "man": "man-db"}
# Licences the copyright file must carry: the project's, and those of the libraries it uses.
REQUIRED_LICENSES = {"MIT": "the project", "BSD-3-clause": "hidapi, as used", "GPL-3.0": "hidapi",
                     "HIDAPI": "hidapi", "LGPL-3": "Qt", "LGPL-2.1+": "libcanberra"}


def parse_deb822(text):
    """Paragraphs of a deb822 file as lists of (field, first line, continuation lines)."""
    paragraphs, current, errors = [], [], []
    for number, line in enumerate(text.split("\n"), 1):
        if not line.strip():
            if current:
                paragraphs.append(current)
                current = []
        elif line[0] in " \t":
            if not current:
                errors.append("line %d: continuation line outside a field" % number)
            else:
                current[-1][2].append(line[1:])
        else:
            match = re.match(r"([!-9;-~][!-9;-~]*):(.*)$", line)
            if not match:
                errors.append("line %d: not a field: %r" % (number, line))
            else:
                current.append((match.group(1), match.group(2).strip(), []))
    if current:
        paragraphs.append(current)
    return paragraphs, errors


def check_copyright(path, failures):
    paragraphs, errors = parse_deb822(open(path, encoding="utf-8").read())
    failures += ["copyright: " + e for e in errors]
    if not paragraphs:
        failures.append("copyright: empty")
        return
    header = {f: v for f, v, _ in paragraphs[0]}
    if header.get("Format") != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
        failures.append("copyright: Format is %r, not DEP-5 1.0" % header.get("Format"))
    texts, used, patterns = {}, {}, []
    for paragraph in paragraphs[1:]:
        fields = {f: (v, c) for f, v, c in paragraph}
        names = [f for f, _, _ in paragraph]
        if len(names) != len(set(names)):
            failures.append("copyright: repeated field in %r" % names)
        if "Files" in fields:
            if "Copyright" not in fields or "License" not in fields:
                failures.append("copyright: Files %r lacks Copyright or License" % fields["Files"][0])
                continue
            patterns.append(fields["Files"][0])
            license_name, text = fields["License"]
            for name in re.split(r"\s+(?:or|and)\s+", license_name):
                used.setdefault(name, fields["Files"][0])
            if text:
                texts[license_name] = text
            if fields["Files"][0] == "*":
                if license_name != "MIT" or "The RAVAVU developers" not in fields["Copyright"][0]:
                    failures.append("copyright: Files * is %r by %r" % (license_name, fields["Copyright"][0]))
        elif "License" in fields:
            name, text = fields["License"]
            if not text:
                failures.append("copyright: stand-alone License %s has no text" % name)
            if name in texts:
                failures.append("copyright: License %s is given twice" % name)
            texts[name] = text
        else:
            failures.append("copyright: paragraph with neither Files nor License: %r" % names)
    if "*" not in patterns:
        failures.append("copyright: no Files: * paragraph")
    for name, files in used.items():
        if name not in texts:
            failures.append("copyright: License %s (Files %s) has no text" % (name, files))
    for name, whose in REQUIRED_LICENSES.items():
        if name not in texts:
            failures.append("copyright: no %s licence (%s)" % (name, whose))
    whole = open(path, encoding="utf-8").read()
    for holder in ("Alan Ott", "Signal 11 Software", "The Qt Company"):
        if holder not in whole:
            failures.append("copyright: %s is not named" % holder)


def check_gzip(path, plain, failures):
    """gzip -9n: maximum compression, no file name or time stamp, the same text."""
    data = open(path, "rb").read()
    if data[:3] != b"\x1f\x8b\x08":
        failures.append("%s is not gzip data" % path)
        return
    flags, mtime, xfl = data[3], int.from_bytes(data[4:8], "little"), data[8]
    if flags & 0x08 or mtime:
        failures.append("%s records a file name or time stamp (not reproducible; gzip -n)" % path)
    if xfl != 2:
        failures.append("%s is not compressed with -9" % path)
    if gzip.decompress(data) != open(plain, "rb").read():
        failures.append("%s does not hold %s" % (path, plain))


def changelog_fields(path, failures):
    result = subprocess.run(["dpkg-parsechangelog", "-l", path], capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        failures.append("changelog: dpkg-parsechangelog says:\n" + (result.stdout + result.stderr).strip())
    return dict(re.findall(r"^([A-Za-z-]+): (.*)$", result.stdout, re.M))


def rule_ids(rule):
    text = open(rule).read()
    vendors = set(re.findall(r'idVendor}=="([0-9a-fA-F]{4})"', text))
    products = set(re.findall(r'idProduct}=="([0-9a-fA-F]{4})"', text))
    return vendors, products


def main():
    docs, version, appstream_id, rule = sys.argv[1:5]
    cannot = missing_tools(TOOLS)
    if cannot is not None:
        return cannot
    failures = []

    check_copyright(os.path.join(docs, "copyright"), failures)

    changelog = os.path.join(docs, "changelog")
    check_gzip(changelog + ".gz", changelog, failures)
    entry = changelog_fields(changelog, failures)
    for key, want in (("Source", "ravavu"), ("Version", version)):
        if entry.get(key) != want:
            failures.append("changelog: latest %s is %r, expected %r" % (key, entry.get(key), want))
    # dpkg-parsechangelog gives the Unix time as Timestamp; the calendar day is what others show.
    release_day = subprocess.run(["date", "-u", "-d", "@" + entry.get("Timestamp", "0"), "+%Y-%m-%d"],
                                 capture_output=True, text=True).stdout.strip()

    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    # What each page tells the user to look for must be what the package installs.
    pages = {"ravavu": ("70\\-ravavu.rules", "voice/focus.wav", "voice/mouse.wav",
                        "/usr/share/ravavu", "ravavu.connect.info=true", ".SH EXIT STATUS"),
             # The command line's page, where the build made one, with every exit status.
             "ravavu-cli": ("70\\-ravavu.rules", ".SH EXIT STATUS") + tuple(
                 ".B %d\n" % status for status in (0, 2, 3, 4, 5, 6, 7, 8))}
    for name, mentions in pages.items():
        man = os.path.join(docs, name + ".1")
        if name != "ravavu" and not os.path.exists(man):
            continue
        check_gzip(man + ".gz", man, failures)
        # The way lintian reads manual pages: any warning from man or groff is a fault.
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", man],
                                capture_output=True, text=True, env=env)
        if result.returncode != 0 or result.stderr.strip():
            failures.append("%s.1: man reports:\n%s" % (name, result.stderr.strip()))
        source = open(man, encoding="utf-8").read()
        title = re.search(r'^\.TH %s 1 (\S+) "RAVAVU ([^"]+)"' % re.escape(name.upper()), source,
                          re.M)
        if not title or title.group(2) != version or title.group(1) != release_day:
            failures.append("%s.1: .TH is %r, expected date %s and version %s" % (
                name, title.group(0) if title else None, release_day, version))
        for mentioned in mentions:
            if mentioned not in source:
                failures.append("%s.1 does not mention %r" % (name, mentioned))

    metainfo = os.path.join(docs, appstream_id + ".metainfo.xml")
    result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", "--explain", metainfo],
                            capture_output=True, text=True)
    report = (result.stdout + result.stderr).strip()
    if result.returncode != 0 or re.search(r"^[EWIP]: ", report, re.M):
        failures.append("metainfo: appstreamcli validate --pedantic:\n" + report)
    root = ET.parse(metainfo).getroot()
    if root.findtext("id") != appstream_id:
        failures.append("metainfo: id %r, file named for %r" % (root.findtext("id"), appstream_id))
    if root.findtext("launchable[@type='desktop-id']") != "ravavu.desktop":
        failures.append("metainfo: does not launch ravavu.desktop")
    release = root.find("releases/release")
    if release is None or release.get("version") != version or release.get("date") != release_day:
        failures.append("metainfo: latest release %r, expected version %s of %s (the changelog's)" % (
            None if release is None else release.attrib, version, release_day))
    for key, want in (("project_license", "MIT"), ("content_rating", "")):
        if root.find(key) is None or (want and root.findtext(key) != want):
            failures.append("metainfo: %s is missing or not %r" % (key, want))
    vendors, products = rule_ids(rule)
    wanted = {"usb:v%sp%sd*" % (v.upper(), p.upper()) for v in vendors for p in products}
    offered = {m.text for m in root.findall("provides/modalias")}
    if not wanted or offered != wanted:
        failures.append("metainfo: modaliases %s, the udev rule matches %s" % (sorted(offered), sorted(wanted)))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: copyright (DEP-5), changelog, manual page and AppStream metadata of %s are valid and agree" % version)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
