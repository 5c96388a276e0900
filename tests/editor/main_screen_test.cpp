// The start-up of tonebook and its main screen, seen on the Hercules page;
// the shared helpers of the editor; the critical-error handler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// The key script of a run that looks at the main screen and leaves: a key for
// the title screen, the shot while the editor waits, Esc, a key for the
// closing screen.
const char* kLookAndLeave = "x shot:main Esc wait:20000 x";

bool dot_expected(int x, int y) {
    if (y < 2 || (y - 2) % 3 != 0) return false;
    int x0 = x - (y % 2);
    return x0 >= 2 && x0 < 640 && (x0 - 2) % 3 == 0;
}

// The dotted background holds exactly in a box that nothing else covers.
void expect_dotted(const Screen& s, int l, int t, int r, int b) {
    int wrong = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++)
            if (s.at(x, y) != int(dot_expected(x, y))) wrong++;
    EXPECT_EQ(wrong, 0) << "background box (" << l << "," << t << ")-(" << r << "," << b << ")";
}

void expect_legible(const Screen& s, const Screen& ref, int l, int t, int r, int b) {
    EXPECT_GT(ref.lit(l, t, r, b), 40);
    EXPECT_NE(legible_level(s, ref, l, t, r, b), -1) << "text in (" << l << "," << t << ")-(" << r << "," << b << ")";
}

Screen main_screen() {
    static Screen s = [] {
        Session e;
        e.tonebook(kLookAndLeave);
        EXPECT_TRUE(e.shots.count("main"));
        return e.shots["main"];
    }();
    return s;
}

}  // namespace

TEST(MainScreen, OutlineAndDottedBackground) {
    Screen s = main_screen();
    for (int x = 0; x < W; x++) {
        ASSERT_EQ(s.at(x, 0), 1) << x;
        ASSERT_EQ(s.at(x, 399), 1) << x;
    }
    for (int y = 0; y < H; y++) {
        ASSERT_EQ(s.at(0, y), 1) << y;
        ASSERT_EQ(s.at(639, y), 1) << y;
    }
    expect_dotted(s, 1, 1, 638, 50);     // above the panels
    expect_dotted(s, 155, 80, 172, 270);  // between the panels
    expect_dotted(s, 1, 330, 210, 370);   // left of the piano, above the buttons
    expect_dotted(s, 535, 280, 638, 370); // right of the piano
    expect_dotted(s, 1, 380, 58, 398);    // left of the buttons
}

TEST(MainScreen, PanelsAreClearedAndFramed) {
    Screen s = main_screen();
    // Empty inside: between the score rows, and in the note window above the palette.
    EXPECT_EQ(s.lit(180, 124, 613, 146), 0);
    EXPECT_EQ(s.lit(180, 184, 613, 206), 0);
    EXPECT_EQ(s.lit(24, 104, 148, 124), 0);
    EXPECT_EQ(s.lit(108, 104, 148, 270), 0);  // right of the palette columns
    // No page label and no speed shown yet.
    EXPECT_EQ(s.lit(182, 245, 230, 260), 0);
    EXPECT_EQ(s.lit(500, 58, 600, 76), 0);
    // Thick frames on all four sides of both panels.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{21, 150}, {151, 150}, {90, 74}, {90, 277},
                                                        {177, 150}, {617, 150}, {400, 54}, {400, 266}})
        EXPECT_EQ(s.at(x, y), 1) << x << "," << y;
}

TEST(MainScreen, BarLinesOfTheThreeRows) {
    Screen s = main_screen();
    for (int top : {90, 150, 210})
        for (int x = 200; x <= 600; x += 100) {
            EXPECT_EQ(s.lit(x, top, x, top + 30), 31) << x << "," << top;
            EXPECT_EQ(s.at(x, top - 1), 0) << x << "," << top;
            EXPECT_EQ(s.at(x, top + 31), 0) << x << "," << top;
            // Bar lines are single-pixel lines.
            EXPECT_EQ(s.lit(x - 1, top, x - 1, top + 30) + s.lit(x + 1, top, x + 1, top + 30), 0);
        }
}

