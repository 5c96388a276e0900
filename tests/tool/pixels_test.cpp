// What the toolkit leaves on the page, drawn through the resident graphics
// service: button looks, frame borders, pull boxes and their shadows, the
// screen under a zoomed window, the pager's pages and TKDEMO's screens.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "host/capture.h"
#include "tests/support/pc_fixture.h"
#include "tests/tool/gs_recorder.h"
#include "tool/tool.h"
#include "tests/support/screen.h"

namespace {

using testpc::Screen;

struct Globals {
    WINDOW_TYPE win;
    char text[1200];
};

struct PixRun {
    testpc::PC pc;
    Globals* g = nullptr;
    bool service = false;
    PixRun() {
        pc.script->set_shot_writer([this](const std::string& f) {
            std::string err;
            host::write_screen(*pc.m, f, err);
        });
    }
    Screen shot() {
        Screen s;
        s = testpc::snapshot(*pc.m);
        return s;
    }
    void png(const std::string& name) {
        std::string err;
        host::write_screen(*pc.m, testpc::kept_dir() + "tooltest_" + name + ".png", err);
    }
    void go(const std::function<void()>& body) {
        pc.run<tooltest::ToolContext<Globals>>([&] {
            g = tooltest::Own<Globals>::p;
            tk->value.YAspectratio = 10000;
            tk->value.LineWidth = 1;
            tk->value.FillPatternIndex = 1;
            EnterGraph();
            service = pc.m->hgc().graphics();
            if (service) body();
            return 0;
        });
    }
};

int lit(const Screen& s, int x, int y) { return s[size_t(y) * pc::Hgc::WIDTH + size_t(x)]; }
int lit_in_row(const Screen& s, int y, int x1, int x2) {
    int n = 0;
    for (int x = x1; x <= x2; x++) n += lit(s, x, y);
    return n;
}
int lit_in_col(const Screen& s, int x, int y1, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; y++) n += lit(s, x, y);
    return n;
}
bool same_area(const Screen& a, const Screen& b, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (lit(a, x, y) != lit(b, x, y)) return false;
    return true;
}

void fill_screen(int colour) {
    tk->value.Color = uint16_t(colour);
    tk->value.FillColor = uint16_t(colour);
    tk->value.FillPatternIndex = 1;
    SetGraphCurrentValue(&tk->value);
    Rectangle(0, 0, 639, 399, 1);
}

// Whether a graphics service answers on a fresh machine.
bool service_present() {
    PixRun r;
    r.go([] {});
    return r.service;
}

#define NEED_SERVICE(r) \
    if (!(r).service) GTEST_SKIP() << "no graphics service answers"

TEST(ToolPixels, ReleasedAndPressedButtons) {
    PixRun r;
    Screen up, down;
    r.go([&] {
        fill_screen(15);
        draw_key_node(1, 100, 50, 160, 72, "F1", 0);
        up = r.shot();
        r.png("button_up");
        draw_key_node(0, 100, 50, 160, 72, "F1", 0);
        down = r.shot();
        r.png("button_down");
    });
    NEED_SERVICE(r);
    // Released: a dark 1-pixel border, then a solid light top-left bevel and
    // a half-lit bottom-right one.
    EXPECT_EQ(lit_in_row(up, 50, 100, 160), 0);
    EXPECT_EQ(lit_in_col(up, 100, 50, 72), 0);
    EXPECT_EQ(lit_in_row(up, 72, 100, 160), 0);
    EXPECT_EQ(lit_in_row(up, 52, 104, 156), 53);
    int bottom_band = lit_in_row(up, 70, 104, 156);
    EXPECT_GT(bottom_band, 10);
    EXPECT_LT(bottom_band, 43);
    // Pressed: no border; the bevel starts at the button's edge, dark half on top.
    EXPECT_EQ(lit_in_row(down, 50, 101, 159), 59);
    EXPECT_EQ(lit_in_col(down, 100, 50, 72), 23);
    int top_band = lit_in_row(down, 51, 104, 156);
    EXPECT_GT(top_band, 10);
    EXPECT_LT(top_band, 43);
    EXPECT_EQ(lit_in_row(down, 71, 104, 156), 53);
    // The caption is dark on the light face, at the same place both times.
    int dark = 0;
    for (int y = 54; y <= 69; y++) dark += 27 - lit_in_row(up, y, 104, 130);
    EXPECT_GT(dark, 20);
    EXPECT_TRUE(same_area(up, down, 104, 54, 140, 68));
    // Outside the button nothing changed.
    EXPECT_EQ(lit_in_row(up, 49, 90, 170), 81);
    EXPECT_EQ(lit_in_row(down, 73, 90, 170), 81);
}

