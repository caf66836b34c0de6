#!/usr/bin/env python3
"""The Windows installer under Wine, as a user meets it.

    check_msi.py --runner wine-run.sh --prefix DIR --msi FILE --zip FILE --version V
                 --program-tests EXE --xvfb-run PATH [--upgrade-with MAKE_MSI --icon ICO]
                 -- --virtual-controller PATH OPTION...

- `msiexec /i FILE /qn` installs, without administrator rights, exactly the zip's files into
  %LOCALAPPDATA%\\Programs\\RAVAVU;
- the Start-menu shortcut starts ravavu.exe there, in that folder (where the cue sounds are
  found), with the icon; Apps & Features lists the product with its name, version, publisher and
  icon;
- the installed program, started in the shortcut's folder beside a virtual controller, connects
  to it (the ProgramOverWine test of win32_program_tests, pointed at the installed program);
- `msiexec /x FILE /qn` removes it all: the prefix's files and the registry's keys of the
  product are as they were before.

With --upgrade-with, the same over an older version: MAKE_MSI (the script the build makes the
installer with) builds one of a lower version from the zip's files as an older release would have
them (one program changed, one file and one folder it shipped that this version no longer does),
that one is installed first and this one over it. After the upgrade there must be one entry in
Apps & Features, the zip's files and nothing else, nothing of the older product anywhere; the
older installer, tried again, must refuse to downgrade and change nothing; the uninstall leaves
the prefix as it was before the older version came.
Exit status 77 (skipped) where Wine cannot run here, as wine-run.sh decides.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

PRODUCT = "RAVAVU"
PUBLISHER = "Ravko"


def parse_lnk(data):
    """Target, working folder and icon of a shell link (.lnk)."""
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, _, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x1:
            end = data.index(b"\0", pos + base_offset)
            target = data[pos + base_offset:end].decode("latin-1")
        pos += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if unicode else 1
            raw = data[pos + 2:pos + 2 + count * width]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            pos += 2 + count * width
    return target, strings.get("workdir"), strings.get("icon")


def snapshot(prefix):
    """Every file and folder under drive_c except the temporary folders."""
    found = set()
    root = os.path.join(prefix, "drive_c")
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if re.search(r"(^|/)(temp|Temp)(/|$)", rel):
            continue
        found.update(os.path.join(rel, name) for name in dirs + files)
    return found


def registry_keys(prefix, pattern):
    keys = set()
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
            keys.update(line.split("]")[0] + "]" for line in f if line.startswith("[") and re.search(pattern, line))
    return keys


UNINSTALL_KEY = r"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\\{[0-9A-F-]+\}"


def uninstall_entries(prefix):
    """Apps & Features' entries of the product (in either hive: Wine keeps a per-user product's
    in HKLM), as {product code: values}."""
    entries = {}
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in re.finditer(r"^\[(%s)\][^\n]*\n(.*?)(?:\n\n|\Z)" % UNINSTALL_KEY, text, re.M | re.S):
            values = dict(re.findall(r'^"([^"]+)"=(?:str\(\d\):)?"?(.*?)"?$', match.group(2), re.M))
            if values.get("DisplayName") == PRODUCT:
                entries[match.group(1).rsplit("\\", 1)[-1]] = values
    return entries


def packed_guid(code):
    """A product code as the installer's registry keys spell it ({00112233-4455-6677-8899-AABBCCDDEEFF}
    -> 33221100554477669988AABBCCDDEEFF)."""
    g = code.strip("{}").replace("-", "")
    swap = lambda s: "".join(s[i:i + 2][::-1] for i in range(0, len(s), 2))
    return g[:8][::-1] + g[8:12][::-1] + g[12:16][::-1] + swap(g[16:])


def older_version(version):
    """A version Windows Installer orders below VERSION (major.minor[.build])."""
    fields = [int(f) for f in version.split(".")] + [0] * (3 - version.count(".") - 1)
    for i in (2, 1, 0):
        if fields[i] > 0:
            fields[i] -= 1
            return ".".join(str(f) for f in fields)
    raise ValueError("no version below %s" % version)


def msi_version(version):
    return version + ".0" * (2 - version.count("."))


def registry_values(prefix, key_pattern):
    """The values of the first key (in either hive) whose name matches."""
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
            text = f.read()
        match = re.search(r"^\[(%s)\][^\n]*\n(.*?)(?:\n\n|\Z)" % key_pattern, text, re.M | re.S)
        if match:
            return dict(re.findall(r'^"([^"]+)"=(?:str\(\d\):)?"?(.*?)"?$', match.group(2), re.M))
    return None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(prefix, path):
    """C:\\users\\... in the prefix as a path on this machine."""
    drive, rest = path[0].lower(), path[2:].replace("\\", "/").lstrip("/")
    return os.path.join(prefix, "drive_" + drive, rest)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--runner", "--prefix", "--msi", "--zip", "--version", "--program-tests", "--xvfb-run"):
        parser.add_argument(option, required=True)
    parser.add_argument("--upgrade-with", metavar="MAKE_MSI",
                        help="install an older version built with this script first")
    parser.add_argument("--icon", help="the installer's icon, for the older version")
    parser.add_argument("controller", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.upgrade_with and not args.icon:
        parser.error("--upgrade-with needs --icon")
    controller = args.controller[1:] if args.controller[:1] == ["--"] else args.controller
    prefix = os.path.abspath(args.prefix)

    def wine(*command, cwd=None, env=None, with_controller=False):
        run = ["bash", args.runner, "--prefix", prefix]
        if with_controller:
            # Windows are X windows under Wine: an X server of the run's own.
            run = [args.xvfb_run, "-a", "-s", "-screen 0 1024x768x24"] + run + controller
        result = subprocess.run(run + ["--"] + list(command), cwd=cwd, env=env, capture_output=True, text=True)
        if result.returncode == 77:
            print("SKIP: " + result.stderr.strip())
            sys.exit(77)
        return result

    with tempfile.TemporaryDirectory() as work:
        older = None
        if args.upgrade_with:
            older = (older_version(args.version), make_older_msi(args, work))
        return check(args, prefix, wine, older)


def make_older_msi(args, work):
    """An installer of an older version: the zip's files, one program as another build would have
    it, and a file and a folder this version no longer ships."""
    version = older_version(args.version)
    top = os.path.basename(args.zip)[:-len(".zip")]
    with zipfile.ZipFile(args.zip) as archive:
        archive.extractall(work)
    folder = os.path.join(work, "ravavu-%s-windows-x64" % version)
    os.rename(os.path.join(work, top), folder)
    with open(os.path.join(folder, "ravavu.exe"), "ab") as f:
        f.write(b"older build")  # an overlay: still a valid program, other bytes
    os.makedirs(os.path.join(folder, "retired"))
    for name in ("retired.txt", "retired/notes.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("shipped by %s only\n" % version)
    out = os.path.join(work, "ravavu-%s-windows-x64.msi" % version)
    subprocess.run([sys.executable, args.upgrade_with, out, folder, version, "1700000000", args.icon,
                    PUBLISHER], check=True)
    return out


def check(args, prefix, wine, older):
    msi = windows_path(args.msi)
    # A run that died half way may have left a version of the product installed.
    wine("msiexec", "/x", msi, "/qn")
    for code in uninstall_entries(prefix):
        wine("msiexec", "/x", code, "/qn")
    before = snapshot(prefix)
    product_keys = r"Ravko|Uninstall\\\\\{[0-9A-F-]+\}"
    keys_before = registry_keys(prefix, product_keys)
    users = os.path.join(prefix, "drive_c", "users")
    user = next(u for u in sorted(os.listdir(users)) if os.path.isdir(os.path.join(users, u, "AppData")))
    installed = os.path.join(users, user, "AppData", "Local", "Programs", PRODUCT)

    failures = []
    older_code = None
    if older:
        result = wine("msiexec", "/i", windows_path(older[1]), "/qn")
        entries = uninstall_entries(prefix)
        if result.returncode != 0 or len(entries) != 1:
            print(result.stdout + result.stderr)
            print("FAIL: the older version %s did not install (exit %d, entries %s)" % (
                older[0], result.returncode, entries))
            return 1
        older_code, entry = next(iter(entries.items()))
        # Otherwise what the upgrade must remove was never there.
        if entry.get("DisplayVersion") != msi_version(older[0]) or \
                not os.path.isfile(os.path.join(installed, "retired", "notes.txt")):
            print("FAIL: the older version is not what was built: %s" % entry)
            return 1
        print("older version %s installed as %s" % (older[0], older_code))

    result = wine("msiexec", "/i", msi, "/qn")
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        print("FAIL: msiexec /i exited with %d" % result.returncode)
        return 1
    failures += check_installed(args, prefix, wine, installed, user)

    if older:
        failures += check_nothing_of(older_code, prefix, before)
        # The older installer again: a downgrade, refused, nothing changed.
        result = wine("msiexec", "/i", windows_path(older[1]), "/qn")
        if result.returncode == 0:
            failures.append("the older installer installed over the newer one")
        entries = uninstall_entries(prefix)
        if [e.get("DisplayVersion") for e in entries.values()] != [msi_version(args.version)]:
            failures.append("after the refused downgrade Apps & Features lists %s" % entries)
        failures += [f + " (after the refused downgrade)" for f in check_files(args.zip, installed)]

    result = wine("msiexec", "/x", msi, "/qn")
    if result.returncode != 0:
        failures.append("msiexec /x exited with %d: %s" % (result.returncode, result.stderr.strip()))
    left = sorted(snapshot(prefix) - before)
    if left:
        failures.append("left behind after uninstalling: " + ", ".join(left))
    keys_left = sorted(registry_keys(prefix, product_keys) - keys_before)
    if keys_left:
        failures.append("registry keys left behind: " + ", ".join(keys_left))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %sinstalled per user, started from its shortcut, connected, uninstalled without a trace"
              % ("upgraded from %s, the downgrade refused, " % older[0] if older else ""))
    return 1 if failures else 0


def check_files(zip_path, installed):
    """The zip's files, byte for byte, and nothing else."""
    with zipfile.ZipFile(zip_path) as archive:
        top = os.path.basename(zip_path)[:-len(".zip")] + "/"
        expected = {n[len(top):]: archive.read(n) for n in archive.namelist() if not n.endswith("/")}
    present = {os.path.relpath(os.path.join(d, f), installed).replace(os.sep, "/")
               for d, _, files in os.walk(installed) for f in files}
    failures = []
    if present != set(expected):
        failures.append("installed %s, the zip holds %s" % (sorted(present), sorted(expected)))
    for name in sorted(present & set(expected)):
        with open(os.path.join(installed, name), "rb") as f:
            if f.read() != expected[name]:
                failures.append("%s differs from the zip's" % name)
    folders = {os.path.relpath(d, installed) for d, _, _ in os.walk(installed)} - {"."}
    shipped = {os.path.dirname(n) for n in expected} - {""}
    if folders - shipped:
        failures.append("folders the zip does not have: %s" % sorted(folders - shipped))
    return failures