TEST(MainScreen, PaletteTextsAtTheirPlaces) {
    Screen s = main_screen();
    std::vector<Text> t = {{42, 142, "#"}, {70, 142, "-"}, {98, 142, "0"}};
    for (int i = 1; i <= 7; i++) {
        std::string d(1, char('0' + i));
        t.push_back({42, 150 + 16 * i, d});
        t.push_back({42, 154 + 16 * i, "."});
        t.push_back({70, 150 + 16 * i, d});
        t.push_back({98, 150 + 16 * i, d});
        t.push_back({98, 138 + 16 * i, "."});
    }
    Screen ref = reference_texts(t);
    // The whole palette, apart from the arrow's 12 x 12 image at (50, 156).
    int wrong = 0;
    for (int y = 120; y <= 272; y++)
        for (int x = 30; x <= 115; x++) {
            if (x >= 50 && x <= 61 && y >= 156 && y <= 167) continue;
            if (s.at(x, y) != ref.at(x, y)) wrong++;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ref.lit(42, 151, 49, 166), 5);  // the reference did draw the "1"
}

TEST(MainScreen, CursorsAtTheirStartPlaces) {
    Screen s = main_screen();
    // The frame cursor: an outline of (202,96)-(221,121) over the empty first cell.
    for (int x = 202; x <= 221; x++) {
        EXPECT_EQ(s.at(x, 96), 1) << x;
        EXPECT_EQ(s.at(x, 121), 1) << x;
    }
    for (int y = 96; y <= 121; y++) {
        EXPECT_EQ(s.at(202, y), 1) << y;
        EXPECT_EQ(s.at(221, y), 1) << y;
    }
    EXPECT_EQ(s.lit(203, 97, 220, 120), 0);
    EXPECT_EQ(s.lit(222, 91, 240, 125), 0);  // no frame anywhere else in the row
    // The arrow: the ends of its seven lines, tip at (50, 156).
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {50, 156}, {56, 156}, {50, 162}, {54, 158}, {52, 160}, {60, 164}, {58, 166}})
        EXPECT_EQ(s.at(x, y), 1) << x << "," << y;
    EXPECT_EQ(s.at(61, 167), 0);
    EXPECT_EQ(s.at(55, 164), 0);
    // Nothing of it elsewhere in the palette's columns.
    EXPECT_EQ(s.lit(50, 172, 61, 272), 0);
    EXPECT_EQ(s.lit(78, 120, 97, 272), 0);
}

TEST(MainScreen, PianoWhiteAndBlackKeys) {
    Screen s = main_screen();
    const int white[7] = {320, 335, 350, 365, 380, 395, 410};
    const int black[5] = {329, 344, 374, 389, 404};
    for (int oct : {-105, 0, 105}) {
        for (int l : white) {
            // The face below the black keys is filled with colour 7.
            int x = l + oct;
            EXPECT_GT(s.lit(x + 4, 305, x + 11, 321), (8 * 17) / 2) << x;
        }
        for (int l : black) {
            int x = l + oct;
            EXPECT_EQ(s.lit(x + 3, 279, x + 7, 296), 0) << x;  // a face of colour 0
            EXPECT_GT(s.lit(x, 275, x + 10, 300), 20) << x;    // inside a lit bevel
        }
    }
    // The keyboard spans x 215 to 530 and y 275 to 325: its outer keys have a
    // border of colour 0 with the lit bevel just inside.
    EXPECT_EQ(s.lit(215, 276, 215, 324) + s.lit(530, 276, 530, 324), 0);
    EXPECT_EQ(s.lit(216, 277, 216, 323), 47);
    EXPECT_GT(s.lit(529, 277, 529, 323), 10);
    expect_dotted(s, 1, 280, 214, 324);
    expect_dotted(s, 531, 280, 638, 324);
}

