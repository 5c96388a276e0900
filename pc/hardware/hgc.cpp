/*
 * Port writes only latch register values; the picture is worked out when snapshot() or picture()
 * is called, from video memory and the registers as they stand then. In mode_, bit 1 selects
 * graphics, bit 3 turns the display on and bit 7 picks the second page. Text mode also takes its
 * start address and cursor from crtc_ and its shapes from font_, which is all zero until
 * set_font() runs.
 */
#include "pc/hardware/hgc.h"

#include <algorithm>

namespace pc {

Hgc::Hgc(Machine& m) : m_(m) {
    for (uint16_t p : {0x3B4, 0x3B5, 0x3B8, 0x3B9, 0x3BA, 0x3BF}) m.attach(p, this);
}

uint8_t Hgc::in(uint16_t port) {
    switch (port) {
    case 0x3B4: return index_;
    case 0x3B5: return crtc_[index_ & 31];
    case 0x3BA:
        // Retrace bits change from one read to the next, as polling code expects.
        status_ ^= 0x81;
        // Bits 4 to 6 read as set, so successive reads alternate between F1h and 70h.
        return uint8_t(status_ | 0x70);
    default: return 0xFF;
    }
}

void Hgc::out(uint16_t port, uint8_t v) {
    switch (port) {
    case 0x3B4: index_ = v; break;
    case 0x3B5: crtc_[index_ & 31] = v; break;
    case 0x3B8:
        // Graphics and the second page need the configuration switch to allow them.
        if (!(config_ & 0x01)) v &= uint8_t(~0x02);
        // The mask is applied only on this write, so a program must set 3BFh before 3B8h: with
        // config_ 01h, writing 8Ah stores 0Ah.
        if (!(config_ & 0x02)) v &= uint8_t(~0x80);
        mode_ = v;
        break;
    case 0x3BF: config_ = v; break;
    default: break;
    }
}

void Hgc::snapshot(std::array<uint8_t, WIDTH * HEIGHT>& out) const {
    out.fill(0);
    if (!graphics() || !display_on()) return;
    uint16_t seg = display_seg();
    for (int y = 0; y < HEIGHT; y++) {
        uint32_t row = row_linear(seg, y);
        for (int xb = 0; xb < 80; xb++) {
            uint8_t b = m_.rb(row + uint32_t(xb));
            for (int bit = 0; bit < 8; bit++) out[size_t(y * WIDTH + xb * 8 + bit)] = (b >> (7 - bit)) & 1;
        }
    }
}

void Hgc::set_font(const std::vector<uint8_t>& glyphs) {
    // A short font leaves the remaining glyphs unchanged; excess bytes are ignored.
    std::copy_n(glyphs.begin(), std::min(glyphs.size(), font_.size()), font_.begin());
}

void Hgc::picture(std::vector<uint8_t>& out, int& w, int& h) const {
    if (graphics()) {
        w = WIDTH;
        h = HEIGHT;
        std::array<uint8_t, WIDTH * HEIGHT> px;
        snapshot(px);
        out.assign(px.begin(), px.end());
        return;
    }
    w = TEXT_WIDTH;
    h = TEXT_HEIGHT;
    out.assign(size_t(w) * size_t(h), 0);
    if (!display_on()) return;
    // The page starts at the CRTC's start address (in words) in B000h.
    uint32_t start = (uint32_t(crtc_[12]) << 8 | crtc_[13]) & 0x7FF;
    uint32_t cursor = (uint32_t(crtc_[14]) << 8 | crtc_[15]) & 0x7FF;
    int cur_from = crtc_[10] & 0x1F, cur_to = crtc_[11] & 0x1F;
    // Bits 5-6 of register 10 equal to 01 hide the cursor, as does a start line below its end
    // line.
    bool cursor_on = (crtc_[10] & 0x60) != 0x20 && cur_from <= cur_to;
    for (int row = 0; row < TEXT_ROWS; row++)
        for (int col = 0; col < TEXT_COLS; col++) {
            uint32_t cell = start + uint32_t(row * TEXT_COLS + col);
            // Wraps within 4 KB: cell 800h reads offset 0 again.
            uint32_t at = Machine::linear(PAGE0_SEG, 0) + (cell * 2 & 0xFFF);
            uint8_t ch = m_.rb(at), attr = m_.rb(at + 1);
            // Attributes: 00h/08h/80h/88h dark, x0h..7xh reverse, x1h underlined.
            bool blank = (attr & 0x77) == 0x00, reverse = (attr & 0x77) == 0x70;
            bool underline = !reverse && (attr & 0x07) == 0x01;
            for (int y = 0; y < CELL_H; y++) {
                uint8_t bits = blank ? 0 : font_[size_t(ch) * CELL_H + size_t(y)];
                // The ninth column repeats the eighth for the line-drawing codes.
                bool ninth = ch >= 0xC0 && ch <= 0xDF && (bits & 1);
                // Nine dots, bit 8 leftmost: glyph row 01h becomes 003h for code C4h but 002h for
                // a letter.
                uint16_t row9 = uint16_t(bits << 1 | (ninth ? 1 : 0));
                if (underline && y == CELL_H - 1) row9 = 0x1FF;
                if (reverse) row9 = uint16_t(~row9 & 0x1FF);
                // Comes after the reversal so that the cursor is lit in reversed cells too.
                if (cursor_on && cell == cursor && y >= cur_from && y <= cur_to) row9 = 0x1FF;
                uint8_t* o = out.data() + size_t(row * CELL_H + y) * size_t(w) + size_t(col * CELL_W);
                for (int x = 0; x < CELL_W; x++) o[x] = (row9 >> (8 - x)) & 1;
            }
        }
}

}  // namespace pc
