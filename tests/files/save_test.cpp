// Saving: the name prompt, the .MUS image left in the drive folder, and
// what a failing disk leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "tests/files/files_support.h"
#include "tests/support/screen_text.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

// Names directly in the folder, subfolders included. sub is appended to the path as it is, so it
// needs its leading slash. Comparing the whole set also catches a temporary file left behind.
std::set<std::string> folder(const testpc::TempDir& d, const std::string& sub = "") {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(d.path() + sub)) names.insert(e.path().filename().string());
    return names;
}

// What one run of save() left behind. The 99s and key_left start at values no test expects, so a
// field that was not filled in cannot pass. leftover is set only by the test where the drive fails
// during the writes.
struct SaveRun {
    std::string sname;
    uint16_t color = 99;
    int16_t work = 99, derr = 99;
    bool key_left = true;
    bool leftover = false;
    Screen before{}, after{};
};

// Types keys, runs save() on the main screen with score sc and reports.
SaveRun run_save(testpc::PC& pc, const std::string& keys, const Score& sc, std::function<void()> before = {}) {
    SaveRun out;
    with_editor(pc, [&] {
        write_score(sc);
        out.before = snap(pc);
        pc.keys(keys);
        // Faults are set here, after the score, the snapshot and the keys are in place, so that
        // they strike save() and not the setup.
        if (before) before();
        save();
        out.after = snap(pc);
        out.sname = tb->sname;
        out.color = tb->o_val.Color;
        out.work = tb->work;
        out.derr = tb->derr;
        out.key_left = !pc.script->empty();
        // Checked inside the helper, so each test that saves through it also proves that the score
        // in memory was left alone.
        EXPECT_EQ(read_score(), sc) << "saving changed the score";
    });
    return out;
}

}  // namespace

TEST(Save, WritesTheScoreAsMusFile) {
    testpc::PC pc;
    Score sc{};
    sc[cell(0, 0, 0)] = 0x21;
    // This is the last cell. At 6 slots a bar and 12 bars a page its index is 23 * 72 + 11 * 6 + 5
    // = 1727, which puts it at byte 2 + 1727 * 2 = 3456, the last two of 3458 bytes.
    sc[cell(23, 11, 5)] = 0xD4;
    SaveRun r = run_save(pc, "\"song1\" Enter", sc);
    std::string f = pc.c.read("SONG1.MUS");
    ASSERT_EQ(f.size(), 3458u);
    EXPECT_EQ(f, mus(sc));
    // The marker and the cells are stored low byte first. The length is given because the text
    // contains a zero byte, which would otherwise end it.
    EXPECT_EQ(f.substr(0, 4), std::string("\xCD\xAB\x21\x00", 4));
    EXPECT_EQ(f.substr(3456), std::string("\xD4\x00", 2));  // page 23, bar 11, slot 5
    // The search starts behind the first cell and must run to the last one, so all the cells
    // between them are zero.
    EXPECT_EQ(f.find_first_not_of('\0', 4), 3456u);
    EXPECT_EQ(folder(pc.c), std::set<std::string>{"SONG1.MUS"});  // nothing else left
    EXPECT_EQ(r.sname, "SONG1.MUS");
    EXPECT_EQ(r.color, 0);
    EXPECT_EQ(r.work, 0);
    EXPECT_EQ(r.derr, 0);
    EXPECT_EQ(diff_in(r.before, r.after), 0) << "screen not restored";
}

TEST(Save, EveryCellLandsAtItsOffset) {
    testpc::PC pc;
    // The test above pins down two cells only; a full pattern also shows cells written in the
    // wrong order.
    Score sc = pattern_score(3);
    run_save(pc, "\"full\" Enter", sc);
    EXPECT_EQ(pc.c.read("FULL.MUS"), mus(sc));
}

