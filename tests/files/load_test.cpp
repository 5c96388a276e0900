// Loading: the drive prompt, the file picker and what a file does to the
// score in memory.
#include <gtest/gtest.h>

#include <map>

#include <cstdio>
#include <filesystem>

#include "tests/files/files_support.h"
#include "tests/support/screen_text.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

// What one load() run leaves, copied out while the program is still running because tb belongs to
// it. key_left starts true and derr at 99, so a run that ends before filling them in fails checks
// such as EXPECT_FALSE(r.key_left) instead of passing on defaults.
struct LoadRun {
    Score score{};
    std::string sname, wlname;
    bool key_left = true;
    int16_t derr = 99;
    Screen before{}, after{};
};

// Runs load() on the main screen holding score sc, with keys typed.
LoadRun run_load(testpc::PC& pc, const std::string& keys, const Score& sc, std::function<void()> before = {}) {
    LoadRun out;
    with_editor(pc, [&] {
        write_score(sc);
        redraw(tb->page);  // clears the cells, the frame cursor among them
        // The frame cursor goes back before the first snapshot. Tests compare that picture with
        // the one after load(), so it has to show the main screen as the editor has it.
        PutImage(202, 96, tb->kuang, 1);
        out.before = snap(pc);
        pc.keys(keys);
        // Runs after the drawing and the first snapshot, directly ahead of load(), so a drive
        // fault set here cannot disturb the set-up.
        if (before) before();
        load();
        out.after = snap(pc);
        out.score = read_score();
        out.sname = tb->sname;
        out.wlname = tb->WLNAME;
        out.derr = tb->derr;
        // True when load() returned without using up the script, for instance because a box that
        // should have waited for a key never came.
        out.key_left = !pc.script->empty();
    });
    return out;
}

// Two digits give every name the same length, F00.MUS to F24.MUS for 25 files, so the first three
// characters are the whole name without its extension.
std::string name_of(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "F%02d.MUS", i);
    return b;
}

}  // namespace

TEST(Load, ASavedScoreLoadsBackIdentical) {
    testpc::PC pc;
    Score saved = pattern_score(4);
    // Saving and loading are two separate program runs on the same machine, so the score can only
    // come back through the file on drive C.
    with_editor(pc, [&] {
        write_score(saved);
        pc.keys("\"tune\" Enter");
        save();
    });
    // The first Enter accepts drive c, the second picks the only file. Starting from an all-zero
    // score shows that the cells really came from the file.
    LoadRun r = run_load(pc, "Enter Enter", Score{});
    EXPECT_EQ(r.score, saved);
    EXPECT_EQ(r.sname, "c:TUNE.MUS");
    EXPECT_EQ(r.wlname, "c:*.mus");
    EXPECT_FALSE(r.key_left);
}

