// Showing state: one score page, the playing speed, and the help box.
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/editor.h"

namespace {

void apply() { SetGraphCurrentValue(&tb->o_val); }

}  // namespace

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
    apply();

    // Filling the box leaves the text position where SetXY put it.
    SetXY(182, 260);
    xclearbox(182, 245, 230, 260, 0);
    DrawString(ps);

    for (int b = 0; b < 12; b++) {
        for (int s = 0; s < 6; s++) {
            int v = tb->beat_rec[pg][b][s];
            if (v == 0) continue;
            int n = 6 * b + s;
            int c = n % 24, r = n / 24;
            int X = 202 + 100 * (c / 6) + 15 * (c % 6);
            int Y = 60 * r;
            // Fields taken bit by bit, so any value read from a file draws.
            int degree = v & 0x07;
            int octave = (v >> 4) & 0x03;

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

void ptdis() {
    char s[3] = {' ', ' ', '\0'};
    int p = tb->patch + 60;

    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    o.Color = 1;
    apply();

    SetXY(500, 75);
    DrawString(dosrt::gb("速度="));

    s[0] = p < 10 ? ' ' : char('0' + p / 10);
    s[1] = char('0' + p % 10);
    xclearbox(540, 60, 590, 75, 0);
    SetXY(540, 75);
    DrawString(s);

    o.Color = color;
    apply();
}

void dohelp() {
    char* save = dosrt::ptr<char>(tb->p1);
    GetImage(233, 126, 534, 280, save);

    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    o.Color = 9;
    apply();

    // The box opens from its middle line outwards.
    for (int lx = 0; lx <= 76; lx++) Rectangle(310 - lx, 203 - lx, 457 + lx, 203 + lx, 0);

    o.Color = 14;
    apply();
    Rectangle(233, 126, 534, 280, 0);

    SetXY(250, 148);
    DrawString(dosrt::gb("TAB 键转换活动窗口 (音符／乐谱)"));
    SetXY(250, 166);
    DrawString(dosrt::gb("F2 保存当前乐谱  F3 读入一个乐谱"));
    SetXY(250, 184);
    DrawString(dosrt::gb("空格 开始演奏   "));
    DrawString(dosrt::gb("PgDn／PgUp 乐谱翻页"));
    SetXY(250, 202);
    DrawString(dosrt::gb("+/-  演奏速度调整"));
    DrawString(dosrt::gb("   Enter 放置音符"));

    bioskey();

    PutImage(233, 126, save, 0);
    o.Color = color;
    apply();
}