TEST(MainScreen, CaptionButtons) {
    Screen s = main_screen();
    struct B {
        int sx, slong;
        const char* caption;
    };
    const B buttons[] = {{352, 24, "↑"}, {379, 24, "↓"}, {325, 24, "←"},      {406, 24, "→"},
                         {60, 30, "Esc"}, {230, 80, ""}, {150, 66, "F1=帮助"}, {432, 44, "Enter"},
                         {98, 45, " Tab"}, {478, 64, "F2=SAVE"}, {546, 64, "F3=LOAD"}};
    for (const B& b : buttons) {
        SCOPED_TRACE(b.caption);
        Screen ref = reference_texts({{b.sx + 4, 374 + 19, dosrt::gb(b.caption)}});
        // The caption is drawn in colour 0 over the face of colour 7: where the
        // reference lights a pixel of the face the button shows it dark.
        int face_l = b.sx + 4, face_r = b.sx + b.slong - 4, face_t = 378, face_b = 392;
        int glyph = 0, glyph_dark = 0, face = 0, face_lit = 0;
        for (int y = face_t; y <= face_b; y++)
            for (int x = face_l; x <= face_r; x++) {
                if (ref.at(x, y)) {
                    glyph++;
                    glyph_dark += !s.at(x, y);
                } else {
                    face++;
                    face_lit += s.at(x, y);
                }
            }
        EXPECT_EQ(glyph_dark, glyph);
        EXPECT_GT(face_lit, face * 3 / 4);
        if (*b.caption) {
            EXPECT_GT(glyph, 10);
        }
        // The button's box ends at sx + slong, 22 pixels high.
        EXPECT_GT(s.lit(b.sx, 374, b.sx + b.slong, 396), (b.slong + 1) * 23 / 2);
    }
    // Between two buttons the background shows.
    expect_dotted(s, 92, 374, 96, 396);
}

// The main screen is the picture a person looked at and approved
// (tests/editor/data/main_screen.png, every dot). When a change means the
// screen is to look otherwise, this run's picture is in
// test-output/main_screen.png: look at it, and copy it over the reference
// once it looks right.
TEST(MainScreen, LooksRightToAPerson) {
    Session e;
    e.tonebook(kLookAndLeave);
    ASSERT_TRUE(e.shots.count("main"));
    const Screen& got = e.shots["main"];
    testpc::write_png(got, testpc::kept_dir() + "main_screen.png");
    const std::string reviewed = TB_SOURCE_DIR "/tests/editor/data/main_screen.png";
    Screen want;
    ASSERT_TRUE(testpc::read_png(reviewed, want)) << reviewed;
    EXPECT_TRUE(got == want) << testpc::diff_box(got, want) << " against " << reviewed << "; this run's is "
                             << testpc::kept_dir() << "main_screen.png";
}

// When the screen-save buffer cannot be had, the title is followed by the
// closing screen: no main screen, no editing loop.
TEST(MainScreen, NoBufferGoesStraightToTheClosingScreen) {
    uint16_t dos_top_for_buffer = 0;
    for (bool short_memory : {false, true}) {
        SCOPED_TRACE(short_memory);
        Session e;
        // Memory ends where the buffer ends on a machine with plenty, or 16
        // bytes before.
        dos_top_for_buffer = [] {
            Session full;
            full.tonebook(kLookAndLeave);
            return uint16_t(full.left()->p1.seg + 1473);
        }();
        e.m->dos().set_memory_top(uint16_t(dos_top_for_buffer - (short_memory ? 1 : 0)));

        // Record the graphics calls that capture the frame cursor.
        int kuang_captures = 0;
        pc::FarPtr old = e.m->vector(0x10);
        pc::FarPtr hook(0x9F00, 0);
        e.m->place_handler(hook, [&](pc::Regs& r) {
            if (r.ax == 0xDC00 && r.cx == GS_GET_IMAGE) {
                pc::FarPtr blk(r.es, r.bx);
                if (e.m->rw(blk) == 202 && e.m->rw(blk + 2) == 96 && e.m->rw(blk + 4) == 221) kuang_captures++;
            }
            e.m->call_far(old, r);
        });
        e.m->set_vector(0x10, hook);

        e.tonebook(kLookAndLeave);
        EXPECT_EQ(kuang_captures, short_memory ? 0 : 1);
        EXPECT_EQ(e.left()->p1.null(), short_memory);
    }
}