TEST(ToolPixels, FrameBordersAndFace) {
    PixRun r;
    Screen s;
    r.go([&] {
        FRAME_TYPE f{};
        f.x1 = 20, f.y1 = 20, f.x2 = 200, f.y2 = 100;
        f.border_pattern = 1, f.border_color = 15, f.border_width = 6, f.fill_border_flag = 1;
        f.center_pattern = 1, f.center_color = 0, f.fill_centr_flag = 1;
        f.frame_width = 3, f.frame_pattern = 1, f.up_color = 15, f.down_color = 15;
        draw_frame(f);
        // The same frame with a face left alone over a lit area.
        tk->value.FillColor = 15;
        SetGraphCurrentValue(&tk->value);
        Rectangle(300, 20, 480, 100, 1);
        f.x1 = 300, f.x2 = 480;
        f.fill_centr_flag = 0;
        draw_frame(f);
        s = r.shot();
        r.png("frames");
    });
    NEED_SERVICE(r);
    // A filled ring of the border colour, rows 20..26, then the bevel inside
    // it (3 wide, filled) down to row 29, then the dark face.
    EXPECT_EQ(lit_in_col(s, 110, 20, 29), 10);
    EXPECT_EQ(lit_in_col(s, 22, 30, 90), 61);
    EXPECT_EQ(lit_in_col(s, 110, 30, 90), 0);
    EXPECT_EQ(lit_in_row(s, 60, 30, 190), 0);
    EXPECT_EQ(lit_in_row(s, 60, 191, 200), 10);
    // The face left alone shows what was there.
    EXPECT_EQ(lit_in_row(s, 60, 310, 470), 161);
    // Nothing outside the frame.
    EXPECT_EQ(lit_in_row(s, 19, 0, 639), 0);
    EXPECT_EQ(lit_in_row(s, 101, 0, 639), 0);
}

TEST(ToolPixels, PullBoxWithShadowAndTitle) {
    PixRun r;
    Screen s;
    r.go([&] {
        fill_screen(15);
        pull_box(100, 100, 300, 200, 150, 150, 7, 5, 7, 1, 0, 1, "TITLE", 15, 0);
        s = r.shot();
        r.png("pullbox");
    });
    NEED_SERVICE(r);
    // The header band is dark with the title lit in it; the body light.
    EXPECT_GT(lit_in_row(s, 112, 180, 220), 0);
    EXPECT_EQ(lit_in_row(s, 103, 102, 170), 0);
    EXPECT_EQ(lit_in_row(s, 150, 101, 299), 199);
    // Shadow strips below and to the right, offset 5, on the light screen.
    EXPECT_EQ(lit_in_row(s, 203, 105, 305), 0);
    EXPECT_EQ(lit_in_col(s, 303, 105, 205), 0);
    EXPECT_EQ(lit_in_row(s, 203, 95, 104), 10);
    EXPECT_EQ(lit_in_col(s, 303, 95, 104), 10);
    EXPECT_EQ(lit_in_row(s, 206, 95, 320), 226);
}

