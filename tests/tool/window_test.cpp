// Window zoom and the text pager: their service calls, pages and keys, on a
// fresh machine.
#include <gtest/gtest.h>

#include <cstring>

#include "dosrt/gbtext.h"
#include "tests/support/pc_fixture.h"
#include "tests/tool/gs_recorder.h"
#include "tool/tool.h"

namespace {

using Calls = std::vector<std::string>;

struct Globals {
    WINDOW_TYPE win;
    uint16_t num;
    char text[4000];
};

using WinRun = tooltest::RecordedRun<Globals>;

void window(WINDOW_TYPE& w, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    w = WINDOW_TYPE{};
    w.WindowType = 3;
    w.XLeft = x1, w.YTop = y1, w.XRight = x2, w.YBottom = y2;
    w.WindowColor = 7;
    w.WindowPattern = 1;
    w.BorderColor = 15;
    w.BorderWidth = 2;
    w.HeaderColor = 1;
    w.HeaderPattern = 1;
}

TEST(ZoomWindow, NineGrowingOutlinesThenTheWindow) {
    WinRun r;
    pc::FarPtr buf_after, save_seen;
    uint16_t type_after = 0, x1 = 0, y2 = 0, num = 0;
    uint64_t t0 = 0, t1 = 0;
    uint16_t free_before = 0, free_open = 0, free_after = 0, freed_again = 0;
    bool buffer_cleared = false;
    r.go([&] {
        pc::Dos& dos = r.pc.m->dos();
        window(r.g->win, 100, 100, 340, 292);
        free_before = dos.largest_free();
        t0 = r.pc.m->now_us();
        zoom_window(&r.g->win, &r.g->num);
        t1 = r.pc.m->now_us();
        free_open = dos.largest_free();
        buf_after = r.g->win.BufferPtr;
        type_after = r.g->win.WindowType;
        x1 = r.g->win.XLeft;
        y2 = r.g->win.YBottom;
        num = r.g->num;
        r.g->win.NumberOfWindow = r.g->num;
        erase_window(&r.g->win);
        free_after = dos.largest_free();
        buffer_cleared = r.g->win.BufferPtr.null();
        // A block made afterwards may take the save block's place: erasing the
        // window again must not free it.
        pc::FarPtr other = dosrt::farmalloc(4000);
        uint16_t held = dos.largest_free();
        erase_window(&r.g->win);
        freed_again = uint16_t(dos.largest_free() - held);
        dosrt::farfree(other);
    });
    EXPECT_TRUE(buffer_cleared);
    EXPECT_EQ(freed_again, 0);
    r.rec.calls.pop_back();  // the second erase's CloseWindow
    Calls& c = r.rec.calls;
    ASSERT_EQ(c.size(), 2u + 9 * 2 + 2 + 1);
    EXPECT_EQ(c[0], "ImageSize 100 100 340 292");
    EXPECT_EQ(c[1], "GetImage 100 100 340 292");
    Calls outlines;
    for (int k = 0; k < 9; k++) {
        std::string o = c[2 + 2 * k];
        outlines.push_back(o.substr(0, o.find(" buf=")));
        EXPECT_EQ(c[3 + 2 * k], "Close " + std::to_string(num));
    }
    // Frames at i = 1 2 3 4 5 6 7 9 12.
    Calls want = {"Open t=0 155 144 170 156", "Open t=0 150 140 180 164", "Open t=0 145 136 190 172",
                  "Open t=0 140 132 200 180", "Open t=0 135 128 210 188", "Open t=0 130 124 220 196",
                  "Open t=0 125 120 230 204", "Open t=0 115 112 250 220", "Open t=0 100 100 280 244"};
    EXPECT_EQ(outlines, want);
    // The real window, with the spare block, then the whole screen as view port.
    EXPECT_EQ(c[20].substr(0, c[20].find(" buf=")), "Open t=3 100 100 340 292");
    EXPECT_EQ(c[21], "ViewPort 0 0 640 480");
    EXPECT_EQ(c[22], "Close " + std::to_string(num));
    char spare[16];
    std::snprintf(spare, sizeof spare, "%04X:%04X", buf_after.seg, buf_after.off);
    EXPECT_EQ(c[20].find(spare), std::string::npos) << "the window is opened with the spare block";
    EXPECT_EQ(type_after, 3);
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(y2, 292);
    EXPECT_FALSE(buf_after.null());
    EXPECT_GE(t1 - t0, 9 * 55000u);
    // The spare block is gone once the window is open; the save block with
    // erase_window.
    EXPECT_LT(free_open, free_before);
    EXPECT_EQ(free_after, free_before);
}

TEST(ZoomWindow, NoMemoryEndsProgram) {
    WinRun r;
    bool returned = false;
    int code = r.go([&] {
        pc::Dos& dos = r.pc.m->dos();
        ASSERT_NE(dos.alloc(dos.largest_free(), dosrt::psp()), 0);
        window(r.g->win, 0, 0, 300, 200);
        zoom_window(&r.g->win, &r.g->num);
        returned = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.out, "memory full\r\n");
    EXPECT_EQ(r.rec.only("Open").size(), 0u);
}

TEST(ClearWindow, FloodsInsideLowerLeftCorner) {
    WinRun r;
    r.go([&] {
        window(r.g->win, 100, 50, 300, 200);
        r.g->win.BorderWidth = 3;
        r.g->win.BorderColor = 9;
        tk->value.Color = 4;
        clear_window(&r.g->win, 2, 5);
    });
    EXPECT_EQ(r.rec.calls, (Calls{"Value c=4 ls=0 lw=0 fc=2 fp=5", "Fill 105 196 9"}));
}

// ---- the pager ----

struct Pager {
    int result = 99;
    std::string out;
    Calls calls;
    // Texts drawn on each page shown, in order; a page ends at the clearing
    // rectangle.
    std::vector<Calls> pages;
    Calls prompts;
};

Pager page(int x1, int y1, int x2, int y2, const std::string& text, const std::string& keys, char ret = '\n',
           char sp = '~', char end = '$') {
    WinRun r;
    if (!keys.empty()) r.pc.keys(keys);
    Pager p;
    r.go([&] {
        std::memcpy(r.g->text, text.data(), std::min(text.size(), sizeof r.g->text - 1));
        p.result = outstr(x1, y1, x2, y2, 1, 0, ret, sp, end, r.g->text);
        if (p.result == 0) {
            EXPECT_EQ(tk->value.Color, 1);
        }
    });
    p.out = r.out;
    p.calls = r.rec.calls;
    p.pages.emplace_back();
    std::string clear = "Rect " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                        std::to_string(y2 - 16) + " 1";
    std::string last_xy;
    for (auto& c : p.calls) {
        if (c == clear) {
            p.pages.emplace_back();
        } else if (c.rfind("XY", 0) == 0) {
            last_xy = c;
        } else if (c.rfind("Text <", 0) == 0) {
            if (p.pages.size() == 1) p.prompts.push_back(last_xy + " " + c.substr(5));
        } else if (c.rfind("Text ", 0) == 0) {
            p.pages.back().push_back(last_xy + " " + c.substr(5));
        }
    }
    return p;
}

std::string lines(int n, char ret = '\n') {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += ret;
        s += "L" + std::to_string(i);
    }
    return s + "$";
}

TEST(Outstr, OnePageIgnoresPagingKeys) {
    // 160 x 100: 20 bytes a line, 6 lines a page.
    Pager p = page(200, 100, 360, 200, lines(6), "PgDn PgUp Down Esc");
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0], (Calls{"XY 200 116 L0", "XY 200 132 L1", "XY 200 148 L2", "XY 200 164 L3",
                                 "XY 200 180 L4", "XY 200 196 L5"}));
    EXPECT_TRUE(p.prompts.empty());
    EXPECT_EQ(p.calls[0], "Value c=1 ls=0 lw=0 fc=0 fp=0");
}

