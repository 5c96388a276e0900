"""Shared helpers for the data generators: font sources and bit packing."""

import gzip
import os
import struct

UNIFONT_HEX = "/usr/share/unifont/unifont.hex"
VGA14_PSF = "/usr/share/consolefonts/Uni2-VGA14.psf.gz"
UKAI_TTC = "/usr/share/fonts/truetype/arphic/ukai.ttc"
UKAI_CN_INDEX = 0  # "AR PL UKai CN" inside the collection
SYMBOLA_TTF = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
PREVIEW_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "preview")


def data_path(name):
    return os.path.normpath(os.path.join(DATA_DIR, name))


def preview_path(name):
    os.makedirs(PREVIEW_DIR, exist_ok=True)
    return os.path.normpath(os.path.join(PREVIEW_DIR, name))


def write_file(name, payload):
    path = data_path(name)
    with open(path, "wb") as f:
        f.write(payload)
    print(f"  wrote {os.path.relpath(path)} ({len(payload)} bytes)")


def load_unifont():
    """Map code point -> (width, rows) where rows are ints, 16 of them.

    Unifont lines are 'XXXX:hex'; 32 hex digits make an 8x16 glyph,
    64 digits a 16x16 glyph (two bytes per row, left byte first).
    """
    glyphs = {}
    with open(UNIFONT_HEX, "r", encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            cp_txt, bits = line.split(":")
            cp = int(cp_txt, 16)
            if len(bits) == 32:
                rows = [int(bits[2 * i:2 * i + 2], 16) for i in range(16)]
                glyphs[cp] = (8, rows)
            elif len(bits) == 64:
                rows = [int(bits[4 * i:4 * i + 4], 16) for i in range(16)]
                glyphs[cp] = (16, rows)
    return glyphs


def load_psf(path):
    """Parse a PSF1 or PSF2 console font.

    Returns (height, glyph list of row-byte lists, dict code point -> glyph index).
    Only 8-pixel-wide fonts are supported (one byte per row).
    """
    raw = gzip.open(path, "rb").read() if path.endswith(".gz") else open(path, "rb").read()
    if raw[:2] == b"\x36\x04":
        mode, height = raw[2], raw[3]
        count = 512 if mode & 0x01 else 256
        has_table = bool(mode & 0x06)
        width, row_bytes = 8, 1
        off = 4
        glyph_size = height
        glyphs = [list(raw[off + i * glyph_size: off + (i + 1) * glyph_size]) for i in range(count)]
        pos = off + count * glyph_size
        umap = {}
        if has_table:
            for g in range(count):
                in_seq = False
                while True:
                    (u,) = struct.unpack_from("<H", raw, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:
                        in_seq = True  # combining sequences follow; not used
                        continue
                    if not in_seq:
                        umap.setdefault(u, g)
        return height, glyphs, umap
    if raw[:4] == b"\x72\xb5\x4a\x86":
        (_, _, hdr, flags, count, gsize, height, width) = struct.unpack_from("<8I", raw, 0)
        if width > 8:
            raise ValueError("only 8-wide PSF2 fonts handled")
        glyphs = [list(raw[hdr + i * gsize: hdr + (i + 1) * gsize]) for i in range(count)]
        pos = hdr + count * gsize
        umap = {}
        if flags & 1:
            for g in range(count):
                # UTF-8 strings, 0xFE starts a sequence, 0xFF ends the glyph's entry
                end = raw.index(b"\xff", pos)
                entry = raw[pos:end]
                pos = end + 1
                single = entry.split(b"\xfe")[0]
                for ch in single.decode("utf-8"):
                    umap.setdefault(ord(ch), g)
        return height, glyphs, umap
    raise ValueError("not a PSF font: " + path)


def gb2312_char(zone, pos):
    """Unicode character of GB2312 zone/position (1..94), or None."""
    try:
        return bytes([0xA0 + zone, 0xA0 + pos]).decode("gb2312")
    except UnicodeDecodeError:
        return None
