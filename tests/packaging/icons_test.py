#!/usr/bin/python3
"""Checks the installers' icons against the source image, with ImageMagick as
the oracle: every image in icons/ (the PNGs, each image of icon.ico and of
icon.icns) holds exactly the pixels of src/resources/icon.png scaled up with
the point filter to the size its name or type gives.

    icons_test.py --root REPO

Exit status: 0 passed, 1 failed, 77 skipped (ImageMagick missing).
"""

import argparse
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

PNGS = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}
ICO_SIZES = [16, 32, 48, 256]
# Apple's element types and the pixels each stands for.
ICNS_TYPES = {b"icp4": 16, b"icp5": 32, b"ic11": 32, b"ic07": 128, b"ic08": 256, b"ic13": 256}


def rgba(image, size=None):
    command = ["convert", image]
    if size:
        command += ["-filter", "point", "-resize", "%dx%d" % (size, size)]
    result = subprocess.run(command + ["-depth", "8", "rgba:-"], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise ValueError("convert %s: %s" % (image, result.stderr.decode(errors="replace")))
    return result.stdout


def png_size(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def icns_elements(data):
    if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        raise ValueError("no icns header with the file's length")
    offset, elements = 8, []
    while offset < len(data):
        kind, length = data[offset:offset + 4], struct.unpack(">I", data[offset + 4:offset + 8])[0]
        if length < 8 or offset + length > len(data):
            raise ValueError("element %r runs past the file" % kind)
        elements.append((kind, data[offset + 8:offset + length]))
        offset += length
    return elements


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, required=True)
    args = parser.parse_args()
    if shutil.which("convert") is None:
        print("skipped: ImageMagick's convert is missing")
        return 77
    source, icons = str(args.root / "src/resources/icon.png"), args.root / "icons"
    expected = {size: rgba(source, size) for size in (16, 32, 48, 128, 256)}
    failures = []

    def compare(what, image, size):
        try:
            if rgba(image) != expected[size]:
                failures.append("%s: not icon.png at %d pixels" % (what, size))
        except ValueError as error:
            failures.append("%s: %s" % (what, error))

    for name, size in PNGS.items():
        path = icons / name
        if not path.is_file():
            failures.append("missing icons/" + name)
            continue
        if png_size(path.read_bytes()) != (size, size):
            failures.append("%s is %r pixels, not %d" % (name, png_size(path.read_bytes()), size))
        compare(name, str(path), size)

    ico = icons / "icon.ico"
    frames = subprocess.run(["identify", "-format", "%w\n", str(ico)], capture_output=True,
                            text=True, timeout=60).stdout.split()
    if [int(w) for w in frames] != ICO_SIZES:
        failures.append("icon.ico holds images of %s pixels, not %s" % (frames, ICO_SIZES))
    else:
        for index, size in enumerate(ICO_SIZES):
            compare("icon.ico[%d]" % index, "%s[%d]" % (ico, index), size)

    try:
        elements = icns_elements((icons / "icon.icns").read_bytes())
    except (OSError, ValueError, struct.error) as error:
        failures.append("icon.icns: %s" % error)
        elements = []
    if elements and sorted(kind for kind, _ in elements) != sorted(ICNS_TYPES):
        failures.append("icon.icns holds %s, not %s" % ([k for k, _ in elements], list(ICNS_TYPES)))
    with tempfile.TemporaryDirectory() as scratch:
        for kind, png in elements:
            size = ICNS_TYPES.get(kind)
            if size is None:
                continue
            path = Path(scratch) / (kind.decode() + ".png")
            path.write_bytes(png)
            compare("icon.icns " + kind.decode(), str(path), size)

    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("passed: %d PNGs, %d .ico images and %d .icns images match icon.png"
              % (len(PNGS), len(ICO_SIZES), len(elements)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
