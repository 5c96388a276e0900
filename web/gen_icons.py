#!/usr/bin/python3
"""The web page's icons: a dark screen in an amber phosphor with a bar of
jianpu on it (1 with a high-octave dot, 2 3 underlined as eighths), drawn
with the machine's own 8x16 font (data/font8x16.bin). Written as PNG with the
standard library only.

usage: gen_icons.py FONT8X16 OUT_DIR   (writes icon-192.png, icon-512.png,
                                        icon-maskable-512.png)
"""
import struct
import sys
import zlib

BACK = (0x11, 0x11, 0x11)
FRAME = (0x3A, 0x3A, 0x3A)
SCREEN = (0x05, 0x05, 0x05)
INK = (0xFF, 0xB0, 0x00)


def png(path, size, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def icon(font, size, safe):
    """safe: the share of the square the drawing keeps to (maskable icons
    keep to the middle 80 %)."""
    img = [[BACK] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0)), min(size, int(y1))):
            row = img[y]
            for x in range(max(0, int(x0)), min(size, int(x1))):
                row[x] = colour

    m = size * (1 - safe) / 2
    inner = size - 2 * m
    # The monitor: a frame, the screen inside it.
    rect(m + inner * 0.04, m + inner * 0.12, m + inner * 0.96, m + inner * 0.84, FRAME)
    rect(m + inner * 0.09, m + inner * 0.17, m + inner * 0.91, m + inner * 0.79, SCREEN)
    # The digits, each glyph's dot a square of `dot` pixels.
    dot = inner * 0.75 / (3 * 8 + 2 * 3)
    gx = m + inner * 0.125
    gy = m + inner * 0.48 - 8 * dot
    for i, ch in enumerate("123"):
        glyph = font[16 * ord(ch): 16 * ord(ch) + 16]
        x0 = gx + i * 11 * dot
        for r in range(16):
            for c in range(8):
                if glyph[r] & (0x80 >> c):
                    rect(x0 + c * dot, gy + r * dot, x0 + (c + 1) * dot + 0.5, gy + (r + 1) * dot + 0.5, INK)
    # The high-octave dot over the 1; the eighths' line under 2 and 3.
    rect(gx + 3 * dot, gy - 1.5 * dot, gx + 5.5 * dot, gy + 1 * dot, INK)
    rect(gx + 11 * dot, gy + 16.5 * dot, gx + 30 * dot, gy + 18.5 * dot, INK)
    return img


def main():
    font_file, out = sys.argv[1], sys.argv[2]
    font = open(font_file, "rb").read()
    if len(font) != 4096:
        sys.exit(f"{font_file}: not the 8x16 font (4096 bytes)")
    png(f"{out}/icon-192.png", 192, icon(font, 192, 1.0))
    png(f"{out}/icon-512.png", 512, icon(font, 512, 1.0))
    png(f"{out}/icon-maskable-512.png", 512, icon(font, 512, 0.8))


if __name__ == "__main__":
    main()
