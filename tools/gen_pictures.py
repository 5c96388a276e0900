"""Build the three monochrome PCX pictures (IMGHERC files).

320 x 300 pixels, 1 bit per pixel, 1 plane, 40 bytes per scan line, each
scan line run-length encoded on its own (PCX version 5, encoding 1).
A set bit is a lit (white) pixel: the drawings are dark ink on a lit
background, because both screens that show them are lit.

2elephen.mon  an elephant inside the window (0,8)-(220,205) that the
              title screen shows; the rest of the picture is lit.
monkey.mon    a monkey covering its eyes       (Symbola U+1F648)
monkey1.mon   the same monkey covering its ears (Symbola U+1F649)
              Both frames share the head position and a few stars, so
              alternating them moves only the hands.
"""

import struct

from PIL import Image, ImageDraw, ImageFont

from common import SYMBOLA_TTF, write_file

WIDTH, HEIGHT = 320, 300
BYTES_PER_LINE = (WIDTH + 15) // 16 * 2   # ceil(width/8) rounded up to even
INK_THRESHOLD = 128                       # grey below this becomes ink (unlit)


def pcx_header():
    hdr = bytearray(128)
    struct.pack_into("<BBBBHHHHHH", hdr, 0,
                     0x0A, 5, 1, 1, 0, 0, WIDTH - 1, HEIGHT - 1, 72, 72)
    # 16-entry palette: 0 black, 1 white (the mono entries PCX readers use)
    hdr[16 + 3:16 + 6] = b"\xff\xff\xff"
    hdr[64] = 0          # reserved
    hdr[65] = 1          # planes
    struct.pack_into("<HH", hdr, 66, BYTES_PER_LINE, 1)   # bytes per line, palette info
    return bytes(hdr)


def rle_line(line):
    out = bytearray()
    i = 0
    while i < len(line):
        b = line[i]
        run = 1
        while i + run < len(line) and line[i + run] == b and run < 63:
            run += 1
        if run > 1 or b >= 0xC0:
            out += bytes((0xC0 | run, b))
        else:
            out.append(b)
        i += run
    return bytes(out)


def decode(data):
    """Decode the scan lines again, to check the encoder."""
    rows, pos = [], 128
    for _ in range(HEIGHT):
        line = bytearray()
        while len(line) < BYTES_PER_LINE:
            b = data[pos]
            if b >= 0xC0:
                line += bytes([data[pos + 1]]) * (b & 0x3F)
                pos += 2
            else:
                line.append(b)
                pos += 1
        assert len(line) == BYTES_PER_LINE
        rows.append(bytes(line))
    assert pos == len(data)
    return rows


def encode_pcx(img):
    """img: mode '1' image of WIDTH x HEIGHT, 1 = lit."""
    assert img.size == (WIDTH, HEIGHT) and img.mode == "1"
    px = img.load()
    body = bytearray()
    lines = []
    for y in range(HEIGHT):
        line = bytearray(BYTES_PER_LINE)
        for x in range(WIDTH):
            if px[x, y]:
                line[x // 8] |= 0x80 >> (x % 8)
        # padding bits beyond the picture width stay lit like the background
        for x in range(WIDTH, BYTES_PER_LINE * 8):
            line[x // 8] |= 0x80 >> (x % 8)
        lines.append(bytes(line))
        body += rle_line(line)
    data = pcx_header() + bytes(body)
    assert decode(data) == lines
    return data


def ink_to_bitmap(grey):
    """Grey drawing (0 = ink) -> mode '1' with ink unlit, background lit."""
    return grey.point(lambda v: 255 if v >= INK_THRESHOLD else 0, mode="1")


def draw_glyph(draw, font, ch, left, top):
    """Draw ch so that its ink box starts at (left, top)."""
    x0, y0, _, _ = font.getbbox(ch)
    draw.text((left - x0, top - y0), ch, font=font, fill=0)


def fit_size(ch, max_w, max_h):
    size = 400
    while size > 8:
        x0, y0, x1, y1 = ImageFont.truetype(SYMBOLA_TTF, size).getbbox(ch)
        if x1 - x0 <= max_w and y1 - y0 <= max_h:
            return size
        size -= 1
    raise SystemExit("glyph does not fit")


def star(draw, x, y):
    """Small four-pointed star, filled dark (matches the screens' stars)."""
    draw.polygon([(x, y - 5), (x + 2, y - 2), (x + 5, y), (x + 2, y + 2),
                  (x, y + 5), (x - 2, y + 2), (x - 5, y), (x - 2, y - 2)], fill=0)


def elephant():
    grey = Image.new("L", (WIDTH, HEIGHT), 255)
    draw = ImageDraw.Draw(grey)
    # Shown window: columns 0..220, rows 8..205.  Keep a margin inside it.
    win_x0, win_y0, win_x1, win_y1 = 0, 8, 220, 205
    ch = "\U0001F418"
    size = fit_size(ch, 196, 170)
    font = ImageFont.truetype(SYMBOLA_TTF, size)
    x0, y0, x1, y1 = font.getbbox(ch)
    w, h = x1 - x0, y1 - y0
    left = win_x0 + (win_x1 - win_x0 + 1 - w) // 2
    ground = win_y1 - 14
    top = ground - h + 3
    draw_glyph(draw, font, ch, left, top)
    # a strip of ground with a few tufts of grass under its feet
    draw.line([(8, ground + 2), (212, ground + 2)], fill=0, width=2)
    for gx in range(14, 210, 22):
        draw.line([(gx, ground + 1), (gx - 3, ground - 5)], fill=0, width=1)
        draw.line([(gx + 2, ground + 1), (gx + 4, ground - 6)], fill=0, width=1)
    return ink_to_bitmap(grey), size


MONKEY_STARS = [(18, 20), (300, 24), (26, 276), (292, 280), (160, 14), (12, 150), (306, 150)]


def monkeys():
    chars = ("\U0001F648", "\U0001F649")
    # One size and one origin for both, so the heads stay in place.
    size = min(fit_size(c, 280, 250) for c in chars)
    font = ImageFont.truetype(SYMBOLA_TTF, size)
    boxes = [font.getbbox(c) for c in chars]
    ux0 = min(b[0] for b in boxes)
    uy0 = min(b[1] for b in boxes)
    ux1 = max(b[2] for b in boxes)
    uy1 = max(b[3] for b in boxes)
    ox = (WIDTH - (ux1 - ux0)) // 2 - ux0
    oy = (HEIGHT - (uy1 - uy0)) // 2 - uy0
    frames = []
    for c in chars:
        grey = Image.new("L", (WIDTH, HEIGHT), 255)
        draw = ImageDraw.Draw(grey)
        draw.text((ox, oy), c, font=font, fill=0)
        for sx, sy in MONKEY_STARS:
            star(draw, sx, sy)
        frames.append(ink_to_bitmap(grey))
    return frames, size


def main():
    img, size = elephant()
    write_file("2elephen.mon", encode_pcx(img))
    print(f"  elephant: Symbola U+1F418 at {size} px")
    (m0, m1), size = monkeys()
    write_file("monkey.mon", encode_pcx(m0))
    write_file("monkey1.mon", encode_pcx(m1))
    print(f"  monkeys: Symbola U+1F648 / U+1F649 at {size} px")


if __name__ == "__main__":
    main()
