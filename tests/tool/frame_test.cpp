// Frames, key buttons and pull boxes: the calls they make to the graphics
// service, in order, seen by a recording handler in front of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dosrt/gbtext.h"
#include "tests/support/pc_fixture.h"
#include "tests/tool/gs_recorder.h"
#include "tool/tool.h"

namespace {

using Calls = std::vector<std::string>;

// Runs body as a program with the toolkit's globals and records its calls.
Calls record(const std::function<void()>& body) {
    // Each recording builds its own machine and recorder, so a test can record several times, even
    // in a loop, without one run's calls or settings showing up in the next.
    testpc::PC pc;
    tooltest::GsRecorder rec;
    pc.run<dosrt::Context<tk>>([&] {
        rec.install();
        body();
        rec.uninstall();
        return 0;
    });
    // The recorder belongs to the host function, not to the program that ran, so its lines are
    // still there after the run has ended.
    return rec.calls;
}

// Gives a baseline that draws every part: a one-pixel border, a bevel two pixels wide with pattern
// 1, and a filled face. Tests change only the fields they are about, and expected lines elsewhere
// rely on these defaults, such as colours 15 and 8 for the two bevel halves.
FRAME_TYPE frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    FRAME_TYPE f{};
    f.x1 = x1, f.y1 = y1, f.x2 = x2, f.y2 = y2;
    f.border_pattern = 1, f.border_color = 0, f.border_width = 1, f.fill_border_flag = 1;
    f.center_pattern = 1, f.center_color = 7, f.fill_centr_flag = 1;
    f.frame_width = 2, f.frame_pattern = 1, f.up_color = 15, f.down_color = 8;
    return f;
}

// Each part starts where the one outside it ends. With the left edge at 10, border width 1 puts
// the bevel at 11, frame width 2 puts its inner edge at 13, and the face starts one further in at
// 14. The three patterns differ so that each settings line shows which part it belongs to.
TEST(DrawFrame, FullSequenceOfABorderedFrame) {
    FRAME_TYPE f = frame(10, 20, 110, 60);
    f.frame_pattern = 3;
    f.center_pattern = 4;
    f.border_pattern = 5;
    f.border_color = 9;
    Calls got = record([&] { draw_frame(f); });
    Calls want = {
        "Value c=15 ls=0 lw=1 fc=15 fp=3",
        "Line 11 21 11 59", "Line 11 21 109 21", "Line 109 21 107 23",
        "Line 107 23 13 23", "Line 13 23 13 57", "Line 13 57 11 59",
        "Fill 12 22 15", "Fill 12 25 15",
        "Value c=8 ls=0 lw=1 fc=8 fp=3",
        "Line 109 21 109 59", "Line 109 59 11 59", "Line 11 59 13 57",
        "Line 13 57 107 57", "Line 107 57 107 23", "Line 107 23 109 21",
        "Fill 108 58 8",
        "Value c=7 ls=0 lw=1 fc=7 fp=4",
        "Rect 14 24 106 56 1", "Fill 14 24 7",
        "Value c=9 ls=0 lw=1 fc=9 fp=5",
        "Rect 10 20 110 60 0",
        "Value c=15 ls=0 lw=1 fc=6 fp=5",
    };
    // Comparing the whole list makes an extra, missing or reordered call fail. Order matters
    // because each settings line governs the drawing calls after it.
    EXPECT_EQ(got, want);
}

