#!/usr/bin/env python3
"""Builds the per-user Windows installer from the portable zip's folder, reproducibly.

    make_msi.py OUT.msi FOLDER VERSION SOURCE_DATE_EPOCH ICON MANUFACTURER

It installs FOLDER's files into %LOCALAPPDATA%\\Programs\\RAVAVU without administrator rights,
adds a Start-menu shortcut to ravavu.exe that starts in that folder (the program finds its cue
sounds relative to its working directory) and an Apps & Features entry with name, version,
publisher and icon. The upgrade code is fixed, the product code follows the version, so a newer
version replaces an older one.

wixl writes a random package code and the time of the build into the summary information. So it
runs at SOURCE_DATE_EPOCH (under faketime), msibuild sets a placeholder package code, and then one
derived from the package's bytes with that placeholder: the same sources give the same file,
and different packages still get different codes, as Windows Installer requires.
"""
import hashlib
import shutil
import os
import subprocess
import sys
import tempfile
import time
import uuid
from xml.sax.saxutils import quoteattr

# Ours: never change them once released (the upgrade code ties every version together).
NAMESPACE = uuid.UUID("5b7f3c1e-8a43-4d0e-9a77-2f6c1d0e4b21")
UPGRADE_CODE = "{8E2B1F0C-54A9-4C67-9B3D-7A1E6F20C4D5}"
PLACEHOLDER_PACKAGE_CODE = "{5B7F3C1E-0000-4000-8000-000000000001}"
PRODUCT = "RAVAVU"
PROGRAM = "ravavu.exe"


def guid(name):
    return "{%s}" % str(uuid.uuid5(NAMESPACE, name)).upper()


def ident(prefix, relpath):
    return prefix + "_" + hashlib.sha1(relpath.encode()).hexdigest()[:16]


def wxs(folder, version, manufacturer):
    """The installer's source; paths in it are relative to FOLDER's parent, where wixl runs."""
    top = os.path.basename(folder)
    lines = []

    def directory(rel, indent):
        files, subdirs = [], []
        for name in sorted(os.listdir(os.path.join(folder, rel))):
            sub = (rel + "/" + name) if rel else name
            (subdirs if os.path.isdir(os.path.join(folder, sub)) else files).append((name, sub))
        for index, (name, key) in enumerate(files):
            lines.append("%s<Component Id=%s Guid=%s>" % (indent, quoteattr(ident("cmp", key)),
                                                           quoteattr(guid("component:" + key))))
            lines.append("%s  <File Id=%s Source=%s KeyPath=\"yes\"/>" % (
                indent, quoteattr(ident("file", key)), quoteattr(top + "/" + key)))
            if index == 0 and rel:
                # Folders in the user's profile are removed on uninstall only when told to.
                lines.append("%s  <RemoveFolder Id=%s On=\"uninstall\"/>" % (indent, quoteattr(ident("rm", key))))
            lines.append("%s</Component>" % indent)
        for name, key in subdirs:
            lines.append("%s<Directory Id=%s Name=%s>" % (indent, quoteattr(ident("dir", key)), quoteattr(name)))
            directory(key, indent + "  ")
            lines.append("%s</Directory>" % indent)

    directory("", "            ")
    refs = ["      <ComponentRef Id=%s/>" % quoteattr(ident("cmp", k)) for k in sorted(_files(folder))]
    return """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product}" Name="{name}" Language="1033" Version="{version}"
           Manufacturer={manufacturer} UpgradeCode="{upgrade}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"
             Description="{name} {version}" Manufacturer={manufacturer}/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of {name} is already installed."/>
    <Media Id="1" Cabinet="ravavu.cab" EmbedCab="yes"/>
    <Icon Id="ravavu.ico" SourceFile="ravavu.ico"/>
    <Property Id="ARPPRODUCTICON" Value="ravavu.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramMenuFolder"/>
      <Directory Id="LocalAppDataFolder">
        <Directory Id="UserProgramsFolder" Name="Programs">
          <Component Id="UserPrograms" Guid="{user_programs}">
            <RegistryValue Root="HKCU" Key="Software\\Ravko\\{name}" Name="Installed" Type="integer"
                           Value="1" KeyPath="yes"/>
            <RemoveFolder Id="rm_UserProgramsFolder" On="uninstall"/>
          </Component>
          <Directory Id="INSTALLDIR" Name="{name}">
            <Component Id="InstallFolder" Guid="{install_folder}">
              <RegistryValue Root="HKCU" Key="Software\\Ravko\\{name}" Name="InstallDir" Type="string"
                             Value="[INSTALLDIR]" KeyPath="yes"/>
              <RemoveFolder Id="rm_INSTALLDIR" On="uninstall"/>
              <!-- Not advertised: it starts the program itself, in its own folder. -->
              <Shortcut Id="StartMenuShortcut" Directory="ProgramMenuFolder" Name="{name}"
                        Description="Utility for Ravko USB LED controllers" Target="[INSTALLDIR]{program}"
                        WorkingDirectory="INSTALLDIR" Icon="ravavu.ico"/>
            </Component>
{files}
          </Directory>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1">
{refs}
      <ComponentRef Id="UserPrograms"/>
      <ComponentRef Id="InstallFolder"/>
    </Feature>
  </Product>
</Wix>
""".format(product=guid("product:" + version), name=PRODUCT, version=version,
           manufacturer=quoteattr(manufacturer), upgrade=UPGRADE_CODE,
           program=PROGRAM, files="\n".join(lines),
           user_programs=guid("component:user-programs"), install_folder=guid("component:install-folder"),
           refs="\n".join(refs))


