#!/usr/bin/env python3
"""Zips a folder so that the zip depends only on what the folder holds: entries in name order,
each with the time of SOURCE_DATE_EPOCH (1980-01-01 at the earliest, the first time a zip can
state), fixed modes (folders 755, files 644) and no extra fields. The folder is the zip's one
top folder.

    pack_zip.py OUT.zip FOLDER SOURCE_DATE_EPOCH
"""
import os
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def entry(name, date_time, is_dir):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix, so that unzip applies the modes
    info.external_attr = ((0o40755 if is_dir else 0o100644) << 16) | (0x10 if is_dir else 0)
    info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
    return info


def main():
    out, folder, epoch = sys.argv[1], os.path.normpath(sys.argv[2]), sys.argv[3]
    date_time = time.gmtime(max(int(epoch or 0), ZIP_EPOCH))[:6]
    base = os.path.dirname(folder)
    names = []
    for root, dirs, files in os.walk(folder):
        names.append((os.path.relpath(root, base).replace(os.sep, "/") + "/", None))
        names += [(os.path.relpath(os.path.join(root, f), base).replace(os.sep, "/"), os.path.join(root, f))
                  for f in files]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for name, path in sorted(names):
            if path is None:
                archive.writestr(entry(name, date_time, True), b"")
            else:
                with open(path, "rb") as f:
                    archive.writestr(entry(name, date_time, False), f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
