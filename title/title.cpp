// The title screen, shown once after graphics mode is entered, and the
// closing animation, played before it is left.
#include "title/title.h"

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/mainscreen.h"
#include "pcxherc/moveherc.h"
#include "pcxherc/pcxherc.h"
#include "player/tone.h"
#include "tool/tool.h"

using dosrt::gb;

// Must point at a TitleData before anything here runs: the seed, the library handles and the index
// results all live behind it.
TitleData* tt = nullptr;

// 简谱编辑器
const int16_t chin24[8] = {2882, 3855, 1764, 2813, 3887, 0, 0, 0};

// The player in startscreen is tied to this layout: it counts 36 entries and plays the pairs
// starting at 16, 18, 22 and 24 as short notes, so an inserted note means changing those indices
// too.
const int16_t fux[36] = {262, 294, 330, 262, 262, 294, 330, 262, 330, 349, 392, 392,
                         330, 349, 392, 392, 392, 440, 392, 349, 330, 262, 392, 440,
                         392, 349, 330, 262, 294, 196, 262, 262, 294, 196, 262, 262};

namespace {

// At most 22 bytes each.
const char* const credit_lines[4] = {
    "总体设计：tonebook",
    "程序编制：tonebook",
    "点阵字库：tonebook",
    "乐曲录入：tonebook",
};
const char* const contact_lines[3] = {
    "地址：tonebook 项目",
    "电话：无",
    "联系人：tonebook 开发组",
};

OPERATE_VALUE& value() { return tk->value; }
// Changes to value() are only stored in tk until this hands them over, so each group of changes
// below is followed by a call before drawing.
void apply() { SetGraphCurrentValue(&tk->value); }

// Colour 15 lines and fills, thin solid lines, plain pattern.
void title_setting() {
    OPERATE_VALUE& v = value();
    v.Color = 15;
    v.BkColor = 0;
    v.LineStyle = 0;
    v.LineWidth = 1;
    v.WriteMode = 0;
    v.YAspectratio = 10000;
    v.FillPatternIndex = 1;
    v.FillColor = 15;
}

// Seeds makerand's generator with the time of day in seconds.
void seed_with_time() {
    // DOS function 2Ch returns the hour in CH, the minute in CL and the second in DH: 01:02:03
    // gives 3600 + 120 + 3 = 3723. Runs seeded in the same second of the day get the same stars.
    pc::Regs r = dosrt::dos(0x2C);
    tt->rand_next = uint32_t(r.ch() * 3600 + r.cl() * 60 + r.dh());
}

// The generator's next value, 0..32767.
int next_rand() {
    // The unsigned product wraps modulo 2^32, which the generator relies on. The result is taken
    // from the upper half because the low bits of such a generator repeat after short periods. A
    // state of 1 gives 16838.
    tt->rand_next = tt->rand_next * 1103515245u + 12345u;
    return int((tt->rand_next >> 16) & 0x7FFF);
}

void text(int x, int y, const char* s) {
    SetXY(x, y);
    DrawString(s);
}

}  // namespace

// The upper limit comes first and both ends are included: makerand(630, 10) has a span of 621 and
// returns 10 to 630.
int makerand(int uplimit, int downlimit) {
    int span = uplimit - downlimit + 1;
    int r = next_rand();
    // A span of nothing has no remainder to take.
    return span != 0 ? r % span + downlimit : downlimit;
}

void drawstar(int x, int y, int bc) {
    OPERATE_VALUE& v = value();
    v.Color = uint16_t(bc);
    v.FillColor = 0;
    apply();
    // Points 5 pixels from the centre alternate with notches 2 pixels out on both axes, clockwise
    // from the top.
    const int pts[16] = {x, y - 5, x + 2, y - 2, x + 5, y, x + 2, y + 2, x, y + 5, x - 2, y + 2, x - 5, y, x - 2, y - 2};
    dosrt::StackBlock list{17 * 2};
    // The list is the point count followed by x, y pairs, hence 17 words for 8 points.
    list.put_word(0, 8);
    for (unsigned i = 0; i < 16; i++) list.put_word(i + 1, uint16_t(pts[i]));
    Poly(1, reinterpret_cast<uint16_t*>(list.data()));
    // Colour is left at 15 whatever bc was, so a caller drawing black text after a star has to set
    // it again, as the credits loop does.
    v.Color = 15;
    apply();
}