def msi_version(version):
    """VERSION as Windows Installer compares it: major.minor.build, at most 255.255.65535. It
    ignores a fourth field, and a larger number wraps, so an upgrade would go unnoticed."""
    fields = version.split(".")
    if not 2 <= len(fields) <= 3 or not all(f.isdigit() for f in fields):
        raise ValueError("version %r is not major.minor[.build]" % version)
    fields += ["0"] * (3 - len(fields))
    for field, limit in zip(fields, (255, 255, 65535)):
        if int(field) > limit:
            raise ValueError("version %r: %s is above %d" % (version, field, limit))
    return ".".join(str(int(f)) for f in fields)


def _files(folder):
    for root, _, files in os.walk(folder):
        for f in files:
            yield os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/")


def main():
    out, folder, version, epoch, icon, manufacturer = sys.argv[1:7]
    try:
        version = msi_version(version)
    except ValueError as e:
        sys.exit("make_msi.py: %s" % e)
    # Frozen (not running) time: wixl reads the clock more than once.
    frozen = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(int(epoch)))
    env = dict(os.environ, TZ="UTC")
    # The cabinet inside keeps each file's time and attributes: make them the same on every build.
    for path in _files(folder):
        full = os.path.join(folder, path)
        os.chmod(full, 0o644)
        os.utime(full, (int(epoch), int(epoch)))
    with tempfile.TemporaryDirectory() as work:
        # wixl takes sources relative to where it runs only: the folder and icon go beside it.
        folder = os.path.abspath(folder)
        os.symlink(folder, os.path.join(work, os.path.basename(folder)))
        shutil.copyfile(icon, os.path.join(work, "ravavu.ico"))
        with open(os.path.join(work, "ravavu.wxs"), "w") as f:
            f.write(wxs(folder, version, manufacturer))
        subprocess.run(["faketime", "-f", frozen, "wixl", "-a", "x64", "-o", "ravavu.msi", "ravavu.wxs"],
                       cwd=work, env=env, check=True)
        built = os.path.join(work, "ravavu.msi")

        def set_summary(package_code):
            subprocess.run(["faketime", "-f", frozen, "msibuild", built, "-s", "%s %s" % (PRODUCT, version),
                            manufacturer, "x64;1033", package_code], env=env, check=True)

        # wixl ignores a given package code and writes a random one: a fixed one first, so the
        # bytes the real code is derived from are the same on every build.
        set_summary(PLACEHOLDER_PACKAGE_CODE)
        with open(built, "rb") as f:
            set_summary(guid("package:" + hashlib.sha256(f.read()).hexdigest()))
        shutil.move(built, out)


if __name__ == "__main__":
    main()
