// Showing state: the playing speed and the help box.
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/editor.h"

// Puts the tempo number and the help box on the main screen, drawing through tb->o_val and putting
// the caller's colour back at the end.
void ptdis() {
    char s[3] = {' ', ' ', '\0'};
    // The tempo range -59 to 39 becomes 1 to 99, which fits two digits; the starting value -16
    // shows as 44.
    int p = tb->patch + 60;

    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    o.Color = 1;
    apply_o_val();

    SetXY(500, 75);
    DrawString(dosrt::gb("速度="));

    s[0] = p < 10 ? ' ' : char('0' + p / 10);
    s[1] = char('0' + p % 10);
    xclearbox(540, 60, 590, 75, 0);
    SetXY(540, 75);
    DrawString(s);

    o.Color = color;
    apply_o_val();
}

void dohelp() {
    char* save = dosrt::ptr<char>(tb->p1);
    // The background goes to the buffer at p1, which must be allocated by now; its size is fixed
    // at start-up, so a larger box needs a larger buffer.
    GetImage(233, 126, 534, 280, save);

    OPERATE_VALUE& o = tb->o_val;
    uint16_t color = o.Color;
    o.Color = 9;
    apply_o_val();

    // The box opens from its middle line outwards.
    for (int lx = 0; lx <= 76; lx++) Rectangle(310 - lx, 203 - lx, 457 + lx, 203 + lx, 0);

    o.Color = 14;
    apply_o_val();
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
    apply_o_val();
}