// How the border flag and width decide the bevel's inset and the border drawn.
TEST(DrawFrame, BorderFlagAndWidth) {
    // Flag 0 ignores the width and leaves the bevel on the outer edge. Flag 1 insets it by the
    // width: widths 2 and 3 use one thick outline, while from 4 on there are two thin outlines
    // with a flood fill between them, so width 4 puts the inner one at 10 + 4 = 14. Flag 2 keeps
    // the inset but draws no border.
    struct Case {
        int16_t flag, width;
        const char* first_line;  // first bevel line: its inset
        Calls border;            // the border's settings and outlines
    } cases[] = {
        {0, 1, "Line 10 20 10 60", {}},
        {0, 5, "Line 10 20 10 60", {}},
        {1, 1, "Line 11 21 11 59", {"Value c=9 ls=0 lw=1 fc=9 fp=5", "Rect 10 20 110 60 0"}},
        {1, 2, "Line 12 22 12 58", {"Value c=9 ls=0 lw=3 fc=9 fp=5", "Rect 10 20 110 60 0"}},
        {1, 3, "Line 13 23 13 57", {"Value c=9 ls=0 lw=3 fc=9 fp=5", "Rect 10 20 110 60 0"}},
        {1, 4, "Line 14 24 14 56",
         {"Value c=9 ls=0 lw=1 fc=9 fp=5", "Rect 10 20 110 60 0", "Rect 14 24 106 56 0", "Fill 14 24 9"}},
        {1, 6, "Line 16 26 16 54",
         {"Value c=9 ls=0 lw=1 fc=9 fp=5", "Rect 10 20 110 60 0", "Rect 16 26 104 54 0", "Fill 14 24 9"}},
        {2, 3, "Line 13 23 13 57", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flag " + std::to_string(c.flag) + " width " + std::to_string(c.width));
        FRAME_TYPE f = frame(10, 20, 110, 60);
        f.fill_border_flag = c.flag;
        f.border_width = c.width;
        f.border_color = 9;
        f.border_pattern = 5;
        // With the face off, nothing is drawn between the bevel and the border, so the slice taken
        // below holds border calls alone.
        f.fill_centr_flag = 0;
        Calls got = record([&] { draw_frame(f); });
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[1], c.first_line);
        // Everything after the bottom-right half and before the final settings.
        auto it = std::find(got.begin(), got.end(), "Value c=8 ls=0 lw=1 fc=8 fp=1");
        ASSERT_NE(it, got.end());
        // The dark half takes eight entries: its settings, six lines and one fill. That count
        // needs a bevel wide enough to be filled, which the default frame width of 2 gives. The
        // last entry is left out because it holds the closing settings.
        Calls border(it + 8, got.end() - 1);
        EXPECT_EQ(border, c.border);
        // The closing settings reset the colours but keep the last pattern used: 5 after a border,
        // otherwise the bevel's 1.
        EXPECT_EQ(got.back(), c.border.empty() ? "Value c=15 ls=0 lw=1 fc=6 fp=1" : "Value c=15 ls=0 lw=1 fc=6 fp=5");
    }
}

// A bevel of width 1 gets no flood fill, so the only fill that can appear is the face's. The face
// starts at 1 for the border, 1 for the bevel and 1 more, giving 3, and ends at 50 - 3 = 47 and 30
// - 3 = 27.
TEST(DrawFrame, ThinBevelIsNotFilledAndFaceOnlyWithFlagOne) {
    for (int16_t centre : {0, 1, 2}) {
        FRAME_TYPE f = frame(0, 0, 50, 30);
        f.frame_width = 1;
        f.fill_centr_flag = centre;
        Calls got = record([&] { draw_frame(f); });
        auto fills = std::count_if(got.begin(), got.end(), [](auto& s) { return s.rfind("Fill", 0) == 0; });
        auto rects = std::count_if(got.begin(), got.end(), [](auto& s) { return s.rfind("Rect", 0) == 0; });
        EXPECT_EQ(fills, centre == 1 ? 1 : 0) << centre;
        EXPECT_EQ(rects, centre == 1 ? 2 : 1) << centre;  // face + border
        if (centre == 1) {
            EXPECT_NE(std::find(got.begin(), got.end(), "Rect 3 3 47 27 1"), got.end());
        }
    }
}