// What the name prompt makes of typed keys.
TEST(Save, NamePromptTakesPrintableCharactersUpperCased) {
    struct Case {
        const char* keys;
        const char* sname;  // as save leaves it
        const char* file;   // in the folder
        // A refused character rings once each time, but a letter beyond the eleventh is dropped in
        // silence. That is why the last case, a full name and then a dot, still expects one bell.
        int bells;
    } cases[] = {
        {"\"song1\" Enter", "SONG1.MUS", "SONG1.MUS", 0},
        {"\"ab.c\\d\" Enter", "ABCD.MUS", "ABCD.MUS", 2},  // "." and "\" ring and are not taken
        {"\"abcdefghijkl\" Enter", "ABCDEFGHIJK.MUS", "ABCDEFGH.MUS", 0},  // 12th ignored; DOS keeps 8
        {"Backspace \"ab\" Backspace \"c\" Enter", "AC.MUS", "AC.MUS", 0},
        {"Space \"x\" F5 Left Tab \"y\" Enter", "XY.MUS", "XY.MUS", 0},  // space and keys without a character ignored
        {"\"a-b_c!~9\" Enter", "A-B_C!~9.MUS", "A-B_C!~9.MUS", 0},
        {"Ctrl+Break \"x\" Ctrl+A Del \"y\" Enter", "XY.MUS", "XY.MUS", 0},  // 255, control codes
        {"\"abcdefghijk\" \".\" Enter", "ABCDEFGHIJK.MUS", "ABCDEFGH.MUS", 1},  // "." rings also when full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testpc::PC pc;
        int bells = 0;
        // Character 7 is the bell, so counting it in the console output counts the rings.
        pc.m->dos().set_console_mirror([&](uint8_t ch) { bells += ch == 7; });
        Score sc = pattern_score(1);
        SaveRun r = run_save(pc, c.keys, sc);
        EXPECT_EQ(r.sname, c.sname);
        // sname can keep eleven letters while DOS cuts the name on the disk to eight, so the two
        // are checked separately.
        EXPECT_EQ(folder(pc.c), std::set<std::string>{c.file});
        EXPECT_EQ(pc.c.read(c.file), mus(sc));
        EXPECT_EQ(bells, c.bells);
        EXPECT_EQ(diff_in(r.before, r.after), 0);
    }
}

TEST(Save, EscOrAnEmptyNameWritesNothing) {
    // The last script types two letters and deletes both, which must count as an empty name just
    // like a bare Enter.
    for (const char* keys : {"\"abc\" Esc", "Esc", "Enter", "\"ab\" Backspace Backspace Enter"}) {
        SCOPED_TRACE(keys);
        testpc::PC pc;
        pc.c.write("KEEP.MUS", "old");
        SaveRun r = run_save(pc, keys, pattern_score(2));
        EXPECT_EQ(folder(pc.c), std::set<std::string>{"KEEP.MUS"});
        EXPECT_EQ(pc.c.read("KEEP.MUS"), "old");
        EXPECT_EQ(diff_in(r.before, r.after), 0);
        // No box follows a save that was given up, so the scripts hold no key for one.
        EXPECT_FALSE(r.key_left);
    }
}

TEST(Save, ReplacesAnExistingFileWithoutAsking) {
    testpc::PC pc;
    // The old file is longer than a score. Writing over it in place would leave the trailing text
    // behind, so an exact match shows that the file was replaced as a whole.
    pc.c.write("TUNE.MUS", mus(pattern_score(5)) + "trailing bytes of an older, longer file");
    Score sc = pattern_score(6);
    SaveRun r = run_save(pc, "\"tune\" Enter", sc);
    EXPECT_EQ(pc.c.read("TUNE.MUS"), mus(sc));
    EXPECT_EQ(folder(pc.c), std::set<std::string>{"TUNE.MUS"});
    EXPECT_FALSE(r.key_left);
}

TEST(Save, NamesWithADriveOrFolderStayThere) {
    pc::BootOptions o;
    testpc::TempDir b;
    o.drives['B'] = b.path();
    testpc::PC pc(o);
    fs::create_directory(pc.c.path() + "/SUB");
    Score sc = pattern_score(7);
    run_save(pc, "\"b:tune\" Enter", sc);
    EXPECT_EQ(b.read("TUNE.MUS"), mus(sc));
    EXPECT_EQ(folder(b), std::set<std::string>{"TUNE.MUS"});
    // The folder is given with a forward slash because the prompt refuses the backslash.
    run_save(pc, "\"sub/tune\" Enter", sc);
    EXPECT_EQ(pc.c.read("SUB/TUNE.MUS"), mus(sc));
    EXPECT_EQ(folder(pc.c, "/SUB"), std::set<std::string>{"TUNE.MUS"});
    // Neither save may leave anything in the root of C, not even a temporary file: that has to be
    // made and removed beside its target.
    EXPECT_EQ(folder(pc.c), std::set<std::string>{"SUB"});
}

