// Whole runs of TONEBOOK driven by keys: the mode lamps, the help box on F1,
// the speed display, and pages drawn anew against the same cells entered by
// hand.
#include <gtest/gtest.h>

#include "tests/editor/editor_fixture.h"

using namespace edtest;

// Every run starts with a key for the title screen and ends with Esc and, a
// while later, a key for the closing screen. Shots are timed: each one comes
// a while after the key before it, when that key's work is done and the
// editor waits for the next.
namespace {
std::string run_keys(const std::string& middle) {
    std::string out = "x wait:3000";
    size_t i = 0;
    while (i < middle.size()) {
        size_t j = middle.find(' ', i);
        if (j == std::string::npos) j = middle.size();
        std::string item = middle.substr(i, j - i);
        if (!item.empty()) out += (item.rfind("shot:", 0) == 0 ? " wait:200 " : " ") + item;
        i = j + 1;
    }
    return out + " Esc wait:20000 x";
}
}  // namespace

TEST(TonebookRun, LampsShowTheActiveWindow) {
    Session e;
    e.tonebook(run_keys("shot:note Tab shot:score Tab shot:back"));
    for (const char* n : {"note", "score", "back"}) ASSERT_TRUE(e.shots.count(n)) << n;
    auto lamp_note = [](const Screen& s) { return s.lit(30, 85, 70, 101); };
    auto lamp_score = [](const Screen& s) { return s.lit(200, 67, 240, 83); };
    const int full = 41 * 17;
    EXPECT_GT(lamp_note(e.shots["note"]), full / 2);
    EXPECT_EQ(lamp_score(e.shots["note"]), 0);
    EXPECT_EQ(lamp_note(e.shots["score"]), 0);
    EXPECT_GT(lamp_score(e.shots["score"]), full / 2);
    EXPECT_EQ(e.shots["back"], e.shots["note"]);
}

TEST(TonebookRun, HelpOnF1InBothWindowsRestoresTheScreen) {
    Session e;
    e.tonebook(run_keys("shot:before F1 shot:help Esc shot:after Tab shot:before2 F1 shot:help2 F1 shot:after2"));
    for (const char* n : {"before", "help", "after", "before2", "help2", "after2"}) ASSERT_TRUE(e.shots.count(n)) << n;
    // The F1 button flashes before the box opens and is raised again afterwards.
    EXPECT_EQ(e.shots["after"], e.shots["before"]);
    EXPECT_EQ(e.shots["after2"], e.shots["before2"]);
    for (const char* n : {"help", "help2"}) {
        SCOPED_TRACE(n);
        const Screen& h = e.shots[n];
        const Screen& b = e.shots[std::string(n) == "help" ? "before" : "before2"];
        for (auto [x, y] : diff(b, h)) ASSERT_TRUE(x >= 233 && x <= 534 && y >= 126 && y <= 280) << x << "," << y;
        EXPECT_FALSE(h.same_box(b, 233, 126, 534, 280));
    }
    EXPECT_TRUE(e.shots["help"].same_box(e.shots["help2"], 233, 126, 534, 280));
}

TEST(TonebookRun, SpeedKeysShowTheSpeed) {
    Session e;
    e.tonebook(run_keys("Tab shot:none + shot:up - - shot:down"));
    EXPECT_EQ(e.shots["none"].lit(500, 58, 600, 76), 0);
    Screen up = reference_texts({{500, 75, dosrt::gb("速度=")}, {540, 75, "45"}});
    Screen down = reference_texts({{500, 75, dosrt::gb("速度=")}, {540, 75, "43"}});
    EXPECT_TRUE(e.shots["up"].same_box(up, 500, 58, 600, 76));
    EXPECT_TRUE(e.shots["down"].same_box(down, 500, 58, 600, 76));
}

// The score area of a page entered cell by cell from the palette and of the
// same page drawn anew after turning away and back are the same picture.
TEST(TonebookRun, RedrawnPageLooksAsEntered) {
    Session e;
    e.keep_prefix = testpc::kept_dir() + "tonebook_run_";
    e.tonebook(run_keys(
        // low 1; high 2; middle 2; a hold after it
        "Enter Right Right Down Enter Left Enter Up Up Enter "
        // back onto the middle 2: underline, then sharp
        "Tab Left Tab Enter Left Enter shot:typed "
        // the next page and back, the cursor to the same cell
        "Tab PgDn shot:next PgUp Right Right shot:redrawn"));
    ASSERT_TRUE(e.shots.count("typed") && e.shots.count("redrawn"));
    EXPECT_EQ(e.left()->beat_rec[0][0][0], 0x11);
    EXPECT_EQ(e.left()->beat_rec[0][0][1], 0x32);
    EXPECT_EQ(e.left()->beat_rec[0][0][2], 0xE2);
    EXPECT_EQ(e.left()->beat_rec[0][0][3], 0x10);
    const Screen& typed = e.shots["typed"];
    const Screen& redrawn = e.shots["redrawn"];
    EXPECT_TRUE(typed.same_box(redrawn, 180, 88, 614, 243));
    EXPECT_GT(typed.lit(203, 97, 262, 120), 30);
    // The next page is empty, labelled P, space, 1, with the cursor on its first cell.
    const Screen& next = e.shots["next"];
    EXPECT_EQ(next.lit(223, 91, 299, 125), 0);
    EXPECT_EQ(next.lit(203, 97, 220, 120), 0);
    EXPECT_TRUE(next.same_box(reference_texts({{182, 260, "P 1"}}), 182, 245, 230, 260));
}