void drawhole(int x, int y) {
    OPERATE_VALUE& v = value();
    v.Color = 15;
    v.FillColor = 0;
    apply();
    // The outlines are drawn in 15 before either flood, since 15 is also the colour the floods are
    // given as their limit.
    Arc(x + 5, y + 5, 5, 5, 90, 270);
    Line(x + 5, y, x + 342, y);
    Line(x + 5, y + 10, x + 342, y + 10);
    Arc(x + 345, y + 5, 3, 5, 0, 360);
    FloodFill(x + 5, y + 5, 15);
    v.FillColor = 0;
    apply();
    FloodFill(x + 345, y + 5, 15);
}

void startscreen() {
    pc::FarPtr pic;
    // Only a picture read whole is placed.
    bool have_pic = readimghercfile("2elephen.mon", 0, 0, 319, 299, &pic) == 1 && !pic.null();
    // Has to come before the title is drawn: it opens the library draw_hz40 reads and sets
    // lib_flag to 1, which makes draw_hz40 take its first argument as a record number.
    init_24();
    // A character not in the index is stored as -1, which draw_hz40 skips, so the rest of the
    // title still appears.
    for (int i = 0; i < 5; i++) tt->chinind[i] = int16_t(read_lib(chin24[i], "zk40.ind"));
    seed_with_time();

    OPERATE_VALUE& v = value();
    title_setting();
    apply();
    Rectangle(0, 0, 639, 399, 1);

    // Stars everywhere but in the band the roller runs through.
    for (int i = 0; i < 40; i++) {
        int x = makerand(630, 10);
        int y = makerand(390, 10);
        // A star falling on rows 16 to 34 is dropped, not moved, so fewer than 40 may show.
        if (y >= 35 || y <= 15) drawstar(x, y, 15);
    }

    // The roller and its strip.
    drawhole(150, 10);
    uint16_t size = 0;
    // 0 to 350 by 0 to 10 has the same extent as the block captured below, 150 to 500 by 20 to 30;
    // the two must change together.
    ImageSize(0, 0, 350, 10, &size);
    pc::FarPtr strip_p = dosrt::farmalloc(size);
    if (strip_p.null()) {
        dosrt::print("memory full\n");
        dosrt::exit(255);
    }
    char* strip = reinterpret_cast<char*>(dosrt::bytes(strip_p, size));
    GetImage(150, 20, 500, 30, strip);
    PutImage(150, 10, strip, 1);
    PutImage(150, 20, strip, 1);

    // Unroll the panel five rows at a time.
    for (int i = 0; i <= 75; i += 5) {
        // Each pass starts where the one before ended: the first leaves the strip at row 25, and
        // the second begins at 20 + 5 = 25.
        PutImage(150, 20 + i, strip, 1);
        Line(160, 20, 160, 26 + i);
        Line(170, 20, 170, 26 + i);
        Line(480, 20, 480, 26 + i);
        Line(470, 20, 470, 26 + i);
        PutImage(150, 25 + i, strip, 1);
        delay(55);
        v.FillColor = 7;
        apply();
        Rectangle(170, 20, 470, 25 + i, 1);
        v.FillColor = 0;
        apply();
        Rectangle(160, 20, 170, 25 + i, 1);
        Rectangle(470, 20, 480, 25 + i, 1);
    }
    // The last pass, i = 75, ends at row 25 + 75 = 100, which is where the lower roller goes.
    drawhole(150, 100);

    // The title, each character leaning its own way.
    static const int place[5][3] = {{213, 30, -2}, {254, 38, -4}, {297, 45, 24}, {336, 37, 4}, {377, 30, 2}};
    // The third number divides the row to give the shadow's slant, so small values lean most: at
    // row 39, -2 shifts by -19 pixels and 24 by just 1.
    for (int i = 0; i < 5; i++) draw_hz40(tt->chinind[i], place[i][0], place[i][1], 0, place[i][2], 1);

    v.Color = 0;
    apply();
    text(284, 40, gb("版本1.0A"));

    // Credits.
    draw_frame(FRAME_TYPE{30, 140, 260, 300, 1, 0, 3, 1, 1, 15, 1, 2, 1, 0, 15});
    // draw_frame leaves the colour at 15, so black is set again for the text.
    v.Color = 0;
    apply();
    text(110, 170, gb("研  制  人"));
    for (int k = 0; k < 4; k++) {
        drawstar(45, 170 + 20 * k, 0);
        v.Color = 0;
        apply();
        text(65, 200 + 20 * k, gb(credit_lines[k]));
    }

    // Contact.
    draw_frame(FRAME_TYPE{140, 321, 500, 396, 102, 0, 3, 1, 1, 15, 1, 2, 1, 0, 15});
    v.Color = 0;
    apply();
    for (int k = 0; k < 3; k++) text(150, 348 + 20 * k, gb(contact_lines[k]));

    if (have_pic) {
        put_image8(390, 115, 0, 8, 220, 205, pic, 0);
        freeimgherc(pic);
    }

    // The tune, until a key is pressed.
    for (;;) {
        int s = 0;
        for (int j = 0; j < 36; j++) {
            // Two notes of 150 fill about the time of one of 295. The extra j++ makes the pair
            // count as one beat, so 36 entries give 32 beats.
            if (j == 16 || j == 18 || j == 22 || j == 24) {
                sing(fux[j], 150);
                j++;
                sing(fux[j], 150);
            } else {
                sing(fux[j], 295);
            }
            // Looked at once per beat, so a key takes effect after the sounding note or pair ends.
            if (dosrt::bios_key_ready()) {
                bioskey();
                return;
            }
            delay(22);
            s++;
            if (s % 4 == 0) delay(35);
        }
        delay(100);
    }
}

