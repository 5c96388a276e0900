/*
 * Runs the score editor as two key loops, one moving an arrow over the note palette and one moving
 * a frame over the score, which putsym alternates until Esc. Both take keys from bioskey and edit
 * the page on show in tb->beat_rec. The arrow and the frame are drawn in a mode where a second
 * draw at the same place removes the first, so a move draws at the old position, changes the
 * position, then draws again.
 */
#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "editor/editor.h"
#include "player/play.h"
#include "player/tone.h"
#include "scorefile/scorefile.h"
#include "tool/tool.h"

namespace {

// Key codes as bioskey returns them.
enum : int {
    // Character keys keep their character codes; the values from 0x3B00 up are scan codes in the
    // high byte over a zero low byte.
    K_CTRL_E = 5,
    K_TAB = 9,
    K_ENTER = 13,
    K_ESC = 27,
    K_SPACE = 32,
    K_PLUS = 43,
    K_MINUS = 45,
    K_EQUAL = 61,
    K_UNDERSCORE = 95,
    K_F1 = 0x3B00,
    K_F2 = 0x3C00,
    K_F3 = 0x3D00,
    K_UP = 0x4800,
    K_PGUP = 0x4900,
    K_LEFT = 0x4B00,
    K_RIGHT = 0x4D00,
    K_DOWN = 0x5000,
    K_PGDN = 0x5100,
    K_DEL = 0x5300,
};

// Caption buttons flashed by pkey.
enum : int {
    // These index Keystr, so their order must follow keystr_table.
    B_UP = 0,
    B_DOWN = 1,
    B_LEFT = 2,
    B_RIGHT = 3,
    B_ESC = 4,
    B_SPACE = 5,
    B_F1 = 6,
    B_ENTER = 7,
    B_TAB = 8,
    B_F2 = 9,
    B_F3 = 10,
};

// Pixel position of the score cursor's cell.
int cell_x() { return slot_x(4 * tb->dy + tb->dx / 6, tb->dx % 6); }
int cell_y() { return row_y(tb->dy); }

// The current cell: bar which, slot where of the page on show.
int16_t& cur_cell() {
    // dx runs 0 to 23 across the four bars of row dy: dx 14, dy 1 is bar 4 + 2 = 6, slot 2. The
    // result is a reference, so assigning to it changes the score itself.
    int which = 4 * tb->dy + tb->dx / 6;
    int where = tb->dx % 6;
    return tb->beat_rec[tb->page][which][where];
}

void frame_cursor() { PutImage(cell_x(), cell_y() + 96, tb->kuang, 1); }
void palette_arrow() { PutImage(28 * tb->cross_accx + 50, 16 * tb->cross_accy + symlo - 10, tb->jian, 1); }

// Moves the frame cursor to (ndx, ndy): off at the old cell, on at the new.
void move_cursor(int ndx, int ndy) {
    // Must come before the new dx and dy, from which frame_cursor works out its place; otherwise
    // the old frame would stay on screen.
    frame_cursor();
    tb->dx = int16_t(ndx);
    tb->dy = int16_t(ndy);
    frame_cursor();
}

void move_arrow(int nx, int ny) {
    palette_arrow();
    tb->cross_accx = int16_t(nx);
    tb->cross_accy = int16_t(ny);
    palette_arrow();
}

// One digit, "-" or "0" at the glyph position of the cursor's cell.
void draw_glyph(char* ws, char ch) {
    ws[0] = ch;
    SetXY(cell_x() + 8, cell_y() + 116);
    DrawString(ws);
}

// Enter in the note window: the palette entry under the arrow goes to the
// cell under the frame cursor.
void apply_entry(char* ws) {
    int X = cell_x(), Y = cell_y();
    int16_t& cell = cur_cell();
    int where = tb->dx % 6;
    if (tb->cross_accy >= 1) {
        // Column 2, row 5 gives 16 * 3 + 5 = 0x35: octave 3, degree 5. The whole cell is replaced,
        // so an earlier sharp or underline goes.
        int16_t ns = int16_t(16 * (tb->cross_accx + 1) + tb->cross_accy);
        // The cleared box stays inside the frame's outline, which must remain intact for the next
        // move to remove it.
        xclearbox(X + 1, Y + 97, X + 15, Y + 120, 0);
        draw_glyph(ws, char('0' + ns % 8));
        cell = ns;
        if (ns / 16 == 1) Rectangle(X + 11, Y + 114, X + 12, Y + 115, 0);
        if (ns / 16 == 3) Rectangle(X + 11, Y + 98, X + 12, Y + 99, 0);
        // The frame steps to the next slot, going from the end of a row to the start of the next,
        // and stays put at the page's last slot.
        if (tb->dx < 23)
            move_cursor(tb->dx + 1, tb->dy);
        else if (tb->dy < 2)
            move_cursor(0, tb->dy + 1);
        return;
    }
    int degree = cell & 7;
    switch (tb->cross_accx) {
    case 0:  // sharp
        if (degree >= 1) {
            PutImage(X + 1, Y + 99, tb->jing, 0);
            cell = int16_t(cell | 0x80);
        }
        break;
    case 1:  // underline, or a hold
        // A note 0x25 becomes 0x65 and a rest 0x60. An empty slot becomes a hold instead, except
        // in a bar's first slot, where nothing changes.
        if (degree >= 1 || cell == 0x20) {
            Line(X + 1, Y + 119, X + 15, Y + 119);
            cell = int16_t(cell | 0x40);
        } else if (where != 0) {
            xclearbox(X + 1, Y + 97, X + 18, Y + 120, 0);
            cell = 0x10;
            draw_glyph(ws, '-');
        }
        break;
    default:  // rest
        xclearbox(X + 1, Y + 97, X + 18, Y + 120, 0);
        cell = 0x20;
        draw_glyph(ws, '0');
        break;
    }
}

void enter_window(int l, int t, int r, int b) {
    xclearbox(l, t, r, b, 1);
    tb->o_val.Color = 14;
    apply_o_val();
}

// The note window; returns true on Tab, false on Esc.
bool note_window(char* ws) {
    enter_window(30, 85, 70, 101);
    for (;;) {
        int c = bioskey();
        switch (c) {
        case K_TAB:
            pkey(B_TAB);
            xclearbox(30, 85, 70, 101, 0);
            return true;
        case K_ENTER:
            pkey(B_ENTER);
            // enter_window left colour 14 set, and the glyph and its marks would otherwise come
            // out in it.
            tb->o_val.Color = 1;
            apply_o_val();
            apply_entry(ws);
            break;
        case K_F1: pkey(B_F1); dohelp(); break;
        case K_F2: pkey(B_F2); save(); break;
        case K_F3: pkey(B_F3); load(); break;
        case K_RIGHT:
            pkey(B_RIGHT);
            if (tb->cross_accx < 2) move_arrow(tb->cross_accx + 1, tb->cross_accy);
            break;
        case K_LEFT:
            pkey(B_LEFT);
            if (tb->cross_accx > 0) move_arrow(tb->cross_accx - 1, tb->cross_accy);
            break;
        case K_UP:
            pkey(B_UP);
            if (tb->cross_accy > 0) move_arrow(tb->cross_accx, tb->cross_accy - 1);
            break;
        case K_DOWN:
            pkey(B_DOWN);
            if (tb->cross_accy < 7) move_arrow(tb->cross_accx, tb->cross_accy + 1);
            break;
        case K_ESC:
            pkey(B_ESC);
            return false;
        default:
            break;
        }
    }
}

// The score window; returns true on Tab, false on Esc.
bool score_window(char* ws) {
    enter_window(200, 67, 240, 83);
    for (;;) {
        int c = bioskey();
        int X = cell_x(), Y = cell_y();
        switch (c) {
        case K_CTRL_E:
            for (auto& pg : tb->beat_rec)
                for (auto& bar : pg)
                    for (auto& cell : bar) cell = 0;
            tb->page = 0;
            redraw(0);
            // redraw wiped the frame along with the page, so one draw brings it back, at the
            // unchanged dx and dy.
            frame_cursor();
            break;
        case K_MINUS:
        case K_UNDERSCORE:
            // The limits here and for plus keep the number ptdis shows between 1 and 99; at a
            // limit the bell sounds and the value stays.
            if (tb->patch > -59)
                tb->patch--;
            else
                dosrt::putch(7);
            ptdis();
            break;
        case K_PLUS:
        case K_EQUAL:
            if (tb->patch < 39)
                tb->patch++;
            else
                dosrt::putch(7);
            ptdis();
            break;
        case K_TAB:
            pkey(B_TAB);
            xclearbox(200, 67, 240, 83, 0);
            return true;
        case K_SPACE: pkey(B_SPACE); play(); break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            // '1' is 49, giving 33 = 0x21, so typed digits land in octave 2 without sharp or
            // underline. Unlike Enter in the note window, this leaves the frame where it is.
            int16_t ns = int16_t(c - 16);
            xclearbox(X + 1, Y + 97, X + 15, Y + 120, 0);
            tb->o_val.Color = 1;
            apply_o_val();
            draw_glyph(ws, char(c));
            cur_cell() = ns;
            break;
        }
        case K_F1: pkey(B_F1); dohelp(); break;
        case K_F2: pkey(B_F2); save(); break;
        case K_F3: pkey(B_F3); load(); break;
        case K_PGDN:
            if (tb->page < 23) {
                tb->page++;
                redraw(tb->page);
                tb->dx = tb->dy = 0;
                // Slot 0 of bar 0. move_cursor would not do here: redraw has already removed the
                // old frame, and its first draw would leave a stray one.
                PutImage(202, 96, tb->kuang, 1);
            }
            break;
        case K_PGUP:
            if (tb->page > 0) {
                tb->dx = tb->dy = 0;
                tb->page--;
                redraw(tb->page);
                PutImage(202, 96, tb->kuang, 1);
            }
            break;
        case K_DEL:
            cur_cell() = 0;
            xclearbox(X + 1, Y + 97, X + 15, Y + 120, 8);
            break;
        case K_RIGHT:
            pkey(B_RIGHT);
            if (tb->dx < 23)
                move_cursor(tb->dx + 1, tb->dy);
            else if (tb->dy < 2)
                move_cursor(0, tb->dy + 1);
            break;
        case K_LEFT:
            pkey(B_LEFT);
            if (tb->dx > 0)
                move_cursor(tb->dx - 1, tb->dy);
            else if (tb->dy > 0)
                move_cursor(23, tb->dy - 1);
            break;
        case K_UP:
            pkey(B_UP);
            if (tb->dy > 0) move_cursor(tb->dx, tb->dy - 1);
            break;
        case K_DOWN:
            pkey(B_DOWN);
            if (tb->dy < 2) move_cursor(tb->dx, tb->dy + 1);
            break;
        case K_ESC:
            pkey(B_ESC);
            return false;
        default:
            break;
        }
    }
}

}  // namespace

// The editing loop: the note window first, then the two windows in turn on
// Tab, until Esc in either.
int putsym() {
    // Both windows share this buffer: draw_glyph changes the first byte, and the zero ends the
    // string.
    char ws[2] = {' ', 0};
    for (;;) {
        if (!note_window(ws)) return 0;
        if (!score_window(ws)) return 0;
    }
}

// Flashes caption button tl with a two-pitch click.
int pkey(int tl) {
    // tl must be 0 to 10. face draws the buttons with a first argument of 1, so the second draw
    // below returns this one to its normal look.
    const ket_t& k = Keystr[tl];
    draw_key_node(0, k.sx, k.sy, k.sx + k.slong, k.sy + 22, k.k_name, 0);
    king(1300, 0);
    king(800, 50);
    draw_key_node(1, k.sx, k.sy, k.sx + k.slong, k.sy + 22, k.k_name, 0);
    return 1;
}