TEST(Helpers, BioskeyCodes) {
    struct K {
        const char* key;
        int code;
    };
    const K table[] = {{"Enter", 13},      {"Tab", 9},         {"Esc", 27},        {"Space", 32},   {"Ctrl+E", 5},
                       {"5", 53},          {"+", 43},          {"_", 95},          {"=", 61},       {"F1", 0x3B00},
                       {"F3", 0x3D00},     {"Up", 0x4800},     {"PgUp", 0x4900},   {"Left", 0x4B00}, {"Right", 0x4D00},
                       {"Down", 0x5000},   {"PgDn", 0x5100},   {"Del", 0x5300},    {"Ctrl+Break", 255}};
    std::string script;
    for (const K& k : table) script += std::string(k.key) + " ";
    Session e;
    e.keys(script);
    std::vector<int> got;
    e.run<TonebookContext>([&] {
        for (size_t i = 0; i < std::size(table); i++) got.push_back(bioskey());
        return 0;
    });
    ASSERT_EQ(got.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); i++) EXPECT_EQ(got[i], table[i].code) << table[i].key;
}

TEST(Helpers, ChrcpyTakesTheBaseName) {
    struct C {
        const char* in;
        const char* out;
    };
    for (C c : {C{"SONG.MUS", "SONG"}, C{"README", "README"}, C{"A.B.C", "A"}, C{".MUS", ""},
                C{"12345678.MUS", "12345678"}}) {
        char d[9];
        std::memset(d, 'z', sizeof d);
        chrcpy(d, c.in);
        EXPECT_STREQ(d, c.out) << c.in;
    }
}

TEST(Helpers, BoxFillersAndTheDrawingRecord) {
    Session e;
    Screen filled, cleared;
    uint16_t after_u_fill = 0, after_u_color = 0, after_x_fill = 0, after_x_color = 0;
    e.editor([&] {
        tb->o_val.Color = 6;
        tb->o_val.FillColor = 5;
        uclearbox(300, 20, 340, 40, 15);
        after_u_fill = tb->o_val.FillColor;
        after_u_color = tb->o_val.Color;
        filled = snapshot(*e.m);
        xclearbox(300, 20, 340, 40, 0);
        after_x_fill = tb->o_val.FillColor;
        after_x_color = tb->o_val.Color;
        cleared = snapshot(*e.m);
    });
    EXPECT_EQ(after_u_fill, 5);
    EXPECT_EQ(after_u_color, 6);
    EXPECT_EQ(after_x_fill, 0);
    EXPECT_EQ(after_x_color, 6);
    EXPECT_EQ(filled.lit(300, 20, 340, 40), 41 * 21);
    EXPECT_EQ(cleared.lit(300, 20, 340, 40), 0);
    // Neither goes past its box.
    EXPECT_TRUE(filled.same_box(cleared, 290, 10, 350, 19));
    EXPECT_TRUE(filled.same_box(cleared, 290, 41, 350, 50));
    EXPECT_TRUE(filled.same_box(cleared, 290, 20, 299, 40));
    EXPECT_TRUE(filled.same_box(cleared, 341, 20, 350, 40));
}

TEST(Helpers, PressedPianoKeyLooksTheSameForWhiteAndBlack) {
    Session e;
    Screen white_pressed, black_pressed, white_raised;
    e.editor([&] {
        xclearbox(300, 20, 340, 70, 0);
        piano_key(1, 0, 310, 20, 325, 70, 7);
        white_pressed = snapshot(*e.m);
        xclearbox(300, 20, 340, 70, 0);
        piano_key(0, 0, 310, 20, 325, 70, 7);
        black_pressed = snapshot(*e.m);
        xclearbox(300, 20, 340, 70, 0);
        piano_key(1, 1, 310, 20, 325, 70, 7);
        white_raised = snapshot(*e.m);
    });
    EXPECT_EQ(white_pressed, black_pressed);
    EXPECT_GT(white_pressed.lit(310, 20, 325, 70), 16 * 51 / 2);
    // Nothing outside its box.
    EXPECT_EQ(white_pressed.lit(300, 20, 309, 70) + white_pressed.lit(326, 20, 340, 70), 0);
    EXPECT_EQ(white_raised.lit(300, 20, 309, 70) + white_raised.lit(326, 20, 340, 70), 0);
}

