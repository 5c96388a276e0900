"""Build the dot-matrix hanzi libraries from AR PL UKai CN (calligraphic).

zk40.dat  five 180-byte records, the title characters of TITLE in order.
          A record is 36 columns x 40 rows: bytes 0..71 hold, column by
          column, 2 bytes for rows 0..15; bytes 72..179 hold, column by
          column, 3 bytes for rows 16..39; the MSB of a byte is its topmost
          dot, a set bit is ink.
zk40.ind  the five character codes (zone*100 + position), 16-bit
          little-endian, in the same order.
zk24.dat  full 24-dot library: record 94*zone + position - 1 (94 empty
          records precede zone 1), 72 bytes = 24 columns x 3 bytes (rows
          0..23, MSB topmost).  Zones 1..87, so 94*88 records.  Codes
          without a character, or whose character the font lacks, are blank.

Glyphs are rendered in grey at several times the target size without
hinting, averaged down to the dot grid and thresholded.
"""

import struct

import freetype
from PIL import Image

from common import UKAI_CN_INDEX, UKAI_TTC, gb2312_char, preview_path, write_file

TITLE = "简谱编辑器"

ZK24_ZONES = 87
ZK24_SS = 4            # supersampling factor for the 24-dot library
ZK24_THRESHOLD = 100   # grey level (0..255) counted as ink after averaging
# Em square rows: UKai's ideographs span about -120..904 font units of 1024,
# so the baseline sits 904/1024 of the cell height below the top.
EM_TOP_UNITS = 904

ZK40_W, ZK40_H = 36, 40
ZK40_SS = 8
ZK40_THRESHOLD = 90


def load_face():
    return freetype.Face(UKAI_TTC, UKAI_CN_INDEX)


