// Composing in the running tonebook program and saving: the score file the
// program leaves holds the cells the keys wrote.
#include <gtest/gtest.h>

#include "tests/support/pc_fixture.h"

namespace {

int16_t cell_of(const std::string& f, int page, int bar, int slot) {
    size_t at = 2 + 2 * size_t(72 * page + 6 * bar + slot);
    return int16_t(uint8_t(f[at]) | (uint8_t(f[at + 1]) << 8));
}

struct Want {
    int page, bar, slot;
    int16_t v;
};

void expect_file(const std::string& f, const std::vector<Want>& want) {
    ASSERT_EQ(f.size(), 3458u);
    EXPECT_EQ(uint8_t(f[0]), 0xCD);
    EXPECT_EQ(uint8_t(f[1]), 0xAB);
    int16_t all[24][12][6] = {};
    for (auto& w : want) all[w.page][w.bar][w.slot] = w.v;
    for (int p = 0; p < 24; p++)
        for (int b = 0; b < 12; b++)
            for (int s = 0; s < 6; s++)
                EXPECT_EQ(cell_of(f, p, b, s), all[p][b][s]) << "page " << p << " bar " << b << " slot " << s;
}

// The first key leaves the title screen; the last one, after a pause, the
// closing screen.
std::string session(const std::string& editing) { return "Enter " + editing + " Esc wait:3000 Enter"; }

TEST(TonebookEditing, NotesMarksDigitsAndDeletionsReachTheSavedFile) {
    testpc::PC pc;
    pc.keys(session(
        // Note window: low 1, middle 2, a hold after it.
        "Enter Right Down Enter Up Up Enter "
        // Back onto the 2: sharp, then underline.
        "Tab Left Tab Left Enter Right Enter "
        // Score window: page 1, digits and a deletion, then back to page 0.
        "Tab PgDn 7 Right 3 Del Right 5 Down Right Right Right Right 6 PgUp "
        // Save.
        "F2 \"song\" Enter"));
    pc.run_program("TONEBOOK");
    expect_file(pc.c.read("SONG.MUS"), {{0, 0, 0, 0x11},
                                        {0, 0, 1, 0xE2},
                                        {0, 0, 2, 0x10},
                                        {1, 0, 0, 0x27},
                                        {1, 0, 2, 0x25},
                                        {1, 5, 0, 0x26}});
}

TEST(TonebookEditing, CtrlEClearsEveryPageBeforeTheSave) {
    testpc::PC pc;
    pc.keys(session("Enter Enter Tab PgDn 5 PgDn PgDn 7 Ctrl+E F2 \"a\" Enter Tab Tab 4 F2 \"b\" Enter"));
    pc.run_program("TONEBOOK");
    expect_file(pc.c.read("A.MUS"), {});
    // After clearing, page 0 is on show and the cursor stayed where it was.
    expect_file(pc.c.read("B.MUS"), {{0, 0, 0, 0x24}});
}

TEST(TonebookEditing, TheCursorStaysOnItsPageAtTheLastCell) {
    testpc::PC pc;
    std::string to_end;
    for (int i = 0; i < 80; i++) to_end += "Right ";
    pc.keys(session("Tab " + to_end + "Tab Right Enter Enter Tab 6 F2 \"end\" Enter"));
    pc.run_program("TONEBOOK");
    expect_file(pc.c.read("END.MUS"), {{0, 11, 5, 0x26}});
}

}  // namespace