TEST(DrawFrame, CallerRecordUnchangedAndOtherSettingsKept) {
    FRAME_TYPE f = frame(10, 20, 110, 60);
    FRAME_TYPE copy = f;
    uint16_t bk = 0, wm = 0, asp = 0;
    // The values are set and read inside the body, while the program is running; the locals carry
    // them out for the checks after it.
    record([&] {
        tk->value.BkColor = 3;
        tk->value.WriteMode = 4;
        tk->value.YAspectratio = 10000;
        tk->value.LineStyle = 2;
        draw_frame(f);
        bk = tk->value.BkColor, wm = tk->value.WriteMode, asp = tk->value.YAspectratio;
        EXPECT_EQ(tk->value.Color, 15);
        EXPECT_EQ(tk->value.FillColor, 6);
        EXPECT_EQ(tk->value.LineWidth, 1);
        EXPECT_EQ(tk->value.LineStyle, 0);
    });
    EXPECT_EQ(std::memcmp(&f, &copy, sizeof f), 0);
    EXPECT_EQ(bk, 3);
    EXPECT_EQ(wm, 4);
    EXPECT_EQ(asp, 10000);
}

// Flag 1 draws the light half first, inset by one pixel behind an outline. Flag 0 starts with the
// dark colour right on the key's edge and has no outline.
TEST(DrawKeyNode, ReleasedAndPressedLooks) {
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        uint16_t c = 0, lw = 0, ls = 0, fc = 0, fp = 0;
        Calls got = record([&] {
            tk->value.Color = 2;
            tk->value.LineWidth = 3;
            tk->value.LineStyle = 0;
            draw_key_node(flag, 100, 50, 160, 72, "F1", 0);
            c = tk->value.Color, lw = tk->value.LineWidth, ls = tk->value.LineStyle;
            fc = tk->value.FillColor, fp = tk->value.FillPatternIndex;
        });
        ASSERT_GE(got.size(), 8u);
        if (flag == 1) {
            EXPECT_EQ(got[0], "Value c=15 ls=0 lw=1 fc=15 fp=1");
            EXPECT_EQ(got[1], "Line 101 51 101 71");
        } else {
            EXPECT_EQ(got[0], "Value c=8 ls=0 lw=1 fc=8 fp=1");
            EXPECT_EQ(got[1], "Line 100 50 100 72");
        }
        auto rects = std::count(got.begin(), got.end(), "Rect 100 50 160 72 0");
        EXPECT_EQ(rects, flag == 1 ? 1 : 0);
        // The label comes last, followed by a settings line that puts back the caller's colour,
        // line width and style. Fill colour and pattern are not put back and stay at 6 and 1.
        Calls tail(got.end() - 4, got.end());
        Calls want = {"Value c=0 ls=0 lw=1 fc=6 fp=1", "XY 104 69", "Text F1", "Value c=2 ls=0 lw=3 fc=6 fp=1"};
        EXPECT_EQ(tail, want);
        EXPECT_EQ(c, 2);
        EXPECT_EQ(lw, 3);
        EXPECT_EQ(ls, 0);
        EXPECT_EQ(fc, 6);
        EXPECT_EQ(fp, 1);
    }
}

// Every step moves each side out by 4 and stops it at the box edge: from 105, 108 the bottom would
// reach 112 but is held at 110. The shadow is two bars, each shifted by its width of 3, below and
// to the right of the box.
TEST(PullRectangle, GrowsFromStartPointThenShadow) {
    Calls got = record([] { pull_rectangle(100, 100, 120, 110, 105, 108, 4, 3, 15, 7); });
    Calls want = {
        "Value c=15 ls=0 lw=1 fc=7 fp=1",
        "Rect 105 108 105 108 1",  // the bare start point
        "Rect 101 104 109 110 1",
        "Rect 100 100 113 110 1",
        "Rect 100 100 117 110 1",
        "Rect 100 100 120 110 1",  // the full box
        "Value c=0 ls=0 lw=1 fc=0 fp=1",
        "Rect 103 111 123 113 1",
        "Rect 121 103 123 113 1",
    };
    EXPECT_EQ(got, want);
}