// The bevels of a key: raised, the light colour (15 white, 7 black: both
// solid on the page) at the top left and the dithered 8 at the bottom right;
// pressed, whatever the key, the other way round (8 top left, 7 bottom right).
TEST(Helpers, PianoKeyBevelsRaisedAndPressed) {
    struct S {
        int k_type, flag;
        bool top_left_solid;
    };
    for (S k : {S{1, 1, true}, S{0, 1, true}, S{1, 0, false}, S{0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << k.k_type << " " << k.flag);
        Session e;
        Screen s;
        e.editor([&] {
            xclearbox(300, 10, 340, 80, 0);
            piano_key(k.k_type, k.flag, 310, 20, 325, 70, k.k_type ? 7 : 0);
            s = snapshot(*e.m);
        });
        // Columns and rows just inside the dark outline, away from the corners.
        int left = s.lit(311, 30, 311, 60), right = s.lit(324, 30, 324, 60);
        int top = s.lit(314, 21, 321, 21), bottom = s.lit(314, 69, 321, 69);
        int solid = 31, solid_row = 8;
        if (k.top_left_solid) {
            EXPECT_EQ(left, solid);
            EXPECT_EQ(top, solid_row);
            EXPECT_LT(right, solid);
            EXPECT_LT(bottom, solid_row);
        } else {
            EXPECT_LT(left, solid);
            EXPECT_LT(top, solid_row);
            EXPECT_EQ(right, solid);
            EXPECT_EQ(bottom, solid_row);
        }
        EXPECT_GT(left + right, solid + 5);  // the dithered bevel is there too
        // The dark outline of the key's box.
        EXPECT_EQ(s.lit(310, 20, 310, 70) + s.lit(325, 20, 325, 70), 0);
    }
}

// The frame drawing applies the toolkit's own record; a piano key hands the
// editor's colour, line width and line style back to the service, so what is
// drawn next (playback's marker, the page) is drawn as before the key.
TEST(Helpers, PianoKeyGivesTheDrawingStateBack) {
    struct S {
        int k_type, flag;
    };
    for (S k : {S{1, 1}, S{0, 1}, S{1, 0}, S{0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.k_type << " " << k.flag);
        Session e;
        Screen s;
        OPERATE_VALUE after{};
        e.editor([&] {
            xclearbox(290, 10, 350, 120, 0);
            tb->o_val.Color = 1;
            tb->o_val.LineWidth = 3;
            tb->o_val.LineStyle = 0;
            SetGraphCurrentValue(&tb->o_val);
            piano_key(k.k_type, k.flag, 310, 20, 325, 70, k.k_type ? 7 : 0);
            after = tb->o_val;
            Line(300, 100, 340, 100);
            s = snapshot(*e.m);
        });
        EXPECT_EQ(after.Color, 1);
        EXPECT_EQ(after.LineWidth, 3);
        EXPECT_EQ(after.LineStyle, 0);
        // A lit line three pixels thick.
        EXPECT_EQ(s.lit(300, 99, 340, 101), 41 * 3);
        EXPECT_EQ(s.lit(300, 97, 340, 97) + s.lit(300, 103, 340, 103), 0);
    }
}

// A DOS request that meets a critical error shows the disk-error box where
// the current work says, waits for a key and fails back to its caller.
TEST(CriticalError, BoxFlagAndFailedRequest) {
    struct Case {
        int work;
        int l, t, r, b, tx, ty;
    };
    for (Case c : {Case{0, 250, 180, 360, 220, 256, 208}, Case{1, 436, 130, 530, 170, 440, 160}}) {
        SCOPED_TRACE(c.work);
        Session e;
        Screen before, during;
        int handle = 0;
        uint16_t error = 0;
        int16_t derr = 0;
        e.keep_prefix = testpc::kept_dir() + "tonebook_work" + std::to_string(c.work) + "_";
        e.keys("shot:err x");
        e.editor([&] {
            before = snapshot(*e.m);
            tb->work = int16_t(c.work);
            dosrt::set_critical_handler(errhand);
            testpc::faults(e.m->dos()).set_not_ready('C', true);
            handle = dosrt::open("SCORE.MUS", 0);
            error = dosrt::last_error();
            derr = tb->derr;
            testpc::faults(e.m->dos()).set_not_ready('C', false);
        });
        during = e.shots["err"];
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(error, 0xFFFF);
        EXPECT_EQ(derr, 1);
        // Everything the handler drew lies in its box, and the box is filled.
        for (auto [x, y] : diff(before, during)) {
            ASSERT_TRUE(x >= c.l && x <= c.r && y >= c.t && y <= c.b) << x << "," << y;
        }
        EXPECT_GT(during.lit(c.l, c.t, c.r, c.b), 0);
        // The message at its text position.
        Screen ref = reference_texts({{c.tx, c.ty, dosrt::gb("磁盘出错")}});
        expect_legible(during, ref, c.tx, c.ty - 15, c.tx + 63, c.ty);
    }
}

// A disk that fails while the title screen reads its files: the message shows
// in the middle of the screen, though start-up has not yet set the drawing
// record.
TEST(CriticalError, DuringTheTitleScreenTheMessageShows) {
    Session e;
    e.keep_prefix = testpc::kept_dir() + "tonebook_title_";
    testpc::faults(e.m->dos()).set_not_ready('C', true);
    e.tonebook("shot:err x wait:3000 x Esc wait:20000 x");
    ASSERT_TRUE(e.shots.count("err"));
    const Screen& s = e.shots["err"];
    EXPECT_EQ(e.left()->derr, 1);
    Screen ref = reference_texts({{256, 208, dosrt::gb("磁盘出错")}});
    expect_legible(s, ref, 256, 193, 319, 208);
    // The box around the text is filled too.
    EXPECT_GT(s.lit(250, 180, 360, 192) + s.lit(250, 210, 360, 220), 100);
}

// The images captured at start-up fit their buffers and show what they were
// drawn as: the selection bar solid, the sharp sign a 6 x 6 "#", the arrow
// gone again after a second exclusive-or.
TEST(CursorImages, FitTheirBuffersAndShowTheirShapes) {
    Session e;
    uint16_t sizes[5] = {};
    Screen bar, sharp, twice, before;
    e.editor([&] {
        ImageSize(202, 96, 221, 121, &sizes[0]);
        ImageSize(202, 96, 213, 107, &sizes[1]);
        ImageSize(208, 97, 213, 102, &sizes[2]);
        ImageSize(0, 0, 63, 15, &sizes[3]);
        ImageSize(233, 126, 534, 280, &sizes[4]);
        xclearbox(300, 10, 400, 40, 0);
        before = snapshot(*e.m);
        PutImage(300, 10, tb->fix, 1);
        bar = snapshot(*e.m);
        PutImage(300, 10, tb->fix, 1);
        PutImage(380, 30, tb->jing, 0);
        sharp = snapshot(*e.m);
        PutImage(380, 30, tb->jing, 1);
        PutImage(50, 156, tb->jian, 1);
        PutImage(50, 156, tb->jian, 1);
        PutImage(202, 96, tb->kuang, 1);
        PutImage(202, 96, tb->kuang, 1);
        twice = snapshot(*e.m);
    });
    EXPECT_LE(sizes[0], sizeof(tb->kuang));
    EXPECT_LE(sizes[1], sizeof(tb->jian));
    EXPECT_LE(sizes[2], sizeof(tb->jing));
    EXPECT_LE(sizes[3], sizeof(tb->fix));
    EXPECT_LE(sizes[4], 23566);
    EXPECT_EQ(bar.lit(300, 10, 363, 25), 64 * 16);
    EXPECT_EQ(bar.lit(300, 26, 400, 40) + bar.lit(364, 10, 400, 25), 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(sharp.at(380 + x, 30 + y), int(x == 1 || x == 4 || y == 1 || y == 4)) << x << "," << y;
    EXPECT_EQ(sharp.lit(300, 10, 379, 40), 0);
    // The sharp put twice by exclusive-or, the cursors twice: all as before.
    EXPECT_EQ(twice, before);
}

TEST(MainScreen, SameWithTheTextDriverResident) {
    Session e;
    e.run_program("GFXDRV");
    e.tonebook(kLookAndLeave);
    ASSERT_TRUE(e.shots.count("main"));
    EXPECT_EQ(e.shots["main"], main_screen());
}
