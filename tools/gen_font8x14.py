"""Build data/font8x14.bin, the IBM code page 437 character set in 8x14.

256 glyphs x 14 bytes, glyph g at 14*g, one byte per row top to bottom,
bit 7 leftmost, 1 = ink.  Glyphs come from the console font
Uni2-VGA14.psf.gz through its Unicode table; code points that font does
not carry, or carries as a blank glyph, are drawn here by hand
(HAND_GLYPHS).

Uni2-VGA14 maps the double-line and mixed box characters onto its
single-line glyphs, and the black triangles up and down onto the arrows.
Those codes (DISTINCT_CODES) come from console-setup's FullCyrSlav-VGA14,
which draws them apart in the same VGA style (its horizontal and vertical
strokes meet Uni2-VGA14's single lines), or, where it lacks one, from
FullGreek-VGA14, whose glyphs for those codes have the same geometry.
Two codes of different Unicode values never share a non-blank glyph: the
build refuses such a font.
"""

from common import VGA14_PSF, load_psf, preview_path, write_file

CONSOLE_FONTS = "/usr/share/consolefonts/"
DISTINCT_PSFS = [CONSOLE_FONTS + "FullCyrSlav-VGA14.psf.gz", CONSOLE_FONTS + "FullGreek-VGA14.psf.gz"]
# The black triangles up and down, the double and the mixed box characters.
DISTINCT_CODES = [0x1E, 0x1F] + list(range(0xB5, 0xBF)) + list(range(0xC6, 0xD9))

# Code page 437: code -> Unicode.  0x00 is blank; 0x01..0x1F and 0x7F are
# the PC's graphic symbols for the control codes.
CP437 = [
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
] + list(range(0x20, 0x7F)) + [
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
]
assert len(CP437) == 256

# Hand-drawn 8x14 glyphs, '#' = ink, for code points the console font lacks.
# Each picture is 14 rows of 8 columns.
HAND_GLYPHS = {
    0x25BA: [  # black right-pointing pointer
        "........", "........", "........", "#.......", "###.....",
        "#####...", "#######.", "#####...", "###.....", "#.......",
        "........", "........", "........", "........"],
    0x25C4: [  # black left-pointing pointer
        "........", "........", "........", ".......#", ".....###",
        "...#####", ".#######", "...#####", ".....###", ".......#",
        "........", "........", "........", "........"],
    0x20A7: [  # peseta sign
        "........", "........", "#####...", "##..##..", "##..##..",
        "#####...", "##...#..", "##..###.", "##...#..", "##...#..",
        "##...#.#", "##....#.", "........", "........"],
    0x2310: [  # reversed not sign
        "........", "........", "........", "........", "........",
        "#######.", "##......", "##......", "##......", "##......",
        "........", "........", "........", "........"],
    0x221E: [  # infinity
        "........", "........", "........", "........", "........",
        ".##.##..", "#..#..#.", "#..#..#.", "#..#..#.", ".##.##..",
        "........", "........", "........", "........"],
    0x2229: [  # intersection
        "........", "........", "........", "..###...", ".##.##..",
        "##...##.", "##...##.", "##...##.", "##...##.", "##...##.",
        "##...##.", "........", "........", "........"],
    0x2261: [  # identical to
        "........", "........", "........", "........", "#######.",
        "........", "........", "#######.", "........", "........",
        "#######.", "........", "........", "........"],
    0x207F: [  # superscript latin small n
        "........", "##.##...", ".##.##..", ".##.##..", ".##.##..",
        ".##.##..", "........", "........", "........", "........",
        "........", "........", "........", "........"],
    0x2320: [  # top half integral
        "........", "....###.", "...##.##", "...##.##", "...##...",
        "...##...", "...##...", "...##...", "...##...", "...##...",
        "...##...", "...##...", "...##...", "...##..."],
    0x2321: [  # bottom half integral
        "...##...", "...##...", "...##...", "...##...", "...##...",
        "...##...", "...##...", "...##...", "##.##...", "##.##...",
        ".###....", "........", "........", "........"],
    0x2302: [  # house
        "........", "........", "...#....", "..###...", ".##.##..",
        "##...##.", "##...##.", "##...##.", "#######.", "........",
        "........", "........", "........", "........"],
    0x00B6: [  # pilcrow (the console font's glyph for it is blank)
        "........", "........", ".#######", "####.##.", "####.##.",
        "####.##.", ".###.##.", "...#.##.", "...#.##.", "...#.##.",
        "...#.##.", "...#.##.", "........", "........"],
    0x221F: [  # right angle
        "........", "........", "........", "........", "........",
        "##......", "##......", "##......", "#######.", "........",
        "........", "........", "........", "........"],
}