TEST(PullRectangle, StartOnOrOutsideEdgesUsesCentre) {
    struct Case {
        int sx, sy;
    } cases[] = {{100, 105}, {120, 105}, {50, 300}, {110, 100}, {110, 110}, {-5, -5}};
    for (auto c : cases) {
        Calls got = record([&] { pull_rectangle(100, 100, 120, 110, c.sx, c.sy, 1, 2, 15, 7); });
        ASSERT_GE(got.size(), 2u);
        // A start coordinate counts only when strictly between the edges; otherwise that axis
        // takes the middle, (100 + 120) / 2 = 110 or (100 + 110) / 2 = 105.
        int sx = (c.sx > 100 && c.sx < 120) ? c.sx : 110;
        int sy = (c.sy > 100 && c.sy < 110) ? c.sy : 105;
        EXPECT_EQ(got[1], "Rect " + std::to_string(sx) + " " + std::to_string(sy) + " " + std::to_string(sx) + " " +
                              std::to_string(sy) + " 1")
            << c.sx << "," << c.sy;
    }
}

TEST(PullRectangle, BigStepGoesStraightToFullBox) {
    Calls got = record([] { pull_rectangle(10, 10, 30, 20, 0, 0, 100, 4, 1, 2); });
    Calls rects = {got.begin() + 1, got.begin() + 3};
    Calls want = {"Rect 20 15 20 15 1", "Rect 10 10 30 20 1"};
    EXPECT_EQ(rects, want);
    // Six calls are the settings, the two growth boxes, the shadow's settings and its two bars, so
    // no intermediate box was drawn.
    EXPECT_EQ(got.size(), 6u);
}

// A step of 0 grows the box by 1 per round, as the middle box 11 10 13 12 around 12, 11 shows;
// without that the box would never reach its edges.
TEST(PullRectangle, StepBelowOneStillEnds) {
    Calls got = record([] { pull_rectangle(10, 10, 14, 12, 0, 0, 0, 1, 1, 2); });
    Calls want = {"Value c=1 ls=0 lw=1 fc=2 fp=1", "Rect 12 11 12 11 1", "Rect 11 10 13 12 1",
                  "Rect 10 10 14 12 1", "Value c=0 ls=0 lw=1 fc=0 fp=1", "Rect 11 13 15 13 1",
                  "Rect 15 11 15 13 1"};
    EXPECT_EQ(got, want);
}

TEST(PullBox, HeaderAndCentredTitle) {
    Calls got = record([] { pull_box(100, 100, 301, 200, 0, 0, 50, 4, 7, 9, 1, 3, "Hello", 15, 0); });
    // The header is drawn after the box and its shadow, so its five calls end the list. The centre
    // is (100 + 301) / 2 = 200 with the half dropped, and 200 - 16 gives the 184 below.
    Calls tail(got.end() - 5, got.end());
    // Centre 200, 5 bytes: (5 / 2) * 8 = 16 to the left.
    Calls want = {"Value c=0 ls=0 lw=1 fc=1 fp=3", "Rect 100 100 301 120 1", "Value c=15 ls=0 lw=1 fc=1 fp=3",
                  "XY 184 120", "Text Hello"};
    EXPECT_EQ(tail, want);
    // The body is filled with pattern 1 whatever the body pattern says.
    EXPECT_EQ(got[0], "Value c=0 ls=0 lw=1 fc=7 fp=1");
}

TEST(PullBox, EmptyTitleDrawsBoxAndShadowOnly) {
    Calls box = record([] { pull_box(100, 100, 300, 200, 0, 0, 50, 4, 7, 9, 1, 3, "", 15, 0); });
    Calls rect = record([] { pull_rectangle(100, 100, 300, 200, 0, 0, 50, 4, 0, 7); });
    // Equal lists prove that an empty title also drops the header bar, not just the text.
    EXPECT_EQ(box, rect);
}

TEST(PullBox, HanziTitleCountsBytes) {
    const char* title = dosrt::gb("对话");  // 4 bytes
    Calls got = record([&] { pull_box(0, 0, 200, 100, 0, 0, 500, 2, 7, 1, 1, 1, title, 0, 0); });
    // The position is the entry just before the text. Four bytes shift it by (4 / 2) * 8 = 16 from
    // the centre at 100, giving 84; counting two characters instead would give 92.
    EXPECT_EQ(got[got.size() - 2], "XY 84 20");
}

}  // namespace
