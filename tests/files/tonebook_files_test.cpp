// The score files through the real program: keys typed into TONEBOOK on a
// fresh machine with GFXDRV resident, files checked in the drive folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/files/files_support.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

std::string repeat(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += key + " ";
    return s;
}

std::set<std::string> folder(const std::string& dir) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Starts GFXDRV, then TONEBOOK: a key ends the title screen, then the keys
// given, Esc, and a key for the closing animation. "shot:NAME" items of the
// script land in shots.
struct ProgramRun {
    std::map<std::string, Screen> shots;
    std::map<std::string, uint64_t> at_us;  // machine time of each shot
};

ProgramRun run_tonebook(testpc::PC& pc, const std::string& keys) {
    ProgramRun out;
    pc.script->set_shot_writer([&](const std::string& f) {
        out.shots[f] = snap(pc);
        out.at_us[f] = pc.m->now_us();
        if (f.find('/') != std::string::npos) shot(pc, f);
    });
    pc.run_program("GFXDRV");
    pc.keys("wait:100 Space " + keys + " Esc wait:5000 Space");
    try {
        pc.run_program("TONEBOOK");
    } catch (const pc::PowerOff& p) {
        ADD_FAILURE() << "TONEBOOK waited for a key the script did not have";
    }
    return out;
}

// The score window as the editor shows score sc on page 0 with the frame
// cursor on the first cell.
Screen page_of(const Score& sc) {
    testpc::PC pc;
    Screen s{};
    with_editor(pc, [&] {
        write_score(sc);
        redraw(0);
        PutImage(202, 96, tb->kuang, 1);
        s = snap(pc);
    });
    return s;
}

