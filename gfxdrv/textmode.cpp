// Text-mode emulation: the BIOS video functions on an 80 x 25 text screen kept
// in text_shadow and shown in 8 x 14 cells of the graphics page.
#include <algorithm>
#include <cstring>

#include "gfxdrv/gfxdrv_data.h"

// Gives a raw host pointer to the 256 bytes at 0040:0000, whereas the helpers below read or write
// one byte or word through the machine.
uint8_t* bda() { return gm->host(pc::FarPtr(0x0040, 0), 0x100); }

namespace {

void bda_w(uint16_t off, uint16_t v) { gm->ww(pc::FarPtr(0x0040, off), v); }
uint16_t bda_rw(uint16_t off) { return gm->rw(pc::FarPtr(0x0040, off)); }
void bda_b(uint16_t off, uint8_t v) { gm->wb(pc::FarPtr(0x0040, off), v); }

// The row is the high byte and the column the low one: 0x0203 gives 2 * 80 + 3 = 163.
int cursor_index() { return (gd->cursor_pos >> 8) * 80 + (gd->cursor_pos & 0xFF); }

// Goes through interrupt 10h, function 02h, instead of changing cursor_pos here, so word 0050h and
// the cursor on the page move with it.
void move_cursor(int row, int col) {
    pc::Regs r;
    r.ah() = 0x02;
    r.dh() = uint8_t(row);
    r.dl() = uint8_t(col);
    video_call(r);
}

// The pixel rows of one text row within byte columns [cl, dl], copied from
// text row src to text row dst.
void move_row_pixels(int src, int dst, int cl, int w) {
    uint8_t* vm = page();
    uint16_t s = cell_address(src, cl), d = cell_address(dst, cl);
    for (int y = 0; y < 14; y++) {
        std::memmove(vm + d, vm + s, size_t(w));
        s = next_pixel_row(s);
        d = next_pixel_row(d);
    }
}

// Shadow, flags and pixels are blanked together, since later reads and scrolls take them to agree.
// Attribute 0x07 stores the word 0x0720.
void blank_row(int row, int cl, int w, uint8_t attr) {
    for (int c = cl; c < cl + w; c++) {
        gd->text_shadow[row * 80 + c] = uint16_t(0x20 | (attr << 8));
        gd->cell_flags[row * 80 + c] = CELL_SINGLE;
    }
    uint8_t* vm = page();
    // 0x70 is reverse video, so a blank cell is fully lit. 0x01 is underline and lights just the
    // last pixel row, y = 13. Other attributes leave the cell dark.
    uint8_t body = attr == 0x70 ? 0xFF : 0x00;
    uint8_t bottom = (attr == 0x70 || attr == 0x01) ? 0xFF : 0x00;
    uint16_t o = cell_address(row, cl);
    for (int y = 0; y < 14; y++) {
        std::memset(vm + o, y < 13 ? body : bottom, size_t(w));
        o = next_pixel_row(o);
    }
}

void copy_row(int src, int dst, int cl, int w) {
    // The shadow has a 16-bit word per cell, hence w * 2; the flags take one byte per cell.
    std::memmove(gd->text_shadow + dst * 80 + cl, gd->text_shadow + src * 80 + cl, size_t(w) * 2);
    std::memmove(gd->cell_flags + dst * 80 + cl, gd->cell_flags + src * 80 + cl, size_t(w));
    move_row_pixels(src, dst, cl, w);
}

void scroll(pc::Regs& r, bool up) {
    int top = std::min<int>(r.ch(), 24), bottom = std::min<int>(r.dh(), 24);
    int left = std::min<int>(r.cl(), 79), right = std::min<int>(r.dl(), 79);
    // A window turned inside out covers no cell: nothing to move or blank.
    if (top > bottom || left > right) return;
    // The cursor is part of the pixels. It must be off before rows are copied, or its inverted bar
    // would travel with the text; the toggle at the end draws it again.
    toggle_cursor();
    int h = bottom - top + 1, w = right - left + 1, n = r.al();
    uint8_t attr = r.bh();
    // A count of 0 clears the window, and so does one as tall as the window or taller. The loops
    // below can therefore rely on 0 < n < h.
    if (n == 0 || n >= h) {
        for (int row = top; row <= bottom; row++) blank_row(row, left, w, attr);
    } else if (up) {
        // Copies from the top down, so each source row is read before it is overwritten. With rows
        // 0 to 24 and n = 1, row 0 takes row 1, row 23 takes row 24, and row 24 is blanked.
        for (int row = top; row <= bottom - n; row++) copy_row(row + n, row, left, w);
        for (int row = bottom - n + 1; row <= bottom; row++) blank_row(row, left, w, attr);
    } else {
        // Moving down needs the opposite order: starting at the top would copy the first row over
        // all the others.
        for (int row = bottom; row >= top + n; row--) copy_row(row - n, row, left, w);
        for (int row = top; row < top + n; row++) blank_row(row, left, w, attr);
    }
    toggle_cursor();
}

void scroll_screen_up(uint8_t attr) {
    pc::Regs s;
    s.al() = 1;
    s.bh() = attr;
    s.cx = 0x0000;
    // Row 0x18 = 24 and column 0x4F = 79: the window is the whole screen.
    s.dx = 0x184F;
    scroll_up(s);
}

}  // namespace

