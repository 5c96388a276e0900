"""Build data/font8x16.bin and data/hanzi16.bin from GNU Unifont.

font8x16.bin: 256 glyphs x 16 bytes, glyph g at 16*g, one byte per row
top to bottom, bit 7 leftmost, 1 = ink.  Codes 0x20..0x7E are Unifont's
U+0020..U+007E, every other code is blank.

hanzi16.bin: 94*94 records x 32 bytes; record (zone-1)*94 + (pos-1) is
the GB2312 character 0xA0+zone, 0xA0+pos: 16 rows of two bytes (left
8 pixels, right 8 pixels), bit 7 leftmost.  Unifont glyphs that are only
8 pixels wide are centred in the 16-pixel cell (shifted right by 4).
Codes without a character, or whose character Unifont lacks, are blank.
"""

from common import gb2312_char, load_unifont, preview_path, write_file


def build_font8x16(uni):
    out = bytearray(256 * 16)
    for code in range(0x20, 0x7F):
        width, rows = uni[code]
        assert width == 8, hex(code)
        out[16 * code:16 * code + 16] = bytes(rows)
    return bytes(out)


def build_hanzi16(uni):
    out = bytearray(94 * 94 * 32)
    missing = []
    narrow = 0
    for zone in range(1, 95):
        for pos in range(1, 95):
            ch = gb2312_char(zone, pos)
            if ch is None:
                continue
            glyph = uni.get(ord(ch))
            if glyph is None:
                missing.append(f"{0xA0 + zone:02X}{0xA0 + pos:02X}=U+{ord(ch):04X}")
                continue
            width, rows = glyph
            if width == 8:
                narrow += 1
                rows = [r << 4 for r in rows]  # centre the 8 columns
            rec = 32 * ((zone - 1) * 94 + pos - 1)
            for i, r in enumerate(rows):
                out[rec + 2 * i] = (r >> 8) & 0xFF
                out[rec + 2 * i + 1] = r & 0xFF
    print(f"  hanzi16: {narrow} narrow glyphs centred, {len(missing)} codes without a Unifont glyph"
          + (": " + " ".join(missing) if missing else ""))
    return bytes(out)


def preview(font, hanzi):
    from PIL import Image
    # ASCII sheet (16x6 glyphs) above a sample of GB2312 rows 1, 3, 16
    img = Image.new("1", (16 * 16 * 2, 16 * 6 + 16 * 3 + 8), 1)
    px = img.load()
    for code in range(0x20, 0x80):
        gx, gy = (code % 16) * 16, (code // 16 - 2) * 16
        for r in range(16):
            b = font[16 * code + r]
            for c in range(8):
                if b & (0x80 >> c):
                    px[gx + c, gy + r] = 0
    for line, zone in enumerate((1, 3, 16)):
        for pos in range(1, 33):
            rec = 32 * ((zone - 1) * 94 + pos - 1)
            gx, gy = (pos - 1) * 16, 16 * 6 + 8 + line * 16
            for r in range(16):
                v = hanzi[rec + 2 * r] << 8 | hanzi[rec + 2 * r + 1]
                for c in range(16):
                    if v & (0x8000 >> c):
                        px[gx + c, gy + r] = 0
    img = img.resize((img.width * 2, img.height * 2), Image.NEAREST)
    img.save(preview_path("font16.png"))


def main():
    uni = load_unifont()
    font = build_font8x16(uni)
    hanzi = build_hanzi16(uni)
    write_file("font8x16.bin", font)
    write_file("hanzi16.bin", hanzi)
    preview(font, hanzi)


if __name__ == "__main__":
    main()