def check_nothing_of(code, prefix, before):
    """No file, folder or registry key named after the product code `code` (the installer's cached
    icon, its product and feature keys) beyond what was there at first."""
    names = (code.upper(), packed_guid(code).upper())
    failures = ["%s of the older version is still there" % path for path in sorted(snapshot(prefix) - before)
                if any(n in path.upper() for n in names)]
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
            failures += ["registry key %s of the older version is still there" % line.split("]")[0][1:]
                         for line in f if line.startswith("[") and any(n in line.upper() for n in names)]
    return failures


def check_installed(args, prefix, wine, installed, user):
    """The product as installed: its files, its shortcut, its one entry in Apps & Features, and the
    program, started as the shortcut starts it, connecting to the controller."""
    failures = check_files(args.zip, installed)

    # The shortcut: the program, started in its own folder, with the icon.
    link = os.path.join(prefix, "drive_c", "users", user, "AppData", "Roaming", "Microsoft", "Windows",
                        "Start Menu", "Programs", PRODUCT + ".lnk")
    workdir = None
    if not os.path.isfile(link):
        failures.append("no Start-menu shortcut %s" % link)
    else:
        with open(link, "rb") as f:
            target, workdir, icon = parse_lnk(f.read())
        print("shortcut: target %s, working folder %s, icon %s" % (target, workdir, icon))
        if not target or os.path.normpath(unix_path(prefix, target)) != os.path.join(installed, "ravavu.exe"):
            failures.append("the shortcut starts %r, not the installed ravavu.exe" % target)
        if not workdir or os.path.normpath(unix_path(prefix, workdir)) != installed:
            failures.append("the shortcut starts in %r, not the program's folder" % workdir)
        elif not os.path.isfile(os.path.join(unix_path(prefix, workdir), "voice", "focus.wav")):
            failures.append("the cue sounds are not in the shortcut's working folder")
        if not icon or not os.path.isfile(unix_path(prefix, icon.split(",")[0])):
            failures.append("the shortcut's icon %r is not there" % icon)

    # Apps & Features: one entry, and the product's icon Windows Installer publishes.
    entries = uninstall_entries(prefix)
    want = {"DisplayName": PRODUCT, "DisplayVersion": msi_version(args.version), "Publisher": PUBLISHER}
    if len(entries) != 1:
        failures.append("Apps & Features lists %d entries, not one: %s" % (len(entries), entries))
    for code, entry in entries.items():
        for name, value in want.items():
            if entry.get(name) != value:
                failures.append("Apps & Features %s is %r, expected %r" % (name, entry.get(name), value))
        if "MsiExec.exe /X%s" % code not in entry.get("UninstallString", ""):
            failures.append("no uninstall command: %r" % entry.get("UninstallString"))
    product = registry_values(prefix, r"Software\\\\Microsoft\\\\Installer\\\\Products\\\\[0-9A-F]{32}")
    icon = (product or {}).get("ProductIcon", "").replace("\\\\", "\\")
    if not icon or not os.path.isfile(unix_path(prefix, icon)):
        failures.append("no product icon for Apps & Features: %r" % icon)
    if product and product.get("Assignment") not in ("dword:00000000", None):
        failures.append("installed for all users, not per user: Assignment %s" % product.get("Assignment"))

    # The installed program, started the way the shortcut starts it, finds the controller.
    if workdir:
        env = dict(os.environ, RAVAVU_PROGRAM=os.path.join(installed, "ravavu.exe"))
        result = wine(args.program_tests, "--gtest_filter=ProgramOverWine.*", cwd=unix_path(prefix, workdir),
                      env=env, with_controller=True)
        print(result.stdout[-3000:] + result.stderr[-2000:])
        if result.returncode != 0 or "[  PASSED  ] 1 test" not in result.stdout:
            failures.append("the installed program did not connect to the controller (exit %d)" % result.returncode)
    return failures


if __name__ == "__main__":
    sys.exit(main())