TEST(ToolPixels, PullRectangleGrowsStepByStep) {
    PixRun r;
    tooltest::GsRecorder rec;
    std::vector<int> lit_counts;  // lit pixels of the box area after each filled rectangle
    r.go([&] {
        rec.after = [&](const std::string& c) {
            if (c.rfind("Rect", 0) != 0) return;
            Screen s = r.shot();
            int n = 0;
            for (int y = 100; y <= 180; y++) n += lit_in_row(s, y, 200, 360);
            lit_counts.push_back(n);
        };
        rec.install();
        pull_rectangle(200, 100, 360, 180, 300, 120, 16, 6, 15, 15);
        rec.uninstall();
        r.png("pull_rectangle");
    });
    NEED_SERVICE(r);
    // Start point, growing boxes, the full box, then the two shadow strips.
    ASSERT_GE(lit_counts.size(), 5u);
    EXPECT_EQ(lit_counts[0], 1);
    for (size_t i = 1; i + 2 < lit_counts.size(); i++) EXPECT_GT(lit_counts[i], lit_counts[i - 1]) << i;
    const int full = 161 * 81;
    EXPECT_EQ(lit_counts[lit_counts.size() - 3], full);
    // The shadow strips lie outside the box and leave it as it is.
    EXPECT_EQ(lit_counts.back(), full);
}

TEST(ToolPixels, ErasedZoomWindowRestoresScreen) {
    PixRun r;
    Screen before, open, after;
    uint16_t free_before = 0, free_after = 0;
    r.go([&] {
        // Something to cover: a few buttons and a pull box.
        pull_box(60, 60, 560, 340, 0, 0, 40, 4, 7, 1, 0, 1, "UNDER", 15, 0);
        for (int i = 0; i < 5; i++) draw_key_node(i & 1, 80 + 90 * i, 280, 160 + 90 * i, 302, "KEY", 0);
        before = r.shot();
        free_before = r.pc.m->dos().largest_free();
        WINDOW_TYPE& w = r.g->win;
        w = WINDOW_TYPE{};
        w.WindowType = 1;
        w.XLeft = 100, w.YTop = 100, w.XRight = 340, w.YBottom = 292;
        w.WindowColor = 15, w.WindowPattern = 1, w.BorderColor = 0, w.BorderWidth = 2;
        zoom_window(&w, &w.NumberOfWindow);
        open = r.shot();
        r.png("zoom_open");
        clear_window(&w, 0, 1);
        erase_window(&w);
        after = r.shot();
        free_after = r.pc.m->dos().largest_free();
    });
    NEED_SERVICE(r);
    EXPECT_FALSE(same_area(before, open, 100, 100, 340, 292));
    EXPECT_TRUE(same_area(before, open, 0, 0, 639, 99));
    EXPECT_TRUE(same_area(before, open, 341, 0, 639, 399));
    EXPECT_TRUE(before == after);
    EXPECT_EQ(free_after, free_before);
}

TEST(ToolPixels, PagerPagesReplaceEachOther) {
    PixRun r;
    std::string dir = r.pc.c.path();
    r.pc.keys("shot:" + dir + "/p1.png PgDn shot:" + dir + "/p2.png PgUp shot:" + dir + "/p1b.png Esc");
    int res = 99;
    Screen end;
    r.go([&] {
        fill_screen(15);
        std::string t;
        for (int i = 0; i < 12; i++) t += "line " + std::to_string(i) + "\n";
        t += "end$";
        std::memcpy(r.g->text, t.data(), t.size());
        res = outstr(100, 100, 400, 200, 0, 15, '\n', '~', '$', r.g->text);
        end = r.shot();
    });
    NEED_SERVICE(r);
    EXPECT_EQ(res, 0);
    std::string p1 = r.pc.c.read("p1.png"), p2 = r.pc.c.read("p2.png"), p1b = r.pc.c.read("p1b.png");
    ASSERT_FALSE(p1.empty());
    EXPECT_TRUE(p1 != p2);
    EXPECT_TRUE(p1 == p1b);
    std::ofstream(testpc::kept_dir() + "tooltest_pager_p1.png", std::ios::binary) << p1;
    std::ofstream(testpc::kept_dir() + "tooltest_pager_p2.png", std::ios::binary) << p2;
    // Text rows hold dark glyph pixels; nothing is drawn below the prompt row.
    EXPECT_LT(lit_in_row(end, 110, 100, 300), 201);
    EXPECT_EQ(lit_in_row(end, 201, 0, 639), 640);
}