void endscreen() {
    OPERATE_VALUE& v = value();
    v.Color = 0;
    // The three passes cover rows 0, 1 and 2 of every four; the filled rectangle further down
    // covers the whole screen.
    apply();
    // Wipe in black lines, reading the two frames between the passes.
    for (int y = 0; y <= 476; y += 4) Line(0, y, 639, y);
    pc::FarPtr frame1, frame2;
    // A failed read leaves a null pointer, which the loop and the release below both test, so a
    // missing frame is simply not shown.
    if (readimghercfile("monkey.mon", 0, 0, 319, 299, &frame1) != 1) frame1 = pc::FarPtr();
    for (int y = 1; y <= 477; y += 4) Line(0, y, 639, y);
    if (readimghercfile("monkey1.mon", 0, 0, 319, 299, &frame2) != 1) frame2 = pc::FarPtr();
    for (int y = 2; y <= 398; y += 4) Line(0, y, 639, y);

    seed_with_time();
    title_setting();
    while (dosrt::bios_key_ready()) dosrt::bios_read_key();

    apply();
    Rectangle(0, 0, 639, 399, 1);
    for (int i = 0; i < 40; i++) {
        int x = makerand(630, 10);
        int y = makerand(390, 10);
        drawstar(x, y, 15);
    }

    // The key is tested after both frames, so the animation runs at least one full round.
    do {
        if (!frame1.null()) put_image8(180, 50, 0, 0, 319, 299, frame1, 0);
        delay(100);
        if (!frame2.null()) put_image8(180, 50, 0, 0, 319, 299, frame2, 0);
        delay(100);
    } while (!dosrt::bios_key_ready());

    if (!frame1.null()) freeimgherc(frame1);
    if (!frame2.null()) freeimgherc(frame2);
    bioskey();
}
