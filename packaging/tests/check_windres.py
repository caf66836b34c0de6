#!/usr/bin/env python3
"""The resource script compiles with mingw-w64's windres, and the compiled resources hold the
icon group MAINICON with every image of ravavu.ico, the manifest as RT_MANIFEST 1 and the
project's version in VERSIONINFO.

Without the mingw-w64 C compiler, windres is given the host's C preprocessor: the script
includes no Windows headers, so any C preprocessor will do.
Usage: check_windres.py RC_FILE PROJECT_VERSION"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def windres_command():
    windres = shutil.which("x86_64-w64-mingw32-windres") or shutil.which("windres")
    if not windres:
        return None
    command = [windres]
    if not shutil.which("x86_64-w64-mingw32-gcc") and os.path.basename(windres) != "windres":
        cpp = shutil.which("cpp")
        if cpp:
            command += ["--preprocessor=" + cpp, "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED"]
    return command


def read_id(data, pos):
    """A resource type or name: 0xFFFF then a number, or a NUL-terminated UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def read_res(data):
    """Parses a 32-bit .res file into {(type, name): bytes}."""
    out, pos = {}, 0
    while pos + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = read_id(data, pos + 8)
        name, _ = read_id(data, p)
        body = data[pos + header : pos + header + size]
        if len(body) != size:
            raise ValueError("resource %r/%r truncated" % (kind, name))
        if size:
            out[(kind, name)] = body
        pos = (pos + header + size + 3) & ~3
    return out


def version_string(block, key):
    needle = (key + "\0").encode("utf-16-le")
    at = block.find(needle)
    if at < 0:
        return None
    at = (at + len(needle) + 3) & ~3
    end = at
    while block[end : end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")


def main():
    rc, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    command = windres_command()
    if not command:
        print("SKIP: windres not found; install binutils-mingw-w64-x86-64 to check the Windows resources")
        return SKIP
    folder = os.path.dirname(rc)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        outputs = {}
        for fmt in ("coff", "res"):
            out = os.path.join(tmp, "ravavu." + ("o" if fmt == "coff" else "res"))
            # Run elsewhere, so files named in the script are found beside it, not in the cwd.
            result = subprocess.run(command + [rc, "-O", fmt, "-o", out], cwd=tmp, capture_output=True, text=True)
            if result.returncode != 0:
                print("FAIL: %s -O %s:\n%s" % (" ".join(command), fmt, (result.stdout + result.stderr).strip()))
                return 1
            outputs[fmt] = open(out, "rb").read()
    if struct.unpack_from("<H", outputs["coff"])[0] != 0x8664:
        failures.append("the COFF object is not for x86-64")

    res = read_res(outputs["res"])
    group = res.get((RT_GROUP_ICON, "MAINICON"))
    ico = open(os.path.join(folder, "ravavu.ico"), "rb").read()
    if group is None:
        failures.append("no icon group named MAINICON")
    else:
        _, _, count = struct.unpack_from("<HHH", group)
        (ico_count,) = struct.unpack_from("<H", ico, 4)
        if count != ico_count:
            failures.append("MAINICON lists %d images, ravavu.ico has %d" % (count, ico_count))
        for i in range(min(count, ico_count)):
            w, _, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            iw, _, _, _, _, ibits, isize, ioffset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
            image = res.get((RT_ICON, ident))
            if (w, bits, size) != (iw, ibits, isize) or image != ico[ioffset : ioffset + isize]:
                failures.append("MAINICON image %d does not match ravavu.ico entry %d" % (i, i))

    manifest = res.get((RT_MANIFEST, 1))
    if manifest != open(os.path.join(folder, "ravavu.manifest"), "rb").read():
        failures.append("RT_MANIFEST 1 is missing or is not ravavu.manifest")

    info = res.get((RT_VERSION, 1))
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    want_ms, want_ls = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
    at = info.find(struct.pack("<I", 0xFEEF04BD)) if info else -1
    if at < 0:
        failures.append("no VERSIONINFO")
    else:
        file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<IIII", info, at + 8)
        if (file_ms, file_ls, prod_ms, prod_ls) != (want_ms, want_ls) * 2:
            failures.append("VERSIONINFO says %d.%d.%d.%d, the project is %s" % (
                file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF, version))
        for key in ("FileVersion", "ProductVersion"):
            if version_string(info, key) != version:
                failures.append("VERSIONINFO %s is %r, the project is %s" % (key, version_string(info, key), version))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s compiles; MAINICON, manifest and version %s are in it" % (rc, version))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