// The registers come by value, so nothing the handler returns reaches the caller. SS:SP must be
// the machine's own, because the interrupt runs on that stack.
void video_call(pc::Regs r) {
    r.ss = gm->ss;
    r.sp = gm->sp;
    gm->interrupt(0x10, r);
}

// The bottom cursor_height pixel rows of the cursor cell, inverted.
void toggle_cursor() {
    int h = gd->cursor_height;
    if (h == 0) return;
    uint8_t* vm = page();
    uint16_t o = cell_address(gd->cursor_pos >> 8, gd->cursor_pos & 0xFF);
    for (int y = 0; y < 14; y++) {
        // Height 2 inverts rows 12 and 13, height 12 rows 2 to 13. A second call with the same
        // position and height restores the pixels, so callers toggle before and after changing
        // either.
        if (y >= 14 - h) vm[o] ^= 0xFF;
        o = next_pixel_row(o);
    }
}

void set_mode(pc::Regs& r) {
    uint8_t mode = r.al();
    // Whatever mode is asked for, the text screen is set up; the request shows only in this byte,
    // as 6 for modes 4 to 6 and 7 otherwise.
    bda_b(0x49, (mode == 4 || mode == 5 || mode == 6) ? 6 : 7);
    gd->video_mode = 7;
    gd->cursor_height = 2;
    gd->cursor_pos = 0;
    gd->dbcs_mode = 0;
    std::memset(gd->glyph_left, 0, sizeof gd->glyph_left);
    std::memset(gd->glyph_right, 0, sizeof gd->glyph_right);
    std::memset(gd->hanzi_matrix, 0, sizeof gd->hanzi_matrix);
    for (auto& w : gd->text_shadow) w = 0x0720;
    std::memset(gd->cell_flags, 0, sizeof gd->cell_flags);
    std::memset(gd->status_save, 0, sizeof gd->status_save);

    bda_w(0x50, 0);
    bda_w(0x52, 0);
    bda_b(0x55, 0);
    bda_w(0x60, 0x0D0E);
    bda_b(0x62, 0);
    bda_b(0x65, 0x3F);

    gm->out(0x3BF, 0x03);
    // Each CRTC register is selected through port 3B4h before its value goes to 3B5h.
    for (int i = 0; i < 16; i++) {
        gm->out(0x3B4, uint8_t(i));
        gm->out(0x3B5, gd->crtc_params[i]);
    }
    gm->out(0x3B8, 0x8A);
    gm->out(0x3B9, 0x3F);

    uint8_t* vm = page();
    std::memset(vm, 0, 0x8000);
    // Draws the two-row cursor at row 0, column 0 directly. The page was just zeroed, so storing
    // 0xFF equals inverting, and the next toggle_cursor removes it.
    vm[0x00F0] = 0xFF;
    vm[0x20F0] = 0xFF;
}

void set_cursor_type(pc::Regs& r) {
    if (r.cx == 0x2000) {
        // The old cursor has to go while its height is still known; at height 0 toggle_cursor does
        // nothing and the bar would stay on the page.
        toggle_cursor();
        gd->cursor_height = 0;
        bda_w(0x60, 0x2000);
        return;
    }
    uint8_t start = r.ch() & 0x0F, end = r.cl() & 0x0F;
    if (start > end) std::swap(start, end);
    bda_w(0x60, uint16_t((start << 8) | end));
    toggle_cursor();
    gd->cursor_height = (end - start <= 2) ? 2 : 12;
    toggle_cursor();
}

void set_cursor_pos(pc::Regs& r) {
    // An off-screen position changes nothing, neither word 0050h nor cursor_pos, which keeps
    // cursor_index within the 2000 cells.
    if (r.dh() >= 25 || r.dl() >= 80) return;
    bda_w(0x50, r.dx);
    toggle_cursor();
    gd->cursor_pos = r.dx;
    toggle_cursor();
}

void read_cursor(pc::Regs& r) {
    r.cx = bda_rw(0x60);
    r.dx = gd->cursor_pos;
}

void select_page(pc::Regs&) {}

void scroll_up(pc::Regs& r) { scroll(r, true); }
void scroll_down(pc::Regs& r) { scroll(r, false); }

void read_cell(pc::Regs& r) { r.ax = gd->text_shadow[cursor_index()]; }

void write_cells(pc::Regs& r) {
    // Leaving here also skips the toggle, which would otherwise remove a cursor that nothing had
    // redrawn.
    if (r.cx == 0) return;
    write_run(r.al(), r.bl(), r.cx);
    toggle_cursor();
}

