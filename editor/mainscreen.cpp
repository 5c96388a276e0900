// The main screen's shared record, geometry and helpers.
#include "editor/mainscreen.h"

#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "tool/tool.h"

// Draws score pages and piano keys and reads the keyboard, working on the record behind tb, which
// must be set before the drawing helpers or ms run. Colours go into tb->o_val and take effect
// through apply_o_val; the box and key helpers put the caller's colour back the same way, while
// redraw leaves colour 1 set. A score cell packs its degree in bits 0-2, octave in bits 4-5,
// underline in bit 6 and sharp in bit 7, and redraw turns these into glyphs and marks.
TonebookData* tb = nullptr;

// White keys are 15 pixels apart, so seven make the 105 by which face shifts this octave for the
// other two. Each black key starts 9 pixels into a white one: 329 = 320 + 9.
const int16_t p_b_k[7] = {320, 335, 350, 365, 380, 395, 410};
const int16_t p_h_k[5] = {329, 344, 374, 389, 404};

// Four bars to a row: bar 5, slot 2 gives 202 + 100 + 30 = 332, and its row offset is row_y(5 / 4)
// = 60.
int slot_x(int b, int s) { return 202 + 100 * (b % 4) + 15 * s; }
int row_y(int r) { return 60 * r; }

void apply_o_val() { SetGraphCurrentValue(&tb->o_val); }

int16_t ms() {
    int16_t m = 0;
    for (int b = 0; b < 12; b++)
        for (int s = 0; s < 6; s++)
            if (tb->beat_rec[tb->page][b][s] > m) m = tb->beat_rec[tb->page][b][s];
    return m;
}

void redraw(int pg) {
    char ps[4];
    char ws[2] = {' ', '\0'};
    ps[0] = 'P';
    ps[1] = pg < 10 ? ' ' : char('0' + pg / 10);
    ps[2] = char('0' + pg % 10);
    ps[3] = '\0';

    // Each bar column between its two bar lines, taking the whole frame
    // cursor with it.
    xclearbox(201, 90, 299, 241, 0);
    xclearbox(301, 90, 399, 241, 0);
    xclearbox(401, 90, 499, 241, 0);
    xclearbox(501, 90, 599, 241, 0);

    tb->o_val.Color = 1;
    apply_o_val();

    // Filling the box leaves the text position where SetXY put it.
    SetXY(182, 260);
    xclearbox(182, 245, 230, 260, 0);
    DrawString(ps);

    for (int b = 0; b < 12; b++) {
        for (int s = 0; s < 6; s++) {
            int v = tb->beat_rec[pg][b][s];
            if (v == 0) continue;
            int X = slot_x(b, s);
            int Y = row_y(b / 4);
            // Fields taken bit by bit, so any value read from a file draws.
            int degree = v & 0x07;
            int octave = (v >> 4) & 0x03;

            // 0x13 shows 3 with a dot below, 0x60 an underlined 0, and the hold 0x10 a dash;
            // testing degree below keeps the low dot off that dash.
            if (degree != 0)
                ws[0] = char('0' + degree);
            else if (v == 0x20 || v == 0x60)
                ws[0] = '0';
            else
                ws[0] = '-';
            SetXY(X + 8, Y + 116);
            DrawString(ws);

            if (octave == 1 && degree != 0) Rectangle(X + 11, Y + 114, X + 12, Y + 115, 0);
            if (octave == 3) Rectangle(X + 11, Y + 98, X + 12, Y + 99, 0);
            if (v & 0x80) PutImage(X + 1, Y + 99, tb->jing, 0);
            if (v & 0x40) Line(X + 1, Y + 119, X + 15, Y + 119);
        }
    }
}

void piano_key(int k_type, int flag, int left, int top, int right, int bottom, int t_color) {
    int up_color, down_color;
    // Flag 0 gives edge colours 8 and 7 for either key type, and is then set to 1 because it also
    // becomes fill_border_flag.
    if (flag == 0) {
        up_color = 8;
        down_color = 7;
        flag = 1;
    } else if (k_type == 1) {
        up_color = 15;
        down_color = 8;
    } else {
        up_color = 7;
        down_color = 8;
    }

    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color, width = o.LineWidth, style = o.LineStyle;

    FRAME_TYPE f;
    f.x1 = int16_t(left);
    f.y1 = int16_t(top);
    f.x2 = int16_t(right);
    f.y2 = int16_t(bottom);
    f.border_pattern = 1;
    f.border_color = 0;
    f.border_width = 0;
    f.fill_border_flag = int16_t(flag);
    f.center_pattern = 1;
    f.center_color = int16_t(t_color);
    f.fill_centr_flag = 1;
    f.frame_width = 2;
    f.frame_pattern = 1;
    f.up_color = int16_t(up_color);
    f.down_color = int16_t(down_color);
    draw_frame(f);

    o.Color = color;
    o.LineWidth = width;
    o.LineStyle = style;
    apply_o_val();
}

void uclearbox(int l, int t, int r, int b, int c) {
    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    o.Color = uint16_t(c);
    apply_o_val();
    for (int v = t; v <= b; v++) Line(l, v, r, v);
    o.Color = color;
    apply_o_val();
}

void xclearbox(int l, int t, int r, int b, int c) {
    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    // Outline and fill both take c so that the box is one flat colour. Color is put back
    // afterwards, but FillColor keeps c.
    o.FillColor = uint16_t(c);
    o.Color = uint16_t(c);
    apply_o_val();
    Rectangle(l, t, r, b, 1);
    o.Color = color;
    apply_o_val();
}

int bioskey() {
    uint16_t key = dosrt::bios_read_key();
    if (key == 0) key = 0xFFFF;  // Ctrl+Break
    // A character key returns its code, Enter's 0x1C0D becoming 13; a key without one returns the
    // whole word, F1 as 0x3B00. Ctrl+Break comes out as 255.
    if (key & 0xFF) return key & 0xFF;
    return key;
}

void chrcpy(char* d, const char* s) {
    while (*s != '\0' && *s != '.') *d++ = *s++;
    *d = '\0';
}

// Runs inside the failing DOS request: draws through the graphics service and
// reads the key through the BIOS only; the runtime then fails the request.
void errhand(uint16_t, uint16_t, uint16_t, uint16_t) {
    tb->derr = 1;
    if (tb->work != 0) {
        xclearbox(436, 130, 530, 170, 12);
        SetXY(440, 160);
    } else {
        xclearbox(250, 180, 360, 220, 12);
        SetXY(256, 208);
    }
    DrawString(dosrt::gb("磁盘出错"));
    bioskey();
}
