// The service's text calls: characters and strings at the text position in
// the 8 x 16 and 16 x 16 fonts, the font size and the fonts' dot matrices.
#include "pc/services/graphics/service.h"

namespace pc::services::gfx {

// Draws a glyph of gw x 16 dots (rows of bytes_per_row bytes) with its
// bottom row at ty, scaled to cw x chh (both at most 64).
void Service::glyph(const uint8_t* g, int gw, int bytes_per_row, int x0, int cw, int chh) {
    int top = ty - chh + 1;
    // The scaled glyph as one mask a row, bit cx for column cx, and the dots
    // within one step of ink (the halo's reach).
    uint64_t ink[64], near[64];
    int gxs[64];
    for (int cx = 0; cx < cw; cx++) gxs[cx] = cx * gw / cw;
    for (int cy = 0; cy < chh; cy++) {
        const uint8_t* row = g + (cy * 16 / chh) * bytes_per_row;
        uint64_t m = 0;
        if (cw == gw && gw <= 8 * bytes_per_row) {
            // Unscaled: the row's bytes in the other bit order.
            for (int k = 0; k < bytes_per_row; k++) m |= uint64_t(REVERSED[row[k]]) << (8 * k);
            m &= columns(0, cw);
        } else {
            for (int cx = 0; cx < cw; cx++)
                if ((row[gxs[cx] / 8] >> (7 - (gxs[cx] & 7))) & 1) m |= uint64_t(1) << cx;
        }
        ink[cy] = m;
    }
    for (int cy = 0; cy < chh; cy++) {
        uint64_t d = ink[cy] | (cy > 0 ? ink[cy - 1] : 0) | (cy + 1 < chh ? ink[cy + 1] : 0);
        near[cy] = (d | (d << 1) | (d >> 1)) & columns(0, cw);
    }
    int c = v.Color & 15;
    bool on = c != 0;
    bool halo = false;
    if (v.WriteMode == 0) {
        // Light text on a mostly lit cell is drawn dark. Where the cell's
        // background is mostly of the other level than the glyph (a
        // dithered box), the dots right around the glyph take that level,
        // so that the glyph stands clear of the pattern.
        uint64_t on_screen = columns(std::max(0, -x0), std::min(cw, W - x0));
        int lit = 0, total = 0;
        for (int cy = 0; cy < chh; cy++) {
            int y = top + cy;
            if (y < 0 || y >= H) continue;
            uint64_t free = on_screen & ~ink[cy];
            total += std::popcount(free);
            lit += std::popcount(row_dots(x0, cw, y) & free);
        }
        bool mostly_lit = total > 0 && lit * 2 > total;
        if (on && mostly_lit) on = false;
        halo = total > 0 && mostly_lit != on;
    }
    uint64_t in_clip = columns(std::max(0, clip.l - x0), std::min(cw, clip.r - x0 + 1));
    for (int cy = 0; cy < chh; cy++) {
        int y = top + cy;
        if (y < clip.t || y > clip.b) continue;
        for (uint64_t todo = (ink[cy] | (halo ? near[cy] : 0)) & in_clip; todo; todo &= todo - 1) {
            int cx = std::countr_zero(todo);
            int x = x0 + cx;
            if ((ink[cy] >> cx) & 1) {
                put(x, y, on, c);
            } else if (bit(x, y) == on) {
                put(x, y, !on, colour_at(x, y));
            }
        }
    }
}

uint64_t Service::columns(int a, int b) {
    if (a >= b) return 0;
    int n = b - a;
    return (n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << a;
}

uint64_t Service::row_dots(int x0, int n, int y) {
    int xa = std::max(x0, 0), xb = std::min(x0 + n - 1, W - 1);
    if (xa > xb) return 0;
    const uint8_t* row = page() + byte_of(0, y);
    uint64_t dots = 0;
    for (int bx = xa >> 3; bx <= xb >> 3; bx++) {
        uint64_t d = REVERSED[row[bx]];  // bit k: the dot at column 8 bx + k
        int at = 8 * bx - x0;            // below 64, above -8
        dots |= at >= 0 ? d << at : d >> -at;
    }
    return dots & columns(xa - x0, xb - x0 + 1);
}

const uint8_t* Service::hanzi_of(uint8_t b1, uint8_t b2) const {
    if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE || hanzi.empty()) return nullptr;
    size_t rec = size_t(b1 - 0xA1) * 94 + size_t(b2 - 0xA1);
    if ((rec + 1) * 32 > hanzi.size()) return nullptr;
    return &hanzi[rec * 32];
}

const uint8_t* Service::ascii_of(uint8_t ch) const {
    static const uint8_t blank[16] = {};
    return font8.size() >= 4096 ? &font8[size_t(ch) * 16] : blank;
}

void Service::draw_char(uint16_t code, bool wide) {
    int hw = std::clamp(int(font_w), 1, 64), hh = std::clamp(int(font_h), 1, 64);
    int aw = std::max(1, hw / 2);
    if (wide) {
        const uint8_t* g = hanzi_of(uint8_t(code >> 8), uint8_t(code));
        static const uint8_t blank[32] = {};
        glyph(g ? g : blank, 16, 2, tx, hw, hh);
        tx += hw + char_space;
    } else {
        glyph(ascii_of(uint8_t(code)), 8, 1, tx, aw, hh);
        tx += aw + char_space;
    }
    tx = std::clamp(tx, -32768, 32767);
}

void Service::draw_string(FarPtr s) {
    // At most one 64 KiB segment of text.
    for (uint32_t i = 0; i < 0xFFFF; i++) {
        uint8_t b = m.rb(s + i);
        if (b == 0) break;
        uint8_t n = m.rb(s + (i + 1));
        if (b >= 0xA1 && b <= 0xFE && n >= 0xA1 && n <= 0xFE) {
            draw_char(uint16_t((b << 8) | n), true);
            i++;
        } else {
            draw_char(b, false);
        }
    }
}

// One character at the text position: a GB2312 code (first byte high) or a
// single byte.
uint16_t Service::draw_symbol(uint16_t s) {
    if (s > 0xFF) {
        if (!hanzi_of(uint8_t(s >> 8), uint8_t(s))) return REFUSED;
        draw_char(s, true);
    } else {
        draw_char(s, false);
    }
    return OK;
}

// FontType, hanzi cell width and height (ASCII is half as wide), extra dots
// after each character and between lines. Zero sizes keep the standard
// 16 x 16.
void Service::set_font(const FONT& f) {
    font_type = f.FontType;
    int fw = int16_t(f.Width), fh = int16_t(f.Height);
    font_w = uint16_t(fw >= 1 && fw <= 64 ? fw : 16);
    font_h = uint16_t(fh >= 1 && fh <= 64 ? fh : 16);
    char_space = uint16_t(std::clamp(int(int16_t(f.CharSpace)), 0, 64));
    line_space = uint16_t(std::clamp(int(int16_t(f.LineSpace)), 0, 64));
}

uint16_t Service::font_dot(const GS_FONT_DOT_BLOCK& b) {
    if (b.code <= 0xFF) m.write(b.buffer, ascii_of(uint8_t(b.code)), 16);
    else if (const uint8_t* g = hanzi_of(uint8_t(b.code >> 8), uint8_t(b.code))) m.write(b.buffer, g, 32);
    else return REFUSED;
    return OK;
}

}  // namespace pc::services::gfx
