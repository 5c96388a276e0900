// TKDEMO driven by keys, its calls seen by a recording handler in front of
// the graphics service.
#include <gtest/gtest.h>

#include <algorithm>

#include "dosrt/gbtext.h"
#include "tests/support/pc_fixture.h"
#include "tests/tool/gs_recorder.h"

namespace {

using Calls = std::vector<std::string>;

struct DemoRun {
    testpc::PC pc;
    tooltest::GsRecorder rec;
    int code = -1;
    uint16_t free_before = 0, free_after = 0;
    explicit DemoRun(const std::string& keys) {
        pc.keys(keys);
        pc.run([&] {
            pc::Dos& dos = pc.m->dos();
            rec.install();
            free_before = dos.largest_free();
            code = dos.run("TKDEMO");
            free_after = dos.largest_free();
            rec.uninstall();
            return 0;
        });
    }
    size_t count(const std::string& call) const { return size_t(std::count(rec.calls.begin(), rec.calls.end(), call)); }
    long index(const std::string& call, size_t from = 0) const {
        auto it = std::find(rec.calls.begin() + long(from), rec.calls.end(), call);
        return it == rec.calls.end() ? -1 : long(it - rec.calls.begin());
    }
};

std::string text(const char* utf8) { return std::string("Text ") + dosrt::gb(utf8); }

TEST(Tkdemo, EscEndsAndReleasesEverything) {
    DemoRun r("Esc");
    EXPECT_EQ(r.code, 0);
    ASSERT_FALSE(r.rec.calls.empty());
    EXPECT_EQ(r.rec.calls.front(), "Fn000");  // graphics on
    EXPECT_EQ(r.rec.calls.back(), "Fn002");   // graphics off
    EXPECT_EQ(r.free_after, r.free_before);
    // Four buttons drawn released, then Esc's button pressed and released.
    EXPECT_EQ(r.count(text("Esc 结束")), 3u);
    EXPECT_EQ(r.count("Rect 448 318 544 340 0"), 2u);  // the released looks have a border
}

TEST(Tkdemo, KeysPressButtonsAndF1PagesTheText) {
    DemoRun r("x F3 F2 F1 PgDn PgDn PgDn PgUp Esc Esc");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.free_after, r.free_before);
    // F3: its button down (no border) and up (border again).
    EXPECT_EQ(r.count(text("F3 按键")), 3u);
    EXPECT_EQ(r.count("Rect 322 318 418 340 0"), 2u);
    // F2: a small box grows from its centre with its title.
    long box = r.index("Rect 520 250 520 250 1");
    ASSERT_GE(box, 0);
    EXPECT_GE(r.index(text("方框"), size_t(box)), box);
    // F1: nine outlines, then the window itself.
    EXPECT_EQ(r.rec.only("Open t=0").size(), 9u);
    auto opens = r.rec.only("Open t=1 120 56 520 346");
    EXPECT_EQ(opens.size(), 1u);
    // Its inside is flooded to paper from the lower-left corner, up to the
    // border, before the first text line.
    long fill = r.index("Fill 124 343 0");
    ASSERT_GE(fill, 0);
    const std::string& set = r.rec.calls[size_t(fill) - 1];
    EXPECT_EQ(set.substr(set.find(" fc=")), " fc=15 fp=1");
    EXPECT_LT(r.index(opens[0]), fill);
    EXPECT_LT(fill, r.index("XY 136 96"));
    // Pages: 15 lines a page (258 high, less the prompt line), 35 lines: 3 pages.
    // Shown: 1, 2, 3, 1 (wrap), 3 (wrap back).
    Calls firsts;
    for (size_t i = 0; i + 1 < r.rec.calls.size(); i++)
        if (r.rec.calls[i] == "XY 136 96") firsts.push_back(r.rec.calls[i + 1]);
    std::string p1 = "Text " + std::string("    ") + dosrt::gb("静夜思");
    std::string p2 = text("工具箱画立体框、");
    std::string p3 = "Text Hello, toolkit!";
    EXPECT_EQ(firsts, (Calls{p1, p2, p3, p1, p3}));
    EXPECT_EQ(r.rec.only("Text <PgDn>").size(), 5u);
    // Esc in the pager closes the window; the second Esc ends the program.
    long open = r.index(opens[0]);
    auto after = Calls(r.rec.calls.begin() + open, r.rec.calls.end());
    auto close = std::find_if(after.begin(), after.end(), [](auto& c) { return c.rfind("Close", 0) == 0; });
    ASSERT_NE(close, after.end());
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](auto& c) { return c.rfind("Close", 0) == 0; }), 1);
    EXPECT_EQ(r.count(text("Esc 结束")), 3u);
}

}  // namespace