TEST(Outstr, LineAndPageArithmetic) {
    struct Case {
        int h, n;                      // rectangle height, text lines
        std::vector<size_t> per_page;  // lines drawn on each page, PgDn through all and back to the first
    } cases[] = {
        {100, 6, {6}},
        {100, 7, {5, 2, 5}},
        {160, 10, {10}},
        {160, 11, {9, 2, 9}},
        {160, 19, {9, 9, 1, 9}},
        {32, 2, {2}},
        {32, 3, {1, 1, 1, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.h) + " lines " + std::to_string(c.n));
        std::string keys;
        for (size_t i = 1; i < c.per_page.size(); i++) keys += "PgDn ";
        Pager p = page(0, 0, 160, c.h, lines(c.n), keys + "Esc");
        ASSERT_EQ(p.pages.size(), c.per_page.size());
        for (size_t i = 0; i < c.per_page.size(); i++) EXPECT_EQ(p.pages[i].size(), c.per_page[i]) << "page " << i;
        EXPECT_EQ(p.prompts.empty(), c.per_page.size() == 1);
    }
}

TEST(Outstr, ThreePagesWrapBothWays) {
    // 11 + 9 + ... : 100 high gives 5 lines a page; 13 lines are 3 pages.
    Pager p = page(0, 0, 300, 100, lines(13), "PgUp PgDn PgDn PgDn PgDn PgUp x Esc");
    ASSERT_EQ(p.pages.size(), 7u);
    auto first = [&](size_t i) { return p.pages[i].empty() ? std::string() : p.pages[i][0]; };
    EXPECT_EQ(first(0), "XY 0 16 L0");
    EXPECT_EQ(first(1), "XY 0 16 L10");  // PgUp on the first: the last
    EXPECT_EQ(p.pages[1].size(), 3u);
    EXPECT_EQ(first(2), "XY 0 16 L0");   // PgDn on the last: the first
    EXPECT_EQ(first(3), "XY 0 16 L5");
    EXPECT_EQ(first(4), "XY 0 16 L10");
    EXPECT_EQ(first(5), "XY 0 16 L0");
    EXPECT_EQ(first(6), "XY 0 16 L10");  // PgUp on the first again; "x" redraws nothing
    // Prompts centred in thirds of the width on the bottom edge.
    EXPECT_EQ(p.prompts, (Calls{"XY 26 100 <PgUp>", "XY 126 100 <PgDn>", "XY 230 100 <ESC>"}));
    // Clearing between pages in the background colour.
    auto it = std::find(p.calls.begin(), p.calls.end(), "Rect 0 0 300 84 1");
    ASSERT_NE(it, p.calls.end());
    EXPECT_EQ(*(it - 1), "Value c=0 ls=0 lw=0 fc=0 fp=1");
}

