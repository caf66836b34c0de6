#!/usr/bin/env python3
"""The portable Windows zip: what it holds, and a program that runs from it on a bare Windows.

    check_windows_zip.py ZIP OBJDUMP

- the program, both cue sounds in voice/ and the licences (ours, hidapi's and those of the
  MinGW-w64 and GCC runtimes linked in), in one top folder;
- the program imports only DLLs that every Windows has (no MinGW runtime, no C++ library DLL);
- the program is at most 2 MB;
- its resources hold the icon group MAINICON, the version information and the manifest.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

# Windows' own libraries; msvcrt.dll is the system C runtime MinGW programs use.
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
               "oleacc.dll", "ole32.dll", "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll",
               "winmm.dll"}
MAX_BYTES = 2 * 1024 * 1024


def main():
    zip_path, objdump = sys.argv[1], sys.argv[2]
    failures = []
    with zipfile.ZipFile(zip_path) as archive:
        names = set(archive.namelist())
        top = os.path.basename(zip_path)[:-len(".zip")]
        for required in ("ravavu.exe", "voice/focus.wav", "voice/mouse.wav",
                         "licences/LICENSE.txt", "licences/hidapi-LICENSE-bsd.txt",
                         "licences/nlohmann-json-LICENSE.txt",
                         "licences/mingw-w64-runtime.txt", "licences/gcc-runtime.txt"):
            if top + "/" + required not in names:
                failures.append("missing from the zip: " + required)
        # The notices of what is linked in statically, by the words their licences carry.
        for notice, words in (("mingw-w64-runtime.txt", ("winpthreads", "Permission is hereby granted")),
                              ("gcc-runtime.txt", ("GCC RUNTIME LIBRARY EXCEPTION",))):
            name = top + "/licences/" + notice
            text = archive.read(name).decode("utf-8", "replace") if name in names else ""
            for word in words:
                if word not in text:
                    failures.append("licences/%s lacks %r" % (notice, word))
        with tempfile.TemporaryDirectory() as work:
            exe = archive.extract(top + "/ravavu.exe", work)
            size = os.path.getsize(exe)
            if size > MAX_BYTES:
                failures.append("ravavu.exe is %d bytes, more than %d" % (size, MAX_BYTES))
            headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                                     check=True).stdout
            dlls = {line.split("DLL Name:")[1].strip().lower()
                    for line in headers.splitlines() if "DLL Name:" in line}
            if not dlls:
                failures.append("no import table found")
            foreign = sorted(dlls - SYSTEM_DLLS)
            if foreign:
                failures.append("imports DLLs that are not Windows' own: " + ", ".join(foreign))
            # Resource names are stored as UTF-16; the types by number (icon group 14,
            # version 16, manifest 24) show in the resource directory objdump prints.
            with open(exe, "rb") as f:
                data = f.read()
            if "MAINICON".encode("utf-16-le") not in data:
                failures.append("no MAINICON icon group in the resources")
            if b"requestedExecutionLevel" not in data or b"PerMonitorV2" not in data:
                failures.append("the manifest is not embedded")
            if "OriginalFilename".encode("utf-16-le") not in data:
                failures.append("no version information")
            print("ravavu.exe: %d bytes, imports %s" % (size, ", ".join(sorted(dlls))))
            # The command line: a console program, importing Windows' own DLLs only.
            if top + "/ravavu-cli.exe" not in names:
                failures.append("missing from the zip: ravavu-cli.exe")
            else:
                cli = archive.extract(top + "/ravavu-cli.exe", work)
                headers = subprocess.run([objdump, "-p", cli], capture_output=True, text=True,
                                         check=True).stdout
                cli_dlls = {line.split("DLL Name:")[1].strip().lower()
                            for line in headers.splitlines() if "DLL Name:" in line}
                if not cli_dlls or cli_dlls - SYSTEM_DLLS:
                    failures.append("ravavu-cli.exe imports " + ", ".join(sorted(cli_dlls)))
                if "(Windows CUI)" not in headers:
                    failures.append("ravavu-cli.exe is not a console program")
                print("ravavu-cli.exe: imports %s" % ", ".join(sorted(cli_dlls)))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
