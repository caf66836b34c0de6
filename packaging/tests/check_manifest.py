#!/usr/bin/env python3
"""The application manifest is well-formed XML and asks for what the program needs:
per-monitor v2 DPI awareness, Common Controls 6, no elevation, and the Windows versions it was
tested on (so they do not lie to it about their version).

Usage: check_manifest.py MANIFEST [PROJECT_VERSION]"""
import sys
import xml.etree.ElementTree as ET

ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

SUPPORTED_OS = {
    "Windows Vista": "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 10": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


def main():
    path = sys.argv[1]
    version = sys.argv[2] if len(sys.argv) > 2 else None
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print("FAIL: %s is not well-formed XML: %s" % (path, e))
        return 1
    failures = []
    if root.tag != ASM1 + "assembly" or root.get("manifestVersion") != "1.0":
        failures.append("root is %s, expected an asm.v1 assembly with manifestVersion 1.0" % root.tag)

    identity = root.find("./%sassemblyIdentity" % ASM1)
    if version is not None:
        parts = (version.split(".") + ["0"] * 4)[:4]
        if identity is None or identity.get("version") != ".".join(parts):
            failures.append("assemblyIdentity version is %s, the project is %s" % (
                None if identity is None else identity.get("version"), ".".join(parts)))

    def texts(xpath):
        return [(e.text or "").strip() for e in root.iterfind(xpath)]

    settings = "./%sapplication/%swindowsSettings/" % (ASM3, ASM3)
    if texts(settings + WS2005 + "dpiAware") != ["true/pm"]:
        failures.append("dpiAware is %s, expected true/pm" % texts(settings + WS2005 + "dpiAware"))
    if texts(settings + WS2016 + "dpiAwareness") != ["PerMonitorV2"]:
        failures.append("dpiAwareness is %s, expected PerMonitorV2" % texts(settings + WS2016 + "dpiAwareness"))

    controls = [e.attrib for e in root.iterfind("./%sdependency/%sdependentAssembly/%sassemblyIdentity" % (ASM1, ASM1, ASM1))]
    wanted = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
              "publicKeyToken": "6595b64144ccf1df"}
    if not any(all(c.get(k) == v for k, v in wanted.items()) for c in controls):
        failures.append("no dependency on Common Controls 6.0.0.0")

    levels = [e.attrib for e in root.iterfind(".//%srequestedExecutionLevel" % ASM3)]
    if levels != [{"level": "asInvoker", "uiAccess": "false"}]:
        failures.append("requestedExecutionLevel is %s, expected asInvoker without uiAccess" % levels)

    ids = {e.get("Id", "").lower() for e in root.iterfind("./%scompatibility/%sapplication/%ssupportedOS" % (COMPAT, COMPAT, COMPAT))}
    for name, guid in SUPPORTED_OS.items():
        if guid not in ids:
            failures.append("supportedOS for %s (%s) missing" % (name, guid))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s declares PerMonitorV2, Common Controls 6, asInvoker and Vista..10" % path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