void write_char(pc::Regs& r) {
    if (r.cx == 0) return;
    // The attribute under the cursor is used for the whole run, not read anew for each cell.
    uint8_t attr = uint8_t(gd->text_shadow[cursor_index()] >> 8);
    write_run(r.al(), attr, r.cx);
    toggle_cursor();
}

void beep() {
    // Channel 2 gets the divisor 0x0533 = 1331, low byte first, for a square wave of about 896 Hz.
    // Bits 0 and 1 of port 61h then let it sound, and the old value ends it.
    gm->out(0x43, 0xB6);
    gm->out(0x42, 0x33);
    gm->out(0x42, 0x05);
    uint8_t v = gm->in(0x61);
    gm->out(0x61, v | 0x03);
    gm->spin(2 * 65536);
    gm->out(0x61, v);
}

void teletype(pc::Regs& r) {
    uint16_t pos = bda_rw(0x50);
    int row = pos >> 8, col = pos & 0xFF;
    uint8_t b = r.al();
    bool line_feed = false;
    if (b == 0x0D) {
        col = 0;
    } else if (b == 0x0A) {
        line_feed = true;
    } else if (b == 0x08) {
        // Backspace only moves the cursor; it neither erases the character nor climbs to the
        // previous row.
        if (col == 0) return;
        col--;
    } else if (b == 0x07) {
        beep();
        return;
    } else {
        pc::Regs w;
        w.al() = b;
        w.cx = 1;
        write_char(w);
        // A character written in column 79 wraps at once: column 0 and a line feed, which on row
        // 24 scrolls the screen.
        if (++col >= 80) {
            col = 0;
            line_feed = true;
        }
    }
    if (line_feed) {
        if (row < 24) {
            row++;
        } else {
            // Word 0050h may have been set beyond the screen by someone else.
            int c = std::min(col, 79);
            scroll_screen_up(uint8_t(gd->text_shadow[24 * 80 + c] >> 8));
            row = 24;
        }
    }
    move_cursor(row, col);
}

void read_mode(pc::Regs& r) {
    r.al() = gd->video_mode;
    r.ah() = 80;
    r.bh() = 0;
}

namespace {

void write_string_cells(pc::Regs& r, uint8_t mode);

}  // namespace

// Mode 4 writes as mode 2 with no_scroll armed: the characters that would
// pass the last cell are dropped instead of scrolling the screen. no_scroll
// lasts for this call only.
void write_string(pc::Regs& r) {
    uint8_t mode = r.al();
    if (mode > 4) return;
    if (mode == 4) {
        gd->no_scroll = 1;
        mode = 2;
    }
    if (r.cx != 0) write_string_cells(r, mode);
    gd->no_scroll = 0;
}

namespace {

void write_string_cells(pc::Regs& r, uint8_t mode) {
    uint16_t saved = gd->cursor_pos;
    move_cursor(r.dh(), r.dl());
    // Blank lines of a scroll take the attribute of the starting cell (that of
    // the cursor cell when the start lies outside the screen).
    int start = (r.dh() < 25 && r.dl() < 80) ? r.dh() * 80 + r.dl() : cursor_index();
    uint8_t blank_attr = uint8_t(gd->text_shadow[start] >> 8);
    int row = r.dh(), col = r.dl();
    uint16_t src = r.bp;
    bool with_attr = mode >= 2;
    // CX counts characters, not bytes: with attributes each printed character takes two bytes of
    // the string.
    for (unsigned k = 0; k < r.cx; k++) {
        uint8_t b = gm->rb(pc::FarPtr(gd->string_seg, src++));
        // Control characters have no attribute byte, even in modes 2 to 4. The bytes 41 07 0D 42
        // 07 are three characters: A, carriage return, B.
        if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D) {
            pc::Regs t;
            t.al() = b;
            teletype(t);
            // teletype may have wrapped, scrolled or moved the cursor, so the position is read
            // back.
            row = gd->cursor_pos >> 8;
            col = gd->cursor_pos & 0xFF;
            continue;
        }
        uint8_t a = r.bl();
        if (with_attr) a = gm->rb(pc::FarPtr(gd->string_seg, src++));
        pc::Regs w;
        w.al() = b;
        w.bl() = a;
        w.cx = 1;
        write_cells(w);
        if (++col > 79) {
            col = 0;
            if (++row > 24) {
                // The last cell has already been drawn; only the characters after it are dropped.
                if (gd->no_scroll == 1) break;
                scroll_screen_up(blank_attr);
                row = 24;
            }
        }
        move_cursor(row, col);
    }
    // AL still holds the caller's mode, since write_string changed just its own copy, so mode 4
    // also puts the cursor back. Modes 1 and 3 leave it after the text.
    if (r.al() == 0 || r.al() == 2 || r.al() == 4) move_cursor(saved >> 8, saved & 0xFF);
}

}  // namespace