TEST(Load, FileSizesAndMarkers) {
    Score old = pattern_score(1);
    Score full = pattern_score(2);
    Score first50 = old;
    // 102 bytes are the 2-byte marker and 50 cells of 2 bytes. Cells 0 to 49 come from the new
    // score, and the rest must stay as they were in memory.
    for (size_t i = 0; i < 50; i++) first50[i] = full[i];
    std::string m = mus(full);
    // Values no editor writes are loaded as they are (and drawn without harm).
    Score odd{};
    // The negative values check that all 16 bits survive: -1 is stored as FF FF and 0x8000 as 00
    // 80, low byte first.
    const int16_t odd_values[] = {-1, 0x7FFF, int16_t(0x8000), 0x0F, 0x48, 0x1F, 0x38, 0x100, 0x08, 0x7F};
    for (size_t i = 0; i < odd.size(); i++) odd[i] = odd_values[i % 10];
    struct Case {
        const char* what;
        std::string file;
        Score expect;
        bool refused;
    } cases[] = {
        {"whole file", m, full, false},
        {"bytes after the score are ignored", m + std::string(600, '\x7F'), full, false},
        {"102 bytes replace the first 50 cells", m.substr(0, 102), first50, false},
        {"marker only", m.substr(0, 2), old, false},
        {"cell values outside the editor's table", mus(odd), odd, false},
        {"marker in the wrong byte order", "\xAB\xCD" + m.substr(2), old, true},
        {"empty file", "", old, true},
        {"one byte", "\xCD", old, true},
        {"text file", "hello, world\r\n", old, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::PC pc;
        pc.c.write("X.MUS", c.file);
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        // A refused file shows a box that takes one more key, hence the extra Space. The shot
        // before it catches the box while it is still up.
        LoadRun r = run_load(pc, c.refused ? "Enter Enter shot:box Space" : "Enter Enter", old);
        EXPECT_EQ(r.score, c.expect);
        EXPECT_FALSE(r.key_left);
        EXPECT_EQ(pc.c.read("X.MUS"), c.file);
        if (c.refused) {
            ASSERT_TRUE(shots.count("box"));
            // The area lies one pixel inside the refusal box and holds 95 x 29 = 2755 pixels. More
            // than 1500 of them must be lit, which leaves room for the fill pattern and the dark
            // text.
            EXPECT_GT(lit_in(shots["box"], 437, 131, 531, 159), 1500) << "no refusal box";
        }
    }
}

// 25 files: 19 are listed, in the order DOS gives them; the bar stops at
// both ends of the list.
TEST(Load, PickerListsNineteenNamesAndMovesTheBar) {
    // picked counts from 0, so the last of 19 names is 18. Down Down Up goes 0, 1, 2, 1. In the
    // last script only the single Down moves the bar; Left, Right, PgDn and x do nothing.
    struct Case {
        const char* keys;
        int picked;
    } cases[] = {
        {"Enter Enter", 0},
        {"Enter Up Enter", 0},
        {"Enter Down Down Up Enter", 1},
        {"Enter Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down "
         "Down Down Down Down Down Enter",
         18},
        {"Enter Left Right PgDn \"x\" Down Enter", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testpc::PC pc;
        for (int i = 0; i < 25; i++) pc.c.write(name_of(i), mus(pattern_score(i)));
        LoadRun r = run_load(pc, c.keys, Score{});
        EXPECT_EQ(r.score, pattern_score(c.picked));
        // The name is needed besides the score: pattern_score repeats after ten seeds, so files 8
        // and 18 hold the same cells and only sname tells them apart.
        EXPECT_EQ(r.sname, "c:" + name_of(c.picked));
        EXPECT_FALSE(r.key_left);
    }
}

TEST(Load, PanelLeavesNoTrace) {
    testpc::PC pc;
    // The files hold the same empty score as memory, so the page redrawn after loading looks as
    // before and any difference is left over from the panel. More than 19 files make the list box
    // its full height.
    for (int i = 0; i < 25; i++) pc.c.write(name_of(i), mus(Score{}));
    std::map<std::string, Screen> shots;
    pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
    LoadRun r = run_load(pc, "shot:prompt Enter shot:list Down Enter", Score{});
    EXPECT_EQ(diff_in(r.before, r.after), 0) << "panel left a trace";
    ASSERT_TRUE(shots.count("list"));
    // The list box reaches the bottom of the screen, over the key buttons.
    EXPECT_GT(diff_in(r.before, shots["list"], 433, 374, 534, 399), 0);
    // The areas left of, right of and above the panel. There is none below, as the full list runs
    // down to row 399.
    EXPECT_EQ(diff_in(r.before, shots["list"], 0, 0, 432, 399), 0);
    EXPECT_EQ(diff_in(r.before, shots["list"], 535, 0, 639, 399), 0);
    EXPECT_EQ(diff_in(r.before, shots["list"], 433, 0, 534, 69), 0);
    // The prompt box covers rows 80 to 125 only, so the full-width strips above and below it must
    // be unchanged.
    EXPECT_EQ(diff_in(r.before, shots["prompt"], 0, 0, 639, 79), 0);
    EXPECT_EQ(diff_in(r.before, shots["prompt"], 0, 126, 639, 399), 0);
}

TEST(Load, DrivePromptTakesAtoEOrEnter) {
    struct Case {
        // A drive letter is taken at once, without Enter; the Enter after it picks the file. Keys
        // that are no choice are skipped, so the first script gets through to b.
        const char* keys;
        char drive;
    } cases[] = {
        {"F Z f z 1 7 Up Down Space b Enter", 'b'},
        {"B Enter", 'B'},
        {"a Enter", 'a'},
        {"Enter Enter", 'c'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        pc::BootOptions o;
        testpc::TempDir a, b;
        o.drives['A'] = a.path();
        o.drives['B'] = b.path();
        testpc::PC pc(o);
        a.write("ONA.MUS", mus(pattern_score(1)));
        b.write("ONB.MUS", mus(pattern_score(2)));
        pc.c.write("ONC.MUS", mus(pattern_score(3)));
        // Each drive holds one file with its own pattern, so the loaded score shows which drive
        // was read.
        LoadRun r = run_load(pc, c.keys, Score{});
        int which = c.drive == 'a' ? 1 : c.drive == 'c' ? 3 : 2;
        EXPECT_EQ(r.score, pattern_score(which));
        // The letter is kept in the case it was typed: B gives a name starting with "B:" and b one
        // with "b:", though both mean the same drive.
        EXPECT_EQ(r.wlname[0], c.drive);
        EXPECT_EQ(r.sname.substr(0, 2), std::string(1, c.drive) + ":");
        EXPECT_FALSE(r.key_left);
    }
}

TEST(Load, EscapeLeavesScoreAndScreen) {
    for (const char* keys : {"Esc", "Enter Esc", "Enter Down Esc"}) {
        SCOPED_TRACE(keys);
        testpc::PC pc;
        pc.c.write("A.MUS", mus(pattern_score(1)));
        pc.c.write("B.MUS", mus(pattern_score(2)));
        // Pattern 3 is in neither file, so loading either by mistake would change the score. The
        // scripts leave at the drive prompt, in the fresh list and after the bar has moved.
        LoadRun r = run_load(pc, keys, pattern_score(3));
        EXPECT_EQ(r.score, pattern_score(3));
        EXPECT_EQ(diff_in(r.before, r.after), 0);
        EXPECT_FALSE(r.key_left);
    }
}

TEST(Load, NoScoreFilesOnTheDrive) {
    testpc::PC pc;
    pc.c.write("NOTES.TXT", "x");
    fs::create_directory(pc.c.path() + "/DIR.MUS");  // folders are not listed
    std::map<std::string, Screen> shots;
    pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
    LoadRun r = run_load(pc, "Enter shot:none Space", pattern_score(1));
    EXPECT_EQ(r.score, pattern_score(1));
    EXPECT_FALSE(r.key_left);
    EXPECT_EQ(diff_in(r.before, r.after), 0);
    ASSERT_TRUE(shots.count("none"));
    // With no names the box is short, its inside running from 434,71 to 533,114. That is 4400
    // pixels, of which over 1000 must differ from the plain screen.
    EXPECT_GT(diff_in(r.before, shots["none"], 434, 71, 533, 114), 1000);
}

TEST(Load, DriveNotReadyShowsTheBoxInsideThePanel) {
    for (const char* keys : {"Enter shot:box Space", "d shot:box Space"}) {
        SCOPED_TRACE(keys);
        testpc::PC pc;
        pc.c.write("A.MUS", mus(pattern_score(1)));
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        // The fault is set only once the main screen is up. It concerns C alone, yet the script
        // that asks for D is expected to end in the same box and the same derr.
        LoadRun r = run_load(pc, keys, pattern_score(2), [&] { testpc::faults(pc.m->dos()).set_not_ready('C', true); });
        EXPECT_EQ(r.derr, 1);
        EXPECT_EQ(r.score, pattern_score(2));
        EXPECT_FALSE(r.key_left);
        EXPECT_EQ(diff_in(r.before, r.after), 0);
        ASSERT_TRUE(shots.count("box"));
        EXPECT_GT(lit_in(shots["box"], 437, 131, 529, 169), 2000);
        // The panel starts at column 433, so the handler's box must not reach into the score to
        // its left.
        EXPECT_EQ(diff_in(r.before, shots["box"], 0, 0, 432, 399), 0) << "box outside the panel";
    }
}

// A file that cannot be opened is reported; a critical error on the way is
// reported once, by the handler.
TEST(Load, AFileThatCannotBeOpenedIsReported) {
    testpc::PC pc;
    // Starts at -1 so that the check at the end also fails if the program never gets as far as
    // setting it.
    int keys_left = -1;
    with_editor(pc, [&] {
        write_score(pattern_score(1));
        // ffload() is called directly here, without load() and its dialogs, so the test sets up
        // work, derr and sname itself.
        tb->work = 1;
        tb->derr = 0;
        std::strcpy(tb->sname, "c:GONE");
        pc.keys("Space");
        ffload();
        EXPECT_STREQ(tb->sname, "c:GONE.MUS");
        keys_left = !pc.script->empty();
        testpc::faults(pc.m->dos()).set_not_ready('C', true);
        // The first call left "c:GONE.MUS" in sname, so the name without extension is put back for
        // the second.
        std::strcpy(tb->sname, "c:GONE");
        pc.keys("Space");
        ffload();
        EXPECT_EQ(tb->derr, 1);
        EXPECT_TRUE(pc.script->empty());
        EXPECT_EQ(read_score(), pattern_score(1));
    });
    EXPECT_EQ(keys_left, 0);
}

// What a person sees of the picker: the drive prompt; the list box of 19
// names in the order DOS gives them with the bar on the chosen one; the
// refusal of a file without the marker; the handler's box in the panel
// when the drive is not ready. Nothing outside the panel's area changes
// meanwhile. The shots are kept for a look (test-output/load_*.png).
TEST(Load, DialogScreenshots) {
    using testpc::fill_share;
    using testpc::Text;
    using testpc::text_level;
    testpc::PC pc;
    std::map<std::string, Screen> shots;
    pc.script->set_shot_writer([&](const std::string& n) {
        shots[n] = snap(pc);
        testpc::write_png(shots[n], testpc::kept_dir() + "load_" + n + ".png");
    });
    for (int i = 0; i < 25; i++) pc.c.write(name_of(i), mus(pattern_score(i)));
    // BAD.MUS is written last but expected first in the list. Enter Enter therefore picks it in
    // the second run, while Down Down in the first run lands on F01.
    pc.c.write("BAD.MUS", "\xAB\xCD");
    LoadRun list = run_load(pc, "shot:drive Enter Down Down shot:list Enter", Score{});
    LoadRun bad = run_load(pc, "Enter Enter shot:bad Space", Score{});
    testpc::faults(pc.m->dos()).set_not_ready('C', true);
    LoadRun notready = run_load(pc, "Enter shot:notready Space", Score{});
    // Stops here if a shot is missing, because shots["..."] would otherwise quietly add an empty
    // screen and the checks below would look at that.
    ASSERT_EQ(shots.size(), 4u);

    const Screen& d = shots["drive"];
    const Text drive{435, 105, dosrt::gb("输入盘符字母")};
    EXPECT_EQ(text_level(d, drive), 0);
    // The text is left out of the count. The prompt and the list are expected to be 13/16 lit, the
    // refusal and disk-error boxes 12/16, so a wrong fill shows up.
    EXPECT_NEAR(fill_share(d, 433, 80, 534, 125, {drive}), 13.0 / 16, 0.02);
    EXPECT_EQ(testpc::differ_outside(d, list.before, 433, 70, 534, 400), 0);

    // 26 files, 19 listed, down to the screen's last row; the bar on the third.
    const Screen& l = shots["list"];
    std::vector<Text> texts = {{445, 89, dosrt::gb("选择文件后")}, {450, 105, dosrt::gb("按Enter键")}};
    std::vector<std::string> names = {"BAD"};
    for (int i = 0; i < 18; i++) names.push_back(name_of(i).substr(0, 3));
    // Rows are 15 pixels apart: the first name is at 125 and the nineteenth at 125 + 15 * 18 =
    // 395.
    for (int k = 0; k < 19; k++) texts.push_back({450, 125 + 15 * k, names[size_t(k)]});
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(texts[i].s);
        // The two headings come first in texts, so index 4 is the third name, F01, where two Downs
        // have put the bar.
        EXPECT_EQ(text_level(l, texts[i]), i == 4 ? 1 : 0);  // the chosen name lit on the bar
    }
    for (int x = 433; x <= 534; x++) EXPECT_EQ(l.at(x, 70), 0) << x;  // the box's outline
    for (int y = 70; y <= 399; y++) EXPECT_EQ(l.at(433, y) + l.at(534, y), 0) << y;
    // Only the strip above the names is measured. The bar's first position starts at row 109, so
    // the bar cannot upset the share.
    EXPECT_NEAR(fill_share(l, 434, 71, 533, 108, texts), 13.0 / 16, 0.02);
    EXPECT_EQ(testpc::differ_outside(l, list.before, 433, 70, 534, 400), 0);

    const Screen& b = shots["bad"];
    const Text invalid{436, 150, dosrt::gb("文件内容无效")};
    EXPECT_EQ(text_level(b, invalid), 0);
    EXPECT_NEAR(fill_share(b, 436, 130, 532, 160, {invalid}), 12.0 / 16, 0.02);

    const Screen& n = shots["notready"];
    const Text disk_error{440, 160, dosrt::gb("磁盘出错")};
    EXPECT_EQ(text_level(n, disk_error), 0);
    EXPECT_NEAR(fill_share(n, 436, 130, 530, 170, {disk_error}), 12.0 / 16, 0.02);
    EXPECT_EQ(testpc::differ_outside(n, notready.before, 433, 70, 534, 400), 0);
}

// The drive goes away while the chosen file is read: the handler's box in
// the panel and a key; a failed marker read also counts as a bad marker.
// The score keeps what it had (DOS hands over nothing of a failed read).
TEST(Load, DriveFailingWhileTheFileIsRead) {
    struct Case {
        const char* what;
        int failing_read;  // 1 the marker, 2 the cells
        const char* keys;  // after the drive prompt and the pick
        bool invalid_box;
    } cases[] = {
        {"marker", 1, "shot:handler Space shot:invalid Space", true},
        {"cells", 2, "shot:handler Space", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::PC pc;
        pc.c.write("X.MUS", mus(pattern_score(5)));
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        LoadRun r;
        // The steps of run_load() are repeated here because the DOS watch has to be set up inside
        // the running program and cover load() alone.
        with_editor(pc, [&] {
            write_score(pattern_score(6));
            redraw(tb->page);
            PutImage(202, 96, tb->kuang, 1);
            r.before = snap(pc);
            pc.keys(std::string("Enter Enter ") + c.keys);
            // DOS hands out the lowest free handle. Opening and closing the file once tells which
            // one that is; if load() left its file open, the later open would get a different
            // number.
            int free_handle = dosrt::open("X.MUS", 0);
            dosrt::close(free_handle);
            int reads = 0;
            {
                // The inner block ends the watch as soon as load() returns, while the program is
                // still running and can put the old interrupt vector back.
                DosWatch w([&](pc::Regs& q) {
                    // AH 3Fh is DOS's read request and BX its handle. Handles 0 to 4 are the
                    // standard devices, so only reads from opened files are counted. The watch
                    // runs before DOS serves the request, so the read that is counted is the one
                    // that fails.
                    if (q.ah() == 0x3F && q.bx >= 5 && ++reads == c.failing_read) testpc::faults(pc.m->dos()).set_not_ready('C', true);
                });
                load();
            }
            // The drive must be ready again before the handle check below can open the file.
            testpc::faults(pc.m->dos()).set_not_ready('C', false);
            int h = dosrt::open("X.MUS", 0);
            EXPECT_EQ(h, free_handle) << "the file was left open";
            dosrt::close(h);
            r.after = snap(pc);
            r.score = read_score();
            r.derr = tb->derr;
            r.key_left = !pc.script->empty();
        });
        EXPECT_EQ(r.derr, 1);
        EXPECT_EQ(r.score, pattern_score(6));
        EXPECT_FALSE(r.key_left);
        ASSERT_TRUE(shots.count("handler"));
        EXPECT_GT(lit_in(shots["handler"], 437, 131, 529, 169), 2000) << "no disk-error box in the panel";
        EXPECT_EQ(diff_in(r.before, shots["handler"], 0, 0, 432, 399), 0) << "box outside the panel";
        EXPECT_EQ(shots.count("invalid") != 0, c.invalid_box);
        if (c.invalid_box) {
            // The second box must replace the handler's in the same place, so two shots that look
            // alike there would mean it was never drawn.
            EXPECT_GT(diff_in(shots["handler"], shots["invalid"], 436, 130, 532, 160), 0);
        }
        // Panel gone; the page redraw writes its label only.
        EXPECT_EQ(diff_in(r.before, r.after) - diff_in(r.before, r.after, 182, 245, 230, 260), 0);
    }
}
