// The ROM's video services for the monochrome text screen: mode 7, cursor,
// teletype, writing characters and scrolling on the card's text page at
// B000h (80 x 25 words of character and attribute). While the card shows
// graphics they leave the page alone (only the bell sounds).
#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/hardware/hgc.h"

namespace pc {

namespace {

constexpr int COLS = 80, ROWS = 25;
constexpr uint8_t NORMAL = 0x07;

uint32_t bda(uint16_t off) { return Machine::linear(BDA_SEG, off); }
// The cell's character is at this address and its attribute one byte later. Row 1, column 2 gives
// (80 + 2) * 2 = 164.
uint32_t cell(int row, int col) { return Machine::linear(Hgc::PAGE0_SEG, uint16_t((row * COLS + col) * 2)); }

void set_crtc(Machine& m, uint8_t reg, uint8_t v) {
    m.out(0x3B4, reg);
    m.out(0x3B5, v);
}

// Writes the position twice: into the BIOS data area, where the teletype and functions 03h, 08h,
// 09h and 0Ah read it back, and into the card's cursor registers as a cell number. Row 24, column
// 79 is cell 1999 = 07CFh, sent as 07h and CFh.
void place_cursor(Machine& m, int row, int col) {
    m.wb(bda(0x50), uint8_t(col));
    m.wb(bda(0x51), uint8_t(row));
    uint16_t at = uint16_t(row * COLS + col);
    set_crtc(m, 14, uint8_t(at >> 8));
    set_crtc(m, 15, uint8_t(at));
}

void scroll(Machine& m, bool up, int lines, uint8_t attr, int top, int left, int bottom, int right) {
    if (bottom >= ROWS) bottom = ROWS - 1;
    if (right >= COLS) right = COLS - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // A count of zero, or one larger than the window, blanks the whole window.
    if (lines <= 0 || lines > height) lines = height;
    for (int i = 0; i < height; i++) {
        // Rows are filled starting at the edge the text moves towards, so each source row is read
        // before it is overwritten. Scrolling rows 0 to 24 up by one copies row 1 to row 0 and so
        // on; row 24 would need row 25, so it is blanked.
        int dst = up ? top + i : bottom - i;
        int src = up ? dst + lines : dst - lines;
        bool from_screen = up ? src <= bottom : src >= top;
        for (int c = left; c <= right; c++) m.ww(cell(dst, c), from_screen ? m.rw(cell(src, c)) : uint16_t(attr << 8 | ' '));
    }
}

// The cursor as the BIOS data area holds it, kept on the screen: a program
// may have written anything there.
void cursor(Machine& m, int& row, int& col) {
    row = std::min<int>(m.rb(bda(0x51)), ROWS - 1);
    col = std::min<int>(m.rb(bda(0x50)), COLS - 1);
}

void teletype(Machine& m, uint8_t ch) {
    int row, col;
    cursor(m, row, col);
    switch (ch) {
    case 0x07: bios_beep(m); return;
    case 0x08: if (col > 0) col--; break;
    case 0x0D: col = 0; break;
    case 0x0A: row++; break;
    default:
        m.wb(cell(row, col), ch);
        if (++col >= COLS) {
            col = 0;
            row++;
        }
    }
    if (row >= ROWS) {
        // The new line takes the attribute of the cell at the cursor.
        scroll(m, true, 1, m.rb(cell(ROWS - 1, col) + 1), 0, 0, ROWS - 1, COLS - 1);
        row = ROWS - 1;
    }
    place_cursor(m, row, col);
}

}  // namespace

void set_text_mode(Machine& m) {
    m.out(0x3BF, 0x00);
    // The display stays off while the registers are reprogrammed and the page is cleared; the last
    // write of this function turns it on.
    m.out(0x3B8, 0x20);
    static const uint8_t crtc[16] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19,
                                     0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 16; i++) set_crtc(m, uint8_t(i), crtc[i]);
    for (int i = 0; i < COLS * ROWS; i++) m.ww(cell(0, 0) + uint32_t(i * 2), uint16_t(NORMAL << 8 | ' '));
    m.wb(bda(0x49), 7);
    m.ww(bda(0x4A), COLS);
    m.ww(bda(0x60), 0x0B0C);
    place_cursor(m, 0, 0);
    m.out(0x3B8, 0x28);  // text, display on, blinking
}

void rom_video(Machine& m, Regs& r) {
    const bool text = !m.hgc().graphics();
    switch (r.ah()) {
    case 0x00:
        if ((r.al() & 0x7F) == 7) set_text_mode(m);
        return;
    case 0x01:
        m.ww(bda(0x60), r.cx);
        set_crtc(m, 10, r.ch());
        set_crtc(m, 11, r.cl());
        return;
    case 0x02:
        if (r.dh() < ROWS && r.dl() < COLS) place_cursor(m, r.dh(), r.dl());
        return;
    case 0x03:
        r.dl() = m.rb(bda(0x50));
        r.dh() = m.rb(bda(0x51));
        r.cx = m.rw(bda(0x60));
        return;
    case 0x06:
    case 0x07:
        if (text) scroll(m, r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        return;
    case 0x08:
        if (text) {
            int row, col;
            cursor(m, row, col);
            r.ax = m.rw(cell(row, col));
        }
        return;
    case 0x09:
    case 0x0A:
        if (text) {
            int row, col;
            cursor(m, row, col);
            int at = row * COLS + col;
            for (int i = 0; i < r.cx && at + i < COLS * ROWS; i++) {
                m.wb(cell(0, 0) + uint32_t((at + i) * 2), r.al());
                if (r.ah() == 0x09) m.wb(cell(0, 0) + uint32_t((at + i) * 2 + 1), r.bl());
            }
        }
        return;
    case 0x0E:
        if (text) teletype(m, r.al());
        else if (r.al() == 0x07) bios_beep(m);
        return;
    case 0x0F:
        r.al() = m.rb(bda(0x49));
        r.ah() = COLS;
        r.bh() = 0;
        return;
    default: return;
    }
}

}  // namespace pc
