#!/usr/bin/env python3
"""The Windows programs keep their exploit mitigations and carry the stack protector.

    check_windows_hardening.py ZIP PROGRAM.exe...

Each program as the zip ships it (stripped) has DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT in
its PE header, and no build time there (so that builds are reproducible); the same program as linked (PROGRAM.exe, with its symbol table) holds the stack
protector's guard and failure handler, which only code compiled with -fstack-protector pulls in.
"""
import os
import sys
import zipfile

from pe_file import PeFile

STACK_PROTECTOR = ("__stack_chk_guard", "__stack_chk_fail")


def main():
    zip_path, linked = sys.argv[1], sys.argv[2:]
    top = os.path.basename(zip_path)[:-len(".zip")]
    failures = []
    with zipfile.ZipFile(zip_path) as archive:
        for program in linked:
            name = os.path.basename(program)
            try:
                shipped = PeFile(archive.read(top + "/" + name))
            except KeyError:
                failures.append("%s is not in the zip" % name)
                continue
            if shipped.timestamp != 0:
                failures.append("%s states a build time (%d): builds would differ" % (name, shipped.timestamp))
            missing = shipped.missing_dll_characteristics()
            print("%s: DllCharacteristics 0x%04x" % (name, shipped.dll_characteristics))
            if missing:
                failures.append("%s lacks %s" % (name, ", ".join(missing)))
            with open(program, "rb") as f:
                symbols = PeFile(f.read()).symbol_names()
            if not symbols:
                failures.append("%s (as linked) has no symbol table to check" % program)
            for symbol in STACK_PROTECTOR:
                if symbol not in symbols:
                    failures.append("%s has no %s: not built with the stack protector" % (name, symbol))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s keep ASLR (64-bit), DEP and the stack protector"
              % ", ".join(os.path.basename(p) for p in linked))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