def grey_glyph(face, ch):
    """Render ch unhinted in grey; return (PIL image, left, top, advance) or None."""
    if face.get_char_index(ord(ch)) == 0:
        return None
    face.load_char(ch, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    g = face.glyph
    bm = g.bitmap
    adv = g.advance.x / 64.0
    if bm.width == 0 or bm.rows == 0:
        return Image.new("L", (1, 1), 0), 0, 0, adv
    # pitch can exceed width; copy row by row
    buf = bytes(bm.buffer)
    rows = [buf[r * bm.pitch: r * bm.pitch + bm.width] for r in range(bm.rows)]
    img = Image.frombytes("L", (bm.width, bm.rows), b"".join(rows))
    return img, g.bitmap_left, g.bitmap_top, adv


def to_dots(canvas, w, h, threshold):
    small = canvas.resize((w, h), Image.BOX)
    px = small.load()
    return [[px[x, y] >= threshold for x in range(w)] for y in range(h)]


def render_cell24(face, ch):
    size = 24 * ZK24_SS
    got = grey_glyph(face, ch)
    if got is None:
        return None
    img, left, top, adv = got
    canvas = Image.new("L", (size, size), 0)
    pen_x = round((size - adv) / 2)          # centres half-width glyphs
    baseline = round(size * EM_TOP_UNITS / 1024)
    canvas.paste(img, (pen_x + left, baseline - top))
    return to_dots(canvas, 24, 24, ZK24_THRESHOLD)


def pack_columns(dots, col_range, row_start, nrows):
    """Column-major bytes: for each column, the rows packed MSB-topmost."""
    out = bytearray()
    for c in col_range:
        for r0 in range(row_start, row_start + nrows, 8):
            b = 0
            for i in range(8):
                if dots[r0 + i][c]:
                    b |= 0x80 >> i
            out.append(b)
    return out


def build_zk24(face):
    out = bytearray(94 * (ZK24_ZONES + 1) * 72)
    lacking = []
    for zone in range(1, ZK24_ZONES + 1):
        for pos in range(1, 95):
            ch = gb2312_char(zone, pos)
            if ch is None:
                continue
            dots = render_cell24(face, ch)
            if dots is None:
                lacking.append(f"{0xA0 + zone:02X}{0xA0 + pos:02X}")
                continue
            rec = 72 * (94 * zone + pos - 1)
            out[rec:rec + 72] = pack_columns(dots, range(24), 0, 24)
    print("  zk24: codes the font lacks (left blank): " + (" ".join(lacking) or "none"))
    return bytes(out)


def title_codes():
    codes = []
    for ch in TITLE:
        b = ch.encode("gb2312")
        codes.append((b[0] - 0xA0) * 100 + (b[1] - 0xA0))
    return codes


def build_zk40(face):
    # One common scale for the five characters, each centred on its ink box.
    face.set_pixel_sizes(0, 40 * ZK40_SS)
    glyphs = [grey_glyph(face, ch) for ch in TITLE]
    max_w = max(g[0].width for g in glyphs)
    max_h = max(g[0].height for g in glyphs)
    scale = min((ZK40_W - 1) * ZK40_SS / max_w, (ZK40_H - 1) * ZK40_SS / max_h)
    records = bytearray()
    cells = []
    for img, _, _, _ in glyphs:
        w, h = round(img.width * scale), round(img.height * scale)
        img = img.resize((w, h), Image.LANCZOS)
        canvas = Image.new("L", (ZK40_W * ZK40_SS, ZK40_H * ZK40_SS), 0)
        canvas.paste(img, ((canvas.width - w) // 2, (canvas.height - h) // 2))
        dots = to_dots(canvas, ZK40_W, ZK40_H, ZK40_THRESHOLD)
        rec = pack_columns(dots, range(ZK40_W), 0, 16) + pack_columns(dots, range(ZK40_W), 16, 24)
        assert len(rec) == 180
        records += rec
        cells.append(dots)
    codes = title_codes()
    index = b"".join(struct.pack("<H", c) for c in codes)
    print("  zk40: " + ", ".join(f"{ch}={c}" for ch, c in zip(TITLE, codes)))
    return bytes(records), index, cells


def unpack40(rec):
    dots = [[False] * ZK40_W for _ in range(ZK40_H)]
    for c in range(ZK40_W):
        for r in range(ZK40_H):
            if r < 16:
                byte, bit = rec[2 * c + r // 8], 7 - r % 8
            else:
                byte, bit = rec[72 + 3 * c + (r - 16) // 8], 7 - (r - 16) % 8
            dots[r][c] = bool(byte >> bit & 1)
    return dots


def preview40(records):
    img = Image.new("1", (5 * (ZK40_W + 4) + 4, ZK40_H + 8), 1)
    px = img.load()
    for k in range(5):
        dots = unpack40(records[180 * k:180 * k + 180])  # read back the stored layout
        for r in range(ZK40_H):
            for c in range(ZK40_W):
                if dots[r][c]:
                    px[4 + k * (ZK40_W + 4) + c, 4 + r] = 0
    img.resize((img.width * 4, img.height * 4), Image.NEAREST).save(preview_path("zk40.png"))


def preview24(lib):
    # First 40 positions of zones 1, 3, 16, 17 and 87, read back from the records.
    zones = (1, 3, 16, 17, 87)
    img = Image.new("1", (40 * 25 + 1, len(zones) * 25 + 1), 1)
    px = img.load()
    for line, zone in enumerate(zones):
        for pos in range(1, 41):
            rec = 72 * (94 * zone + pos - 1)
            for c in range(24):
                for r in range(24):
                    if lib[rec + 3 * c + r // 8] & (0x80 >> (r % 8)):
                        px[1 + (pos - 1) * 25 + c, 1 + line * 25 + r] = 0
    img.resize((img.width * 2, img.height * 2), Image.NEAREST).save(preview_path("zk24.png"))


def main():
    face = load_face()
    records, index, _ = build_zk40(face)
    write_file("zk40.dat", records)
    write_file("zk40.ind", index)
    preview40(records)
    face.set_pixel_sizes(0, 24 * ZK24_SS)
    lib = build_zk24(face)
    write_file("zk24.dat", lib)
    preview24(lib)


if __name__ == "__main__":
    main()
