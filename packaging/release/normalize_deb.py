#!/usr/bin/env python3
"""Repacks a .deb so that it depends only on what it holds: dpkg-deb builds it again with root as
owner, member and file times clamped to SOURCE_DATE_EPOCH and entries in name order, from a
tree whose modes are normalised (folders and executables 755, other files 644).

    normalize_deb.py IN.deb OUT_DIR      (writes OUT_DIR/<the same name>)
"""
import os
import stat
import subprocess
import sys
import tempfile


def main():
    deb, out_dir = sys.argv[1], sys.argv[2]
    if "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("normalize_deb: SOURCE_DATE_EPOCH must be set")
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-R", deb, root], check=True)
        for folder, dirs, files in os.walk(root):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                executable = os.stat(path).st_mode & stat.S_IXUSR
                os.chmod(path, 0o755 if executable else 0o644)
        out = os.path.join(out_dir, os.path.basename(deb))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, out], check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
