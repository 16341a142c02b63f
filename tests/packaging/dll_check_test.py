#!/usr/bin/python3
"""Which imported DLLs the MSI test finds missing from Windows and the package."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from msi_test import packaged_files, unshipped_dlls  # noqa: E402

WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Product><Directory>
  <Component><File Id="a" Name="vantrel.exe" Source="$(var.ProgramFile)"/></Component>
  <Component><File Id="b" Source="bin/WebView2Loader.dll"/></Component>
</Directory></Product></Wix>
"""


class UnshippedDlls(unittest.TestCase):
    def test_table(self):
        packaged = {"vantrel.exe"}
        cases = [
            ({"kernel32.dll", "user32.dll", "msvcrt.dll"}, []),
            ({"api-ms-win-crt-runtime-l1-1-0.dll", "ext-ms-win-ntuser-window-l1-1-0.dll"}, []),
            ({"kernel32.dll", "webview2loader.dll"}, ["webview2loader.dll"]),
            ({"vcruntime140.dll", "msvcp140.dll", "shell32.dll"}, ["msvcp140.dll", "vcruntime140.dll"]),
            ({"libstdc++-6.dll", "libwinpthread-1.dll"}, ["libstdc++-6.dll", "libwinpthread-1.dll"]),
        ]
        for imports, missing in cases:
            with self.subTest(imports=sorted(imports)):
                self.assertEqual(unshipped_dlls(imports, packaged), missing)

    def test_a_dll_the_package_installs_is_shipped(self):
        with tempfile.TemporaryDirectory() as folder:
            wxs = Path(folder) / "package.wxs"
            wxs.write_text(WXS)
            packaged = packaged_files(wxs)
        self.assertEqual(packaged, {"vantrel.exe", "webview2loader.dll"})
        self.assertEqual(unshipped_dlls({"webview2loader.dll", "kernel32.dll"}, packaged), [])


if __name__ == "__main__":
    unittest.main()