std::string shots_dir() {
    std::string dir = std::string(TB_BUILD_DIR) + "/shots";
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(TonebookFiles, ComposedNotesAreSavedWhereTheyStand) {
    testpc::PC pc;
    std::string d = shots_dir();
    run_tonebook(pc, "Tab 1 Right 5 Right 7 " + repeat("PgDn", 23) + "Down Down " + repeat("Right", 23) +
                         "3 F2 \"song1\" shot:" + d + "/tonebook_save_prompt.png Enter");
    Score sc{};
    sc[cell(0, 0, 0)] = 0x21;
    sc[cell(0, 0, 1)] = 0x25;
    sc[cell(0, 0, 2)] = 0x27;
    sc[cell(23, 11, 5)] = 0x23;
    EXPECT_EQ(pc.c.read("SONG1.MUS"), mus(sc));
    EXPECT_EQ(folder(pc.c.path()), std::set<std::string>{"SONG1.MUS"});
}

TEST(TonebookFiles, LoadedFixtureShowsOnThePageAndSavesBackUnchanged) {
    testpc::PC pc;
    Score fixture{};
    const int16_t vals[] = {0x21, 0x10, 0x60, 0x11, 0x37, 0xA4, 0xD4, 0x20, 0x25, 0x36, 0x96, 0x00};
    for (int b = 0; b < 12; b++)
        for (int s = 0; s < 6; s++) fixture[cell(0, b, s)] = vals[(b + s) % 12];
    fixture[cell(5, 3, 2)] = 0x27;
    pc.c.write("FIX.MUS", mus(fixture));
    std::string d = shots_dir();
    ProgramRun r = run_tonebook(pc, "F3 shot:" + d + "/tonebook_load_drive.png Enter shot:" + d +
                                 "/tonebook_load_list.png Enter shot:loaded F2 \"copy\" Enter");
    EXPECT_EQ(pc.c.read("COPY.MUS"), mus(fixture));
    EXPECT_EQ(pc.c.read("FIX.MUS"), mus(fixture));
    ASSERT_TRUE(r.shots.count("loaded"));
    Screen want = page_of(fixture);
    EXPECT_EQ(diff_in(want, r.shots["loaded"], 177, 56, 615, 264), 0) << "the page does not show the loaded score";
    EXPECT_GT(diff_in(page_of(Score{}), r.shots["loaded"], 177, 56, 615, 264), 0);
}

TEST(TonebookFiles, DiskFullKeepsTheOldFileAndSaysSo) {
    testpc::PC pc;
    std::string old = mus(pattern_score(3));
    pc.c.write("SONG.MUS", old);
    testpc::faults(pc.m->dos()).short_next_writes(2, 2);
    std::string d = shots_dir();
    ProgramRun r = run_tonebook(pc, "Tab 5 shot:before F2 \"song\" Enter shot:" + d +
                                 "/tonebook_disk_full.png shot:box Space shot:after");
    EXPECT_EQ(pc.c.read("SONG.MUS"), old);
    EXPECT_EQ(folder(pc.c.path()), std::set<std::string>{"SONG.MUS"});
    EXPECT_GT(lit_in(r.shots["box"], 251, 181, 359, 219), 2000);
    EXPECT_EQ(diff_in(r.shots["before"], r.shots["after"]), 0) << "screen not restored";
}

TEST(TonebookFiles, DriveNotReadyWhileLoadingIsShownInThePanel) {
    pc::BootOptions o;
    testpc::TempDir b;
    o.drives['B'] = b.path();
    testpc::PC pc(o);
    b.write("ON_B.MUS", mus(pattern_score(2)));
    testpc::faults(pc.m->dos()).set_not_ready('B', true);
    std::string d = shots_dir();
    ProgramRun r = run_tonebook(pc, "Tab 4 shot:before F3 b shot:" + d + "/tonebook_not_ready.png shot:box Space shot:after "
                                                                  "F2 \"same\" Enter");
    Score sc{};
    sc[0] = 0x24;
    EXPECT_EQ(pc.c.read("SAME.MUS"), mus(sc)) << "the score changed";
    EXPECT_GT(lit_in(r.shots["box"], 437, 131, 529, 169), 2000);
    EXPECT_EQ(diff_in(r.shots["before"], r.shots["box"], 0, 0, 432, 399), 0);
    // The page is redrawn afterwards, which writes its label "P 0".
    EXPECT_EQ(diff_in(r.shots["before"], r.shots["after"]) - diff_in(r.shots["before"], r.shots["after"], 182, 245, 230, 260), 0)
        << "screen not restored";
}

TEST(TonebookFiles, ABadFileIsRefusedAndTheScoreKept) {
    testpc::PC pc;
    pc.c.write("BAD.MUS", "\xAB\xCD" + mus(pattern_score(4)).substr(2));
    std::string d = shots_dir();
    ProgramRun r = run_tonebook(pc, "Tab 6 Right 7 shot:before F3 Enter Enter shot:" + d +
                                 "/tonebook_bad_file.png shot:box Space shot:after F2 \"kept\" Enter");
    Score sc{};
    sc[0] = 0x26;
    sc[1] = 0x27;
    EXPECT_EQ(pc.c.read("KEPT.MUS"), mus(sc));
    EXPECT_GT(lit_in(r.shots["box"], 437, 131, 531, 159), 1500);
    // The page is redrawn afterwards, which writes its label "P 0".
    EXPECT_EQ(diff_in(r.shots["before"], r.shots["after"]) - diff_in(r.shots["before"], r.shots["after"], 182, 245, 230, 260), 0)
        << "screen not restored";
}

// "." and "\" at the name prompt ring the bell through the console: a beep
// on the speaker, nothing drawn on the page, nothing taken into the name.
TEST(TonebookFiles, BellAtTheNamePromptSoundsAndDrawsNothing) {
    testpc::PC pc;
    ProgramRun r = run_tonebook(pc, "F2 \"ab\" shot:plain wait:1000 \". \\\" wait:1000 shot:rung \"c\" Enter");
    EXPECT_TRUE(pc.c.exists("ABC.MUS"));
    EXPECT_EQ(diff_in(r.shots["plain"], r.shots["rung"]), 0) << "the bell drew on the page";
    int beeps = 0;
    for (auto& t : pc.tones())
        if (t.start_us >= r.at_us["plain"] && t.start_us < r.at_us["rung"]) beeps++;
    EXPECT_EQ(beeps, 2);
}
