// What playback shows: the marker over the cell being played, the pressed
// keys under the keyboard, the pages it turns to, and the screen it leaves.
#include <gtest/gtest.h>

#include "tests/editing/editor_harness.h"

namespace {

using edtest::diff_in;
using edtest::lit_in;
using edtest::Screen;

// The band under the keyboard where playback shows the keys it presses.
constexpr int KEYS_TOP = 328, KEYS_BOTTOM = 362;

struct PlayShots {
    testpc::PC pc;
    std::map<std::string, Screen> s;
    Screen before{}, after{};
    edtest::Result r;
    PlayShots(const std::string& keys, const std::function<void(TonebookData&)>& setup) {
        edtest::collect_shots(pc, s);
        r = edtest::run(
            pc, keys + " wait:600000", setup,
            [this] {
                before = testpc::snapshot(*pc.m);
                play();
                after = testpc::snapshot(*pc.m);
            },
            true);
    }
    const Screen& operator[](const std::string& n) { return s.at(n); }
};

void keep(const Screen& s, const std::string& name) {
    if (const char* d = std::getenv("TB_SHOT_DIR")) testpc::write_png(s, std::string(d) + "/" + name + ".png");
}

// The screen is as it was, the band of pressed keys included.
void expect_screen_back(const Screen& a, const Screen& b, const char* what) {
    EXPECT_EQ(diff_in(a, b, 0, 0, 639, KEYS_TOP - 1), 0) << what;
    EXPECT_EQ(diff_in(a, b, 0, KEYS_TOP, 639, KEYS_BOTTOM), 0) << what << ": keys left under the keyboard";
    EXPECT_EQ(diff_in(a, b, 0, KEYS_BOTTOM + 1, 639, 399), 0) << what;
}

TEST(PlayScreen, TheMarkerStandsUnderTheCellWhilePausedAndIsGoneAfterwards) {
    // Pause during the first note of bar 5, slot 2 (column 8, row 1): its
    // marker is at (216 + 30 + 100, 124 + 60).
    PlayShots t("wait:100 x shot:paused wait:1000 y", [](TonebookData& d) { d.beat_rec[0][5][2] = 0x25; });
    keep(t["paused"], "play_paused");
    EXPECT_GT(diff_in(t.before, t["paused"], 346, 184, 357, 195), 0);
    EXPECT_EQ(diff_in(t.before, t["paused"], 0, 0, 345, 183), 0);
    expect_screen_back(t.before, t.after, "after a pause");
}

TEST(PlayScreen, SharpsPressTheirBlackKeyWhileTheySound) {
    struct Case {
        int16_t code;
        int x;  // left of the key shown, -1 for none
        int w;
    };
    const Case cases[] = {
        {0xA1, 329, 10}, {0xB6, 509, 10}, {0x92, 239, 10}, {0xE4, 374, 10}, {0xF5, 494, 10},
    };
    for (auto& c : cases) {
        PlayShots t("wait:100 shot:mid", [&](TonebookData& d) { d.beat_rec[0][0][0] = c.code; });
        const Screen& mid = t["mid"];
        EXPECT_GT(diff_in(t.before, mid, c.x, 330, c.x + c.w, 360), 0) << std::hex << c.code;
        EXPECT_EQ(diff_in(t.before, mid, 0, 330, c.x - 1, 360), 0) << std::hex << c.code;
        EXPECT_EQ(diff_in(t.before, mid, c.x + c.w + 1, 330, 639, 360), 0) << std::hex << c.code;
        // Released again afterwards, so pressed and released look different.
        EXPECT_GT(diff_in(mid, t.after, c.x, 330, c.x + c.w, 360), 0) << std::hex << c.code;
        expect_screen_back(t.before, t.after, "after a sharp");
        if (c.code == 0xA1) keep(mid, "play_sharp_pressed");
    }
}

TEST(PlayScreen, NaturalNotesShowTheirWhiteKey) {
    struct Case {
        int16_t code;
        int x;
    };
    // A sharp 3 sounds the 4, a sharp 7 the 1 above: both white keys.
    const Case cases[] = {{0x21, 320}, {0x17, 305}, {0x35, 485}, {0xA3, 365}, {0xA7, 425}, {0x97, 320}};
    for (auto& c : cases) {
        PlayShots t("wait:100 shot:mid", [&](TonebookData& d) { d.beat_rec[0][0][0] = c.code; });
        const Screen& mid = t["mid"];
        EXPECT_GT(diff_in(t.before, mid, c.x + 1, 331, c.x + 14, 359), 0) << std::hex << c.code;
        EXPECT_EQ(diff_in(t.before, mid, 0, 330, c.x - 1, 360), 0) << std::hex << c.code;
        EXPECT_EQ(diff_in(t.before, mid, c.x + 16, 330, 639, 360), 0) << std::hex << c.code;
        EXPECT_GT(diff_in(mid, t.after, c.x, 330, c.x + 15, 360), 0) << std::hex << c.code;
    }
}

TEST(PlayScreen, SilentCodesShowNoKey) {
    for (int16_t code : {int16_t(0xB7), int16_t(0xF7), int16_t(0x20), int16_t(0x10), int16_t(0x18)}) {
        PlayShots t("wait:50 shot:mid", [&](TonebookData& d) { d.beat_rec[0][0][0] = code; });
        EXPECT_EQ(diff_in(t.before, t["mid"], 0, KEYS_TOP, 639, KEYS_BOTTOM), 0) << std::hex << code;
        EXPECT_EQ(diff_in(t.before, t.after, 0, 0, 639, 399), 0) << std::hex << code;
    }
}

TEST(PlayScreen, AnEmptyScoreDrawsNothing) {
    PlayShots t("", [](TonebookData& d) {
        d.page = 9;
        d.dx = 23;
        d.dy = 2;
    });
    EXPECT_EQ(diff_in(t.before, t.after, 0, 0, 639, 399), 0) << edtest::diff_box(t.before, t.after);
    EXPECT_EQ(t.r.after.page, 9);
}

TEST(PlayScreen, OtherPagesAreShownWhilePlayedAndThePageOnShowComesBack) {
    // On page 5; pages 2 and 5 hold notes. Page 2 is shown while it plays,
    // then page 5; nothing is redrawn at the end.
    PlayShots t("wait:100 shot:p2 wait:508 shot:p5", [](TonebookData& d) {
        d.page = 5;
        d.dx = 13;
        d.dy = 1;
        d.beat_rec[2][0][0] = 0x21;
        d.beat_rec[5][0][0] = 0x23;
        d.beat_rec[5][4][1] = 0x10;
    });
    keep(t["p2"], "play_page2");
    EXPECT_GT(diff_in(t.before, t["p2"], 182, 245, 230, 260), 0);  // the label
    EXPECT_EQ(diff_in(t.before, t["p5"], 182, 245, 230, 260), 0);
    expect_screen_back(t.before, t.after, "back on page 5");
    EXPECT_EQ(t.r.after.page, 5);

    // From page 0 with only page 2 holding notes, page 0 is drawn again.
    PlayShots u("", [](TonebookData& d) {
        d.dx = 20;
        d.dy = 2;
        d.beat_rec[0][0][0] = 0;
        d.beat_rec[2][0][0] = 0x21;
    });
    expect_screen_back(u.before, u.after, "back on page 0");
    EXPECT_EQ(u.r.after.page, 0);
}

TEST(PlayScreen, EscLeavesThePagePlayedOnShowWithTheCursorOnIt) {
    auto setup = [](TonebookData& d) {
        d.dx = 4;
        d.dy = 1;
        d.beat_rec[3][0][0] = 0x21;
        d.beat_rec[3][0][1] = 0x22;
    };
    PlayShots t("wait:100 Esc", setup);
    EXPECT_EQ(t.r.after.page, 3);
    // The same page drawn by the page display with the frame cursor.
    testpc::PC ref;
    Screen want{};
    edtest::run(
        ref, "", [&](TonebookData& d) { setup(d); d.page = 3; }, [&] { want = testpc::snapshot(*ref.m); }, true);
    keep(t.after, "play_esc");
    expect_screen_back(want, t.after, "page 3 after Esc");
}

}  // namespace