TEST(ToolPixels, TkdemoWindowClosesBackToPanel) {
    if (!service_present()) GTEST_SKIP() << "no graphics service answers";
    PixRun r;
    std::string d = r.pc.c.path() + "/";
    r.pc.keys("F3 wait:400 shot:" + d + "a.png F1 wait:1000 shot:" + d + "b.png PgDn wait:100 shot:" + d +
              "c.png Esc wait:400 shot:" + d + "d.png F2 wait:400 shot:" + d + "e.png Esc");
    int code = r.pc.run_program("TKDEMO");
    EXPECT_EQ(code, 0);
    std::string a = r.pc.c.read("a.png"), b = r.pc.c.read("b.png"), c = r.pc.c.read("c.png");
    std::string dd = r.pc.c.read("d.png"), e = r.pc.c.read("e.png");
    for (auto* n : {"a", "b", "c", "d", "e"}) {
        std::ofstream(testpc::kept_dir() + std::string("tooltest_tkdemo_") + n + ".png", std::ios::binary) << r.pc.c.read(std::string(n) + ".png");
    }
    ASSERT_FALSE(a.empty());
    // Open on page 1, then page 2; closed, the panel is as before; F2 adds a box.
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(b != c);
    EXPECT_TRUE(a == dd);
    EXPECT_TRUE(dd != e);
}

// A screen written as PBM by a scripted shot (a set bit is dark).
using testpc::read_pbm;

TEST(ToolPixels, TkdemoButtonsGoDownAndUpWithTheirKeys) {
    if (!service_present()) GTEST_SKIP() << "no graphics service answers";
    PixRun r;
    std::string d = r.pc.c.path() + "/";
    r.pc.keys("wait:100 shot:" + d + "before.pbm F3 wait:50 shot:" + d + "down.pbm wait:500 shot:" + d +
              "up.pbm Esc wait:50 shot:" + d + "esc.pbm");
    EXPECT_EQ(r.pc.run_program("TKDEMO"), 0);
    Screen before = read_pbm(r.pc.c.read("before.pbm")), down = read_pbm(r.pc.c.read("down.pbm"));
    Screen up = read_pbm(r.pc.c.read("up.pbm")), esc = read_pbm(r.pc.c.read("esc.pbm"));
    // F3's button (322..418, 318..340): released, its dark border and solid
    // light top bevel; pressed, a lit bevel line at its edge and a half-lit
    // top band.
    EXPECT_EQ(lit_in_col(before, 322, 319, 339), 0);
    EXPECT_EQ(lit_in_row(before, 320, 326, 414), 89);
    EXPECT_EQ(lit_in_col(down, 322, 319, 339), 21);
    int band = lit_in_row(down, 319, 326, 414);
    EXPECT_GT(band, 20);
    EXPECT_LT(band, 70);
    EXPECT_TRUE(up == before);
    // The other buttons stayed released; Esc's own button goes down on Esc.
    EXPECT_TRUE(same_area(down, before, 60, 300, 300, 350));
    EXPECT_EQ(lit_in_col(esc, 448, 319, 339), 21);
    EXPECT_EQ(lit_in_col(esc, 322, 319, 339), 0);
}

TEST(ToolPixels, TkdemoWindowInsideClearedToPaper) {
    if (!service_present()) GTEST_SKIP() << "no graphics service answers";
    PixRun r;
    std::string d = r.pc.c.path() + "/";
    r.pc.keys("F1 wait:1000 shot:" + d + "open.pbm Esc Esc");
    EXPECT_EQ(r.pc.run_program("TKDEMO"), 0);
    Screen open = read_pbm(r.pc.c.read("open.pbm"));
    // The window (120, 56)-(520, 346) opens half-lit and is cleared to solid
    // paper before the text: right of the text lines it is lit throughout,
    // bounded by its dark border.
    for (int y : {100, 200, 300}) {
        EXPECT_EQ(lit_in_row(open, y, 400, 518), 119) << y;
        EXPECT_EQ(lit_in_row(open, y, 519, 520), 0) << y;
    }
    // The header band stays dark, outside the window the panel is untouched.
    EXPECT_EQ(lit_in_row(open, 60, 200, 500), 0);
    EXPECT_EQ(lit_in_row(open, 200, 530, 590), 61);
}

}  // namespace
