#!/usr/bin/python3
"""Builds the MSI of the Windows program and checks it under Wine.

    msi_test.py --exe vantrel.exe --icon icon.ico --build-msi build_msi.sh
                --wine-run wine-run.sh --version 0.1.0 --scratch S

In a throwaway prefix: a silent install puts the program into Program Files,
a Start-menu shortcut "Kestrova" with the icon, and an uninstall entry
"Vantrel" with the version and the publisher; a newer build of the same
definition replaces it (one entry, the new version) and an older one is
refused; a silent uninstall leaves the prefix's files and the registry under
HKLM\\Software and HKCU\\Software as they were before the install. Before any
of that: every DLL the program imports is either part of Windows or
installed beside it by the package.

Exit status: 0 passed, 1 failed, 77 skipped (wixl or Wine missing).
"""

import argparse
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

UNINSTALL = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Windows Installer's own bookkeeping trees, which exist on any Windows. Wine
# creates their empty container keys at the first install and keeps them.
INSTALLER_TREES = (r"HKEY_LOCAL_MACHINE\Software\Classes\Installer",
                   r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Installer")
ROOTS = (r"HKLM\Software", r"HKCU\Software")
# Its package cache, likewise; what goes into it must go again.
INSTALLER_FOLDER = "windows/Installer"


# DLLs in System32 of every 64-bit Windows 10 and later, which a program may
# import without shipping them; the api-ms-win-* and ext-ms-win-* API sets
# are Windows' too. Not among them: the C++ runtime (vcruntime140.dll,
# msvcp140.dll) and WebView2Loader.dll.
SYSTEM_DLLS = frozenset("""
    advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll dbghelp.dll
    dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll kernelbase.dll msvcrt.dll
    ntdll.dll ole32.dll oleaut32.dll propsys.dll psapi.dll rpcrt4.dll secur32.dll setupapi.dll
    shcore.dll shell32.dll shlwapi.dll ucrtbase.dll user32.dll userenv.dll uxtheme.dll
    version.dll winhttp.dll wininet.dll winmm.dll wintrust.dll ws2_32.dll
""".split())
API_SET_PREFIXES = ("api-ms-win-", "ext-ms-win-")


class Failure(Exception):
    pass


def imported_dlls(exe):
    """The DLL names a program's import tables name, lower-cased."""
    import pefile  # Debian's python3-pefile
    image = pefile.PE(str(exe), fast_load=True)
    image.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
    entries = (getattr(image, "DIRECTORY_ENTRY_IMPORT", [])
               + getattr(image, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    return {entry.dll.decode("ascii", "replace").lower() for entry in entries}


def packaged_files(wxs):
    """The names of the files a WiX definition installs, lower-cased."""
    names = set()
    for element in ElementTree.parse(str(wxs)).iter():
        if element.tag.rsplit("}", 1)[-1] == "File":
            name = element.get("Name") or Path(element.get("Source", "")).name
            names.add(name.lower())
    return names


def unshipped_dlls(imports, packaged):
    """The imported DLLs that neither Windows nor the package provides."""
    return sorted(dll for dll in imports if dll not in SYSTEM_DLLS and dll not in packaged
                  and not dll.startswith(API_SET_PREFIXES))


def check(condition, what):
    if not condition:
        raise Failure(what)


class Prefix:
    def __init__(self, wine_run, path):
        self.wine_run, self.path = wine_run, path
        shutil.rmtree(path, ignore_errors=True)
        check(self.wine("wineboot", "--init").returncode == 0, "wineboot --init failed")

    def wine(self, *arguments):
        try:
            return subprocess.run([str(self.wine_run), str(self.path), *arguments],
                                  capture_output=True, timeout=240)
        except subprocess.TimeoutExpired:
            raise Failure("wine %s did not end within 240 s" % " ".join(arguments))

    def msiexec(self, *arguments):
        return self.wine("msiexec", *arguments).returncode

    def files(self, folders=False):
        drive = self.path / "drive_c"
        return {str(p.relative_to(drive)): p for p in drive.rglob("*") if folders or p.is_file()}

    def registry(self, roots=ROOTS):
        """{key: {value name: data}} under the roots."""
        keys = {}
        for root in roots:
            out = self.path / "export.reg"
            result = self.wine("reg", "export", root, "Z:" + str(out).replace("/", "\\"), "/y")
            check(result.returncode == 0, "reg export %s failed" % root)
            keys.update(parse_reg(out.read_bytes().decode("utf-16")))
            out.unlink()
        return keys


def parse_reg(text):
    keys, key = {}, None
    text = re.sub(r"\\\r?\n\s*", "", text)  # hex data continued on the next lines
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            keys.setdefault(key, {})
        elif key and line.startswith("@="):
            keys[key]["@"] = line[2:]
        elif key and line.startswith('"'):
            match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)', line)
            if match:
                keys[key][match.group(1)] = match.group(2)
    return keys


def link_text(link):
    """The strings of a shortcut file, which holds both ANSI and UTF-16 ones."""
    return "\n".join([link.decode("latin-1"), link.decode("utf-16-le", "replace"),
                      link[1:].decode("utf-16-le", "replace")])


def uninstall_entries(registry):
    """{product code: values} of the entries named "Vantrel"."""
    return {key.rsplit("\\", 1)[1]: values for key, values in registry.items()
            if key.lower().startswith(UNINSTALL.lower() + "\\")
            and values.get("DisplayName") == '"Vantrel"'}


def check_installed(prefix, exe, icon, version):
    files = prefix.files()
    program = files.get("Program Files/Vantrel/vantrel.exe")
    check(program is not None, "no Program Files/Vantrel/vantrel.exe")
    check(program.read_bytes() == exe.read_bytes(), "the installed vantrel.exe is not the built one")
    # Wine puts the shortcuts of an all-users install into the user's Start menu.
    shortcuts = [p for name, p in files.items()
                 if re.fullmatch(r"(users/[^/]+/AppData/Roaming|ProgramData)/Microsoft/Windows/"
                                 r"Start Menu/Programs/Kestrova\.lnk", name)]
    check(len(shortcuts) == 1, "Start-menu shortcuts Kestrova.lnk: %d" % len(shortcuts))
    link = link_text(shortcuts[0].read_bytes())
    check("C:\\Program Files\\Vantrel\\vantrel.exe" in link,
          "the shortcut does not start C:\\Program Files\\Vantrel\\vantrel.exe")
    match = re.search(r"C:\\windows\\Installer\\([^\\\x00]+)\\([^\\\x00]+\.ico)", link)
    check(match is not None, "the shortcut names no icon")
    cached = files.get("windows/Installer/%s/%s" % match.groups())
    check(cached is not None and cached.read_bytes() == icon.read_bytes(),
          "the shortcut's icon is not icons/icon.ico")
    entries = uninstall_entries(prefix.registry([UNINSTALL.replace("HKEY_LOCAL_MACHINE", "HKLM")]))
    check(len(entries) == 1, "uninstall entries named Vantrel: %d" % len(entries))
    values = next(iter(entries.values()))
    for name, wanted in [("DisplayVersion", version), ("Publisher", "mirovane")]:
        check(values.get(name) == '"%s"' % wanted,
              "uninstall entry %s is %s, not %s" % (name, values.get(name), wanted))
    return files


def leftovers(before, after):
    """What the uninstall left of the registry that was not there before."""
    left = []
    for key, values in after.items():
        if key not in before:
            if values or not key.startswith(INSTALLER_TREES):
                left.append(key)
            continue
        left += ["%s: %s=%s" % (key, name, data) for name, data in values.items()
                 if before[key].get(name) != data]
    return left


def main():
    parser = argparse.ArgumentParser()
    for option in ("--exe", "--icon", "--build-msi", "--wine-run", "--scratch"):
        parser.add_argument(option, type=Path, required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    if shutil.which("wixl") is None or not args.wine_run.exists():
        print("skipped: wixl or Wine missing (scripts/setup.sh package win64)")
        return 77
    major, minor, patch = (int(n) for n in args.version.split("."))
    newer = "%d.%d.%d" % (major, minor, patch + 1)
    try:
        missing = unshipped_dlls(imported_dlls(args.exe),
                                 packaged_files(args.build_msi.parent / "vantrel.wxs"))
        check(not missing, "the program imports DLLs that neither Windows nor the package has: "
              + ", ".join(missing))
        args.scratch.mkdir(parents=True, exist_ok=True)
        msi = {}
        for version in (args.version, newer):
            msi[version] = args.scratch / ("vantrel-%s-x64.msi" % version)
            result = subprocess.run([str(args.build_msi), str(msi[version]), str(args.exe),
                                     str(args.icon), version], capture_output=True, text=True)
            check(result.returncode == 0, "build_msi.sh failed:\n" + result.stderr)

        prefix = Prefix(args.wine_run, args.scratch / "prefix")
        files_before, registry_before = prefix.files(folders=True), prefix.registry()

        check(prefix.msiexec("/i", str(msi[args.version]), "/qn") == 0, "msiexec /i failed")
        installed = check_installed(prefix, args.exe, args.icon, args.version)

        check(prefix.msiexec("/i", str(msi[newer]), "/qn") == 0, "msiexec /i of %s failed" % newer)
        upgraded = check_installed(prefix, args.exe, args.icon, newer)
        # The same files, but for the cached package and icon, which are new.
        outside_cache = lambda names: {n for n in names if not n.startswith("windows/Installer/")}
        check(outside_cache(upgraded) == outside_cache(installed),
              "the upgrade changed the installed files: %s"
              % sorted(outside_cache(upgraded) ^ outside_cache(installed)))
        check(prefix.msiexec("/i", str(msi[args.version]), "/qn") != 0,
              "an older package installed over a newer one")
        check_installed(prefix, args.exe, args.icon, newer)

        check(prefix.msiexec("/x", str(msi[newer]), "/qn") == 0, "msiexec /x failed")
        changed = (set(prefix.files(folders=True)) ^ set(files_before)) - {INSTALLER_FOLDER}
        check(not changed, "the uninstall left or removed files or folders: %s" % sorted(changed))
        left = leftovers(registry_before, prefix.registry())
        check(not left, "the uninstall left registry entries:\n  " + "\n  ".join(left[:20]))
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed: the MSI installs, upgrades, refuses a downgrade and uninstalls completely")
    return 0


if __name__ == "__main__":
    sys.exit(main())
