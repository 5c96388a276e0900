// The status area: three text rows under a separator line in pixel rows 350
// to 399, with their own text copy, cursor and a simpler pairing rule (a byte
// above A0h waits for the next one).
#include <cstring>

#include "gfxdrv/gfxdrv_data.h"

namespace {

constexpr uint16_t NO_POSITION = 0xFFFF;

uint16_t status_cell(uint16_t pos) { return uint16_t(gd->status_row_offset[pos >> 8] + (pos & 0xFF)); }

// A status cell knows only the reverse attribute.
void draw_status_cell(const uint8_t* rows, uint8_t a, uint16_t at) {
    uint8_t* vm = page();
    uint8_t inv = a == 0x70 ? 0xFF : 0x00;
    for (int y = 0; y < 14; y++) {
        vm[at] = rows[y] ^ inv;
        at = next_pixel_row(at);
    }
}

// Draws byte b with attribute a at status position pos (column low, row high).
void status_draw(uint8_t b, uint8_t a, uint16_t pos) {
    if (b <= 0xA0) {
        std::memcpy(gd->glyph_left, gd->font8x14 + 14 * b, 14);
        draw_status_cell(gd->glyph_left, a, status_cell(pos));
        return;
    }
    if (gd->status_pending_pos == NO_POSITION) {
        gd->status_pending_char = b;
        gd->status_pending_attr = a;
        gd->status_pending_pos = pos;
        return;
    }
    fetch_hanzi(uint16_t((gd->status_pending_char << 8) | b));
    split_matrix();
    draw_status_cell(gd->glyph_left, gd->status_pending_attr, status_cell(gd->status_pending_pos));
    draw_status_cell(gd->glyph_right, a, status_cell(pos));
    gd->status_pending_char = 0xFF;
    gd->status_pending_attr = 0xFF;
    gd->status_pending_pos = NO_POSITION;
}

void status_put_byte(uint8_t b, uint8_t a) {
    uint8_t col = gd->status_cursor & 0xFF, row = gd->status_cursor >> 8;
    if (b == 0x08) {
        if (col > 0) col--;
    } else if (b == 0x07) {
        beep();
    } else {
        gd->status_text[row * 80 + col] = uint16_t(b | (a << 8));
        // While the area is closed its pixels are the caller's: only the
        // text changes, and the next opening shows it.
        if (gd->status_visible == 1) status_draw(b, a, gd->status_cursor);
        if (col < 79) col++;
    }
    gd->status_cursor = uint16_t((row << 8) | col);
}

// Offset of pixel row y of the page.
uint16_t pixel_row(int y) { return uint16_t((y & 3) * 0x2000 + (y >> 2) * 80); }

void status_write_string(pc::Regs& r) {
    if (r.dl() >= 80 || r.dh() > 2 || r.cx == 0) return;
    gd->status_cursor = r.dx;
    for (unsigned k = 0; k < r.cx; k++) status_put_byte(gm->rb(pc::FarPtr(r.es, uint16_t(r.bp + k))), r.bl());
}

void status_repeat(pc::Regs& r) {
    if (gd->status_visible != 1) return;
    uint8_t row = gd->status_cursor >> 8;
    for (unsigned k = 0, col = gd->status_cursor & 0xFF; k < r.cx && col < 80; k++, col++) {
        gd->status_text[row * 80 + col] = uint16_t(r.dl() | (r.bl() << 8));
        status_draw(r.dl(), r.bl(), uint16_t((row << 8) | col));
    }
}

void status_set_cursor(pc::Regs& r) {
    if (r.dl() < 80 && r.dh() <= 2) gd->status_cursor = r.dx;
}

void status_open() {
    if (gd->status_visible == 1) return;
    gd->status_visible = 1;
    std::memset(gd->status_save, 0, sizeof gd->status_save);
    uint8_t* vm = page();
    for (int y = 350; y < 400; y++) {
        uint8_t* line = vm + pixel_row(y);
        uint8_t* save = gd->status_save + (y - 350) * 80;
        for (int x = 0; x < 80; x++) std::swap(line[x], save[x]);
    }
    std::memset(vm + pixel_row(352), 0xFF, 80);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 80; col++) {
            uint16_t cell = gd->status_text[row * 80 + col];
            status_draw(uint8_t(cell), uint8_t(cell >> 8), uint16_t((row << 8) | col));
        }
}

void status_close() {
    if (gd->status_visible == 0) return;
    gd->status_visible = 0;
    for (auto& cell : gd->status_text) cell = 0x0720;
    uint8_t* vm = page();
    for (int y = 350; y < 400; y++) std::memcpy(vm + pixel_row(y), gd->status_save + (y - 350) * 80, 80);
}

}  // namespace

// AX = DC01h: the function in BH, the attribute or value in BL.
void status_call(pc::Regs& r) {
    switch (r.bh()) {
    case 0: status_write_string(r); break;
    case 1: status_repeat(r); break;
    case 2: status_set_cursor(r); break;
    case 3: status_put_byte(r.dl(), r.bl()); break;
    case 4: status_open(); break;
    case 5: status_close(); break;
    case 6: r.ax = gd->status_visible; break;
    default: break;
    }
}