def rows_from_picture(picture):
    assert len(picture) == 14 and all(len(r) == 8 for r in picture)
    return [sum(0x80 >> i for i, ch in enumerate(r) if ch == "#") for r in picture]


def distinct_glyph(sources, cp):
    """The glyph for cp from the first of the sources that has it, non-blank."""
    for name, (_, glyphs, umap) in sources:
        if cp in umap and any(glyphs[umap[cp]]):
            return name, glyphs[umap[cp]]
    raise SystemExit(f"font8x14: no source draws U+{cp:04X} apart")


def check_distinct(font):
    """Refuse two codes whose Unicode values differ but whose glyphs are the same."""
    seen = {}
    for code, cp in enumerate(CP437):
        rows = bytes(font[14 * code:14 * code + 14])
        if not any(rows):
            continue
        other = seen.setdefault(rows, code)
        if other != code and CP437[other] != cp:
            raise SystemExit(f"font8x14: codes {other:02X} (U+{CP437[other]:04X}) and {code:02X} "
                             f"(U+{cp:04X}) have the same glyph")


def build():
    height, glyphs, umap = load_psf(VGA14_PSF)
    assert height == 14
    sources = []
    for path in DISTINCT_PSFS:
        h, g, u = load_psf(path)
        assert h == 14
        sources.append((path.rsplit("/", 1)[1].split(".")[0], (h, g, u)))
    out = bytearray(256 * 14)
    hand = []
    taken = {}
    for code, cp in enumerate(CP437):
        if code == 0:
            continue
        font_rows = glyphs[umap[cp]] if cp in umap else None
        blank_ok = cp in (0x20, 0xA0)
        if code in DISTINCT_CODES:
            name, rows = distinct_glyph(sources, cp)
            taken.setdefault(name, []).append(f"{code:02X}")
        elif font_rows is not None and (any(font_rows) or blank_ok):
            rows = font_rows
        elif cp in HAND_GLYPHS:
            rows = rows_from_picture(HAND_GLYPHS[cp])
            hand.append(f"{code:02X}=U+{cp:04X}")
        else:
            raise SystemExit(f"font8x14: no glyph for code {code:02X} (U+{cp:04X})")
        out[14 * code:14 * code + 14] = bytes(rows)
    check_distinct(out)
    print("  font8x14: drawn by hand: " + (" ".join(hand) if hand else "none"))
    for name, codes in taken.items():
        print(f"  font8x14: from {name}: " + " ".join(codes))
    return bytes(out)


def preview(font):
    from PIL import Image
    img = Image.new("1", (16 * 9 + 1, 16 * 15 + 1), 1)
    px = img.load()
    for code in range(256):
        gx, gy = 1 + (code % 16) * 9, 1 + (code // 16) * 15
        for r in range(14):
            b = font[14 * code + r]
            for c in range(8):
                if b & (0x80 >> c):
                    px[gx + c, gy + r] = 0
    img = img.resize((img.width * 3, img.height * 3), Image.NEAREST)
    img.save(preview_path("font8x14.png"))


def main():
    font = build()
    write_file("font8x14.bin", font)
    preview(font)


if __name__ == "__main__":
    main()
