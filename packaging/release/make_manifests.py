#!/usr/bin/env python3
"""The release's package manifests for Windows users' package managers, with its digests.

    make_manifests.py RELEASE_DIR VERSION DOWNLOAD_URL HOMEPAGE

Writes RELEASE_DIR/winget/ (the version, installer and default-locale manifests of winget's
multi-file format: the .msi, per user, its product and upgrade codes read from the .msi) and
RELEASE_DIR/scoop/ravavu.json (the portable zip, ravavu-cli.exe on the PATH, a Start-menu shortcut
to ravavu.exe, checkver and autoupdate). The files are downloaded from DOWNLOAD_URL<version>/.
"""
import hashlib
import json
import os
import subprocess
import sys

import yaml

IDENTIFIER = "Ravko.RAVAVU"
PUBLISHER = "Ravko"
NAME = "RAVAVU"
LICENCE = "MIT"
SUMMARY = "Utility for Ravko USB HID LED controllers"
DESCRIPTION = ("RAVAVU opens a Ravko USB LED controller (USB ID 0483:5750), shows its model and unique ID, "
               "logs the text messages it sends, and can switch it to USB mass-storage mode.")
WINGET_MANIFEST_VERSION = "1.10.0"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def msi_properties(path):
    """The installer's Property table, read with msiinfo (msitools)."""
    table = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, text=True, check=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def winget(version, msi_url, msi_path):
    properties = msi_properties(msi_path)
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    tail = {"ManifestVersion": WINGET_MANIFEST_VERSION}
    return {
        "version": dict(common, DefaultLocale="en-US", ManifestType="version", **tail),
        "installer": dict(common, InstallerType="msi", Scope="user", InstallModes=["interactive", "silent"],
                          UpgradeBehavior="install", ProductCode=properties["ProductCode"],
                          AppsAndFeaturesEntries=[{"DisplayName": properties["ProductName"], "Publisher": PUBLISHER,
                                                   "DisplayVersion": properties["ProductVersion"],
                                                   "ProductCode": properties["ProductCode"],
                                                   "UpgradeCode": properties["UpgradeCode"]}],
                          Installers=[{"Architecture": "x64", "InstallerUrl": msi_url,
                                       "InstallerSha256": sha256(msi_path).upper()}],
                          ManifestType="installer", **tail),
        "locale.en-US": dict(common, PackageLocale="en-US", Publisher=PUBLISHER, PackageName=NAME, License=LICENCE,
                             ShortDescription=SUMMARY, Description=DESCRIPTION, Moniker="ravavu",
                             Tags=["hid", "led", "usb"], ManifestType="defaultLocale", **tail),
    }


def scoop(version, download, homepage, zip_path):
    folder = "ravavu-%s-windows-x64" % version
    return {
        "version": version,
        "description": SUMMARY,
        "homepage": homepage,
        "license": LICENCE,
        "architecture": {"64bit": {"url": "%s%s/%s.zip" % (download, version, folder), "hash": sha256(zip_path),
                                   "extract_dir": folder}},
        "bin": "ravavu-cli.exe",
        "shortcuts": [["ravavu.exe", NAME]],
        "checkver": {"url": download, "regex": r"ravavu-([\d.]+)-windows-x64\.zip"},
        "autoupdate": {"architecture": {"64bit": {
            "url": "%s$version/ravavu-$version-windows-x64.zip" % download,
            "extract_dir": "ravavu-$version-windows-x64",
            "hash": {"url": "$baseurl/SHA256SUMS"}}}},
    }


def main():
    release, version, download, homepage = sys.argv[1:5]
    if not download.endswith("/"):
        sys.exit("make_manifests: the download address must end in / (%s)" % download)
    msi = "ravavu-%s-windows-x64.msi" % version
    os.makedirs(os.path.join(release, "winget"), exist_ok=True)
    for kind, manifest in winget(version, "%s%s/%s" % (download, version, msi), os.path.join(release, msi)).items():
        schema_kind = "defaultLocale" if kind.startswith("locale") else kind
        name = IDENTIFIER + ("" if kind == "version" else "." + kind) + ".yaml"
        with open(os.path.join(release, "winget", name), "w") as f:
            f.write("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n\n"
                    % (schema_kind, WINGET_MANIFEST_VERSION))
            yaml.safe_dump(manifest, f, sort_keys=False, allow_unicode=True, width=100)
    os.makedirs(os.path.join(release, "scoop"), exist_ok=True)
    with open(os.path.join(release, "scoop", "ravavu.json"), "w") as f:
        json.dump(scoop(version, download, homepage, os.path.join(release, "ravavu-%s-windows-x64.zip" % version)), f,
                  indent=4)
        f.write("\n")


if __name__ == "__main__":
    main()
