#!/usr/bin/python3
"""Makes the program's icons from one 16 x 16 RGBA PNG, src/resources/icon.png.

    make_icons.py          writes, next to icon.png, icon.ico (the executable's
                           icon: the PNG itself, as a single-image icon file)
                           and window_icon.cpp (the window's icon: the PNG's
                           1,024 RGBA bytes); and the installers' icons in
                           icons/: 32x32.png, 128x128.png, 128x128@2x.png
                           (256 x 256), icon.icns and icon.ico (16, 32, 48
                           and 256 pixels)
    make_icons.py --check  exits 1 when any of these does not match the PNG
    make_icons.py --draw   draws icon.png anew from the pixel art below

The larger images repeat every source pixel in a square block, so the pixel
art stays sharp and the files depend on icon.png alone.

Standard library only, so that it runs on any Python 3.
"""

import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "src" / "resources"
ICONS = ROOT / "icons"
SIZE = 16

# A white V on a rounded teal square; "." is transparent.
ART = [
    "..tttttttttttt..",
    ".tttttttttttttt.",
    "tttttttttttttttt",
    "ttwwttttttttwwtt",
    "ttwwttttttttwwtt",
    "tttwwttttttwwttt",
    "tttwwttttttwwttt",
    "ttttwwttttwwtttt",
    "ttttwwttttwwtttt",
    "tttttwwttwwttttt",
    "tttttwwttwwttttt",
    "ttttttwwwwtttttt",
    "tttttttwwttttttt",
    "tttttttttttttttt",
    ".tttttttttttttt.",
    "..tttttttttttt..",
]
COLOURS = {".": (0, 0, 0, 0), "t": (0x1F, 0x6F, 0x78, 0xFF), "w": (0xFF, 0xFF, 0xFF, 0xFF)}

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rgba, size=SIZE):
    rows = b"".join(b"\x00" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """The RGBA bytes of a 16 x 16, 8-bit RGBA, non-interlaced PNG."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    offset, header, compressed = len(PNG_SIGNATURE), None, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != struct.unpack(
                ">I", data[offset + 8 + length:offset + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode("ascii", "replace"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        offset += 12 + length
    if header != (SIZE, SIZE, 8, 6, 0, 0, 0):
        raise ValueError("icon.png must be 16 x 16, 8-bit RGBA, not interlaced")
    raw, stride, out = zlib.decompress(compressed), SIZE * 4, bytearray()
    for y in range(SIZE):
        kind, line = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        previous = out[(y - 1) * stride:y * stride] if y else bytes(stride)
        row = bytearray(stride)
        for x in range(stride):
            a = row[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            row[x] = (line[x] + predictor) & 0xFF
        out += row
    return bytes(out)


def scale(rgba, factor):
    """The image `factor` times as wide and high, each pixel a square block."""
    out = bytearray()
    for y in range(SIZE):
        row = b"".join(rgba[(y * SIZE + x) * 4:(y * SIZE + x + 1) * 4] * factor
                       for x in range(SIZE))
        out += row * factor
    return bytes(out)


def make_ico(images):
    """An icon file of (size, png) images, each stored as PNG."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset, entries = 6 + 16 * len(images), b""
    for size, png in images:
        # A size of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return directory + entries + b"".join(png for _, png in images)


def make_icns(elements):
    """An Apple icon file of (type, png) elements."""
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def installer_icons(png, rgba):
    sized = {SIZE: png}
    for size in (32, 48, 128, 256):
        sized[size] = encode_png(scale(rgba, size // SIZE), size)
    return {
        ICONS / "32x32.png": sized[32],
        ICONS / "128x128.png": sized[128],
        ICONS / "128x128@2x.png": sized[256],
        # 16 and 32 pixels, 32 as the 16@2x too, 128, 256, and 256 as 128@2x.
        ICONS / "icon.icns": make_icns([(b"icp4", sized[16]), (b"icp5", sized[32]),
                                        (b"ic11", sized[32]), (b"ic07", sized[128]),
                                        (b"ic08", sized[256]), (b"ic13", sized[256])]),
        ICONS / "icon.ico": make_ico([(size, sized[size]) for size in (16, 32, 48, 256)]),
    }


def make_cpp(rgba):
    lines = []
    for row in range(0, len(rgba), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in rgba[row:row + 16]) + ",")
    return ("// Made by tools/make_icons.py from icon.png; do not edit.\n"
            "#include \"resources/window_icon.hpp\"\n\n"
            "#include <array>\n\n"
            "namespace vantrel {\n"
            "namespace {\n\n"
            "constexpr std::array<std::uint8_t, WINDOW_ICON_BYTES> PIXELS = {\n" +
            "\n".join(lines) + "\n"
            "};\n\n"
            "}  // namespace\n\n"
            "std::span<const std::uint8_t, WINDOW_ICON_BYTES> window_icon_rgba() {\n"
            "    return PIXELS;\n"
            "}\n\n"
            "}  // namespace vantrel\n")


def main(arguments):
    png_path = RESOURCES / "icon.png"
    if "--draw" in arguments:
        rgba = b"".join(bytes(COLOURS[c]) for line in ART for c in line)
        png_path.write_bytes(encode_png(rgba))
    png = png_path.read_bytes()
    rgba = decode_png(png)
    wanted = {RESOURCES / "icon.ico": make_ico([(SIZE, png)]),
              RESOURCES / "window_icon.cpp": make_cpp(rgba).encode("ascii"),
              **installer_icons(png, rgba)}
    if "--check" in arguments:
        stale = [str(p.relative_to(ROOT)) for p, content in wanted.items()
                 if not p.exists() or p.read_bytes() != content]
        if stale:
            print("out of date with icon.png: " + ", ".join(stale) +
                  " (run tools/make_icons.py)", file=sys.stderr)
            return 1
        return 0
    ICONS.mkdir(exist_ok=True)
    for path, content in wanted.items():
        path.write_bytes(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