TEST(Outstr, BreaksByBytesAndExpandsBlankCounts) {
    // 80 pixels wide: 10 bytes a line.
    struct Case {
        std::string text;
        Calls want;
    } cases[] = {
        // A text of exactly one line's bytes counts as two lines (one page here).
        {"0123456789$", {"XY 0 16 0123456789"}},
        {"01234567890$", {"XY 0 16 0123456789", "XY 0 32 0"}},
        {"a~05b$", {"XY 0 16 a     b"}},
        {"a~ 7b$", {"XY 0 16 a       b"}},
        {"a~x1b$", {"XY 0 16 ab"}},
        {"a~00b$", {"XY 0 16 ab"}},
        {"a~12b$", {"XY 0 16 a         ", "XY 0 32    b"}},
        {"ab\ncd$", {"XY 0 16 ab", "XY 0 32 cd"}},
        // The text ends inside a blank count.
        {"a~3$zzz", {"XY 0 16 a   "}},
        {"a~$zzz", {"XY 0 16 a"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Pager p = page(0, 0, 80, 160, c.text, "Esc");
        EXPECT_EQ(p.result, 0);
        ASSERT_EQ(p.pages.size(), 1u);
        EXPECT_EQ(p.pages[0], c.want);
    }
}

TEST(Outstr, HanziAreNeverCutAcrossLines) {
    // A hanzi whose first byte would land in a line's last column starts the
    // next line, and every later line still pairs its bytes right; a hanzi
    // that ends on the last column stays. 80 pixels wide: 10 bytes a line.
    const std::string yin = dosrt::gb("音"), yue = dosrt::gb("乐");
    struct Case {
        std::string text;
        Calls want;
    } cases[] = {
        {"012345678" + yin + "$", {"XY 0 16 012345678", "XY 0 32 " + yin}},
        {"01234567" + yin + yue + "$", {"XY 0 16 01234567" + yin, "XY 0 32 " + yue}},
        {"a" + yin + yin + yin + yin + yin + yue + "b$",
         {"XY 0 16 a" + yin + yin + yin + yin, "XY 0 32 " + yin + yue + "b"}},
        {"\xA1" + std::string("\n") + "012345678" + yue + "$", {"XY 0 16 \xA1", "XY 0 32 012345678", "XY 0 48 " + yue}},
    };
    for (auto& c : cases) {
        Pager p = page(0, 0, 80, 160, c.text, "Esc");
        EXPECT_EQ(p.result, 0);
        ASSERT_EQ(p.pages.size(), 1u);
        EXPECT_EQ(p.pages[0], c.want);
    }
    // A full screen width holds 79 bytes: 39 hanzi, the 40th on the next line.
    std::string row;
    for (int i = 0; i < 40; i++) row += yin;
    Pager p = page(0, 0, 639, 160, row + "$", "Esc");
    ASSERT_EQ(p.pages[0].size(), 2u);
    EXPECT_EQ(p.pages[0][0], "XY 0 16 " + row.substr(0, 78));
    EXPECT_EQ(p.pages[0][1], "XY 0 32 " + yin);
}

TEST(Outstr, FiftyLineLimit) {
    Pager ok = page(0, 0, 160, 400, lines(50), "Esc");
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.out, "");
    // 50 full lines of 20 bytes still fit; one byte more does not.
    Pager full = page(0, 0, 160, 400, std::string(50 * 20, 'x') + "$", "PgDn PgDn Esc");
    EXPECT_EQ(full.result, 0);
    EXPECT_EQ(full.pages.size(), 3u);
    for (std::string text : {lines(51), std::string(50 * 20 + 1, 'x') + "$"}) {
        Pager p = page(0, 0, 160, 400, text, "");
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.out, "line number is too larger to show");
        EXPECT_TRUE(p.calls.empty());
    }
}

TEST(Outstr, WideAndLowRectanglesStayInsideTheStore) {
    // 1200 pixels wide would ask for 150 bytes a line: a line holds 79.
    Pager wide = page(0, 0, 1200, 200, std::string(90, 'w') + "$", "Esc");
    ASSERT_EQ(wide.pages[0].size(), 2u);
    EXPECT_EQ(wide.pages[0][0], "XY 0 16 " + std::string(79, 'w'));
    EXPECT_EQ(wide.pages[0][1], "XY 0 32 " + std::string(11, 'w'));
    // 20 pixels high has room for one line; a longer text shows one a page.
    Pager low = page(0, 0, 160, 20, lines(3), "PgDn PgDn Esc");
    ASSERT_EQ(low.pages.size(), 3u);
    EXPECT_EQ(low.pages[2], (Calls{"XY 0 16 L2"}));
}

TEST(GetKey, ScanCodeSignExtended) {
    WinRun r;
    r.pc.keys("Esc PgDn a");
    int k[3] = {};
    r.go([&] {
        for (int& v : k) v = get_key();
    });
    EXPECT_EQ(k[0], 1);
    EXPECT_EQ(k[1], 0x51);
    EXPECT_EQ(k[2], 0x1E);
}

}  // namespace