// A full disk or a failing write never costs the old file, leaves no
// temporary file and is reported with a box and a key.
TEST(Save, FailingWritesKeepTheOldFile) {
    // save() writes the marker first and the cells second. Where two writes are limited, the limit
    // is at least 2 bytes, so the marker still fits and the cells, 3456 bytes, are the write that
    // comes up short.
    struct Case {
        const char* what;
        std::function<void(pc::Dos&)> fault;
    } cases[] = {
        {"disk full at the marker", [](pc::Dos& d) { testpc::faults(d).short_next_writes(1, 0); }},
        {"disk full in the cells", [](pc::Dos& d) { testpc::faults(d).short_next_writes(2, 2); }},
        {"one cell short", [](pc::Dos& d) { testpc::faults(d).short_next_writes(2, 3455); }},
        {"device fault at the marker", [](pc::Dos& d) { testpc::faults(d).fail_next_writes(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::PC pc;
        std::string old = mus(pattern_score(8));
        pc.c.write("SONG.MUS", old);
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        SaveRun r = run_save(pc, "\"song\" Enter shot:box Space", pattern_score(9), [&] { c.fault(pc.m->dos()); });
        EXPECT_EQ(pc.c.read("SONG.MUS"), old);
        EXPECT_EQ(folder(pc.c), std::set<std::string>{"SONG.MUS"});
        // The one Space must be used up by the box; left in the script, it would mean that save()
        // failed without waiting.
        EXPECT_FALSE(r.key_left) << "the failure was not acknowledged with a key";
        ASSERT_TRUE(shots.count("box"));
        EXPECT_GT(lit_in(shots["box"], 251, 181, 359, 219), 2000) << "no message box at the saving position";
        EXPECT_EQ(diff_in(r.before, r.after), 0);
    }
}

TEST(Save, DriveNotReadyIsReportedOnceAndWritesNothing) {
    struct Case {
        const char* keys;
        bool c_not_ready;
    } cases[] = {
        {"\"song\" Enter shot:box Space", true},
        {"\"a:song\" Enter shot:box Space", false},  // no drive A at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testpc::PC pc;
        pc.c.write("SONG.MUS", "old");
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        SaveRun r = run_save(pc, c.keys, pattern_score(1), [&] { testpc::faults(pc.m->dos()).set_not_ready('C', c.c_not_ready); });
        testpc::faults(pc.m->dos()).set_not_ready('C', false);
        EXPECT_EQ(folder(pc.c), std::set<std::string>{"SONG.MUS"});
        EXPECT_EQ(pc.c.read("SONG.MUS"), "old");
        // The value 1 marks a drive failure met by the critical error handler, unlike a name that
        // DOS merely rejects, which leaves 0.
        EXPECT_EQ(r.derr, 1);
        EXPECT_FALSE(r.key_left);
        ASSERT_TRUE(shots.count("box"));
        EXPECT_GT(lit_in(shots["box"], 251, 181, 359, 219), 2000);
        EXPECT_EQ(diff_in(r.before, r.after), 0);
    }
}

// A name DOS will not take: reported, and nothing is left behind.
TEST(Save, ANameThatCannotBeCreatedIsReported) {
    // The names fail for different reasons: a wildcard, a folder that does not exist, a second
    // colon, and a name that becomes DIR.MUS, which is already a folder.
    for (const char* keys : {"\"a*b\" Enter shot:box Space", "\"nosuch/x\" Enter shot:box Space",
                             "\"c:d:e\" Enter shot:box Space", "\"dir\" Enter shot:box Space"}) {
        SCOPED_TRACE(keys);
        testpc::PC pc;
        fs::create_directory(pc.c.path() + "/DIR.MUS");  // a folder of the name, left alone
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        SaveRun r = run_save(pc, keys, pattern_score(1));
        EXPECT_EQ(folder(pc.c), std::set<std::string>{"DIR.MUS"});
        EXPECT_TRUE(fs::is_empty(pc.c.path() + "/DIR.MUS"));
        EXPECT_FALSE(r.key_left);
        // The drive itself works, so derr stays 0 and the box comes from the failed save alone.
        EXPECT_EQ(r.derr, 0);
        ASSERT_TRUE(shots.count("box"));
        EXPECT_GT(lit_in(shots["box"], 251, 181, 359, 219), 2000);
        EXPECT_EQ(diff_in(r.before, r.after), 0);
    }
}

// What a person sees of the dialog: the prompt box with its question and
// the name as typed (upper case), the handler's box when the disk fills,
// the report's box for a name DOS refuses, and no trace of any once they
// close; nothing outside the area the
// dialog saves changes meanwhile. The shots are kept for a look
// (test-output/save_*.png).
TEST(Save, DialogScreenshots) {
    using testpc::fill_share;
    using testpc::Text;
    using testpc::text_level;
    testpc::PC pc;
    std::map<std::string, Screen> shots;
    pc.script->set_shot_writer([&](const std::string& name) {
        shots[name] = snap(pc);
        testpc::write_png(shots[name], testpc::kept_dir() + "save_" + name + ".png");
    });
    SaveRun prompt = run_save(pc, "\"song1\" shot:prompt Enter", pattern_score(1));
    testpc::faults(pc.m->dos()).short_next_writes(2, 2);
    SaveRun full = run_save(pc, "\"song2\" Enter shot:diskfull Space", pattern_score(1));
    SaveRun cannot = run_save(pc, "\"a*b\" Enter shot:cannot Space", pattern_score(1));
    ASSERT_EQ(shots.size(), 3u);

    const Text question{256, 190, dosrt::gb("请输入文件名:")}, name{260, 230, "SONG1"};
    const Screen& p = shots["prompt"];
    EXPECT_EQ(text_level(p, question), 0);
    EXPECT_EQ(text_level(p, name), 0);
    EXPECT_NEAR(fill_share(p, 240, 170, 410, 240, {question, name}), 13.0 / 16, 0.02);  // colour 1
    EXPECT_EQ(testpc::differ_outside(p, prompt.before, 233, 126, 534, 280), 0);

    const Screen& f = shots["diskfull"];
    const Text disk_error{256, 208, dosrt::gb("磁盘出错")};
    EXPECT_EQ(text_level(f, disk_error), 0);
    EXPECT_NEAR(fill_share(f, 250, 180, 360, 220, {disk_error}), 12.0 / 16, 0.02);  // colour 12
    EXPECT_EQ(testpc::differ_outside(f, full.before, 233, 126, 534, 280), 0);

    // A name DOS cannot take: the report hook's box says the file cannot be saved.
    const Screen& c = shots["cannot"];
    const Text cannot_save{256, 208, dosrt::gb("无法保存文件")};
    EXPECT_EQ(text_level(c, cannot_save), 0);
    EXPECT_NEAR(fill_share(c, 250, 180, 360, 220, {cannot_save}), 12.0 / 16, 0.02);
    EXPECT_EQ(testpc::differ_outside(c, cannot.before, 233, 126, 534, 280), 0);
    // Each dialog leaves the screen as it found it.
    for (const SaveRun* r : {&prompt, &full, &cannot})
        EXPECT_EQ(r->after.differ(r->before), 0) << r->sname << ": " << testpc::diff_box(r->after, r->before);
}

// The drive goes away in the middle of the writes: the handler's box, and
// the old file stays as it was. The temporary file cannot be removed while
// the drive is gone (a second box says so); the next save there in the same
// run clears it.
TEST(Save, DriveFailingWhileWritingKeepsTheOldFile) {
    for (int failing_write : {1, 2}) {
        SCOPED_TRACE(failing_write);
        testpc::PC pc;
        std::string old = mus(pattern_score(8));
        pc.c.write("SONG.MUS", old);
        std::map<std::string, Screen> shots;
        pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
        SaveRun r;
        int writes = 0;
        with_editor(pc, [&] {
            write_score(pattern_score(9));
            r.before = snap(pc);
            pc.keys("\"song\" Enter shot:box Space Space");
            {
                DosWatch w([&](pc::Regs& q) {
                    if (q.ah() == 0x40 && q.bx >= 5 && ++writes == failing_write) testpc::faults(pc.m->dos()).set_not_ready('C', true);
                });
                save();
            }
            r.after = snap(pc);
            r.derr = tb->derr;
            r.key_left = !pc.script->empty();
            // (the drive's journal of its temporary file stays while it is in use)
            auto names = folder(pc.c);
            r.leftover = std::count_if(names.begin(), names.end(),
                                       [](const std::string& n) { return n.rfind(".dostemp-", 0) != 0; }) == 2;
            testpc::faults(pc.m->dos()).set_not_ready('C', false);
            pc.keys("\"other\" Enter");
            save();
        });
        EXPECT_TRUE(r.leftover) << "the half-written file could be removed with the drive gone";
        EXPECT_EQ(writes, failing_write) << "writing went on after the failure";
        EXPECT_EQ(pc.c.read("SONG.MUS"), old);
        EXPECT_EQ(r.derr, 1);
        EXPECT_FALSE(r.key_left);
        ASSERT_TRUE(shots.count("box"));
        EXPECT_GT(lit_in(shots["box"], 251, 181, 359, 219), 2000);
        EXPECT_EQ(diff_in(r.before, r.after), 0);
        EXPECT_EQ(folder(pc.c), (std::set<std::string>{"SONG.MUS", "OTHER.MUS"}));
        EXPECT_EQ(pc.c.read("OTHER.MUS"), mus(pattern_score(9)));
        EXPECT_EQ(pc.c.read("SONG.MUS"), old);
    }
}
