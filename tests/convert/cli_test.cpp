// tbconv's command line: help, version, and every bad input refused with a
// message, a non-zero status and nothing written.
#include <gtest/gtest.h>

#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;

namespace {

TEST(TbconvCli, HelpAndVersion) {
    Ran h = run({app("tbconv"), "--help"});
    EXPECT_EQ(h.status, 0);
    // Looks for the option names and file endings alone, so the wording of the help may change
    // freely.
    for (const char* s : {"INPUT", "--output", "--pages", "--speed", "--timing", "--title", ".mid", ".mus"})
        EXPECT_NE(h.out.find(s), std::string::npos) << s;
    Ran v = run({app("tbconv"), "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("tbconv"), std::string::npos);
}

TEST(TbconvCli, BadInputsAreRefusedAndLeaveNothing) {
    Dir d;
    Score s;
    // One note makes SONG.MUS a usable score, so the cases that use it fail because of their other
    // arguments.
    s.at(0, 0, 0) = 0x21;
    write_score(d / "SONG.MUS", s);
    write_bytes(d / "WRONG.MUS", {0xAB, 0xCD, 0x21, 0x00});  // the marker in the wrong byte order
    write_bytes(d / "EMPTY.MUS", {});
    std::filesystem::create_directory(d / "FOLDER.MUS");
    write_bytes(d / "kept.mid", {'o', 'l', 'd'});
    struct Case {
        std::vector<std::string> args;
        std::string out;      // must stay as it was (absent, or "old")
        const char* message;  // a part of what stderr says
    };
    // Each case has one thing wrong, and its message must name that thing. Targets are either
    // absent files or kept.mid, which shows that a refused run does not empty or replace a file
    // that was already there.
    const Case cases[] = {
        {{d / "WRONG.MUS", "-o", d / "a.mid"}, d / "a.mid", "not a tonebook score"},
        {{d / "EMPTY.MUS", "-o", d / "kept.mid"}, d / "kept.mid", "not a tonebook score"},
        {{d / "NONE.MUS", "-o", d / "a.mid"}, d / "a.mid", "cannot open"},
        {{d / "FOLDER.MUS", "-o", d / "a.mid"}, d / "a.mid", "folder"},
        {{d / "SONG.MUS", "-o", d / "a.doc"}, d / "a.doc", ".mid (Standard MIDI File)"},
        {{d / "SONG.MUS", "-o", d / "a"}, d / "a", "unknown output format"},
        {{d / "SONG.DOC", "-o", d / "a.mid"}, d / "a.mid", "unknown input format"},
        {{d / "SONG.MUS", "-o", d / "kept.mid", "--speed", "0"}, d / "kept.mid", "--speed"},
        {{d / "SONG.MUS", "-o", d / "kept.mid", "--speed", "100"}, d / "kept.mid", "--speed"},
        {{d / "SONG.MUS", "-o", d / "kept.mid", "--timing", "swing"}, d / "kept.mid", "--timing"},
        {{d / "SONG.MUS"}, d / "a.mid", "-o OUTPUT or --pages DIR"},
        {{d / "SONG.MUS", "-o", d / "a.mid", "--pages", d / "p"}, d / "a.mid", "excludes"},
        {{d / "SONG.MUS", "-o", d / "nodir/a.mid"}, d / "nodir/a.mid", "cannot write"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {app("tbconv")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Ran r = run(argv);
        // The label for failures: the last argument and the expected message.
        std::string what = c.args.back() + " " + c.message;
        EXPECT_NE(r.status, 0) << what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        if (c.out == d / "kept.mid")
            EXPECT_EQ(read_text(c.out), "old") << what;
        else
            EXPECT_FALSE(std::filesystem::exists(c.out)) << what;
        // Checked after each case, though just one names this folder: refusing --pages together
        // with -o must come before the folder is made.
        EXPECT_FALSE(std::filesystem::exists(d / "p")) << what;
    }
    // Nothing but what was there: no temporary files left beside the targets.
    int files = 0;
    // Names of entries are never empty, so each one adds 1, folders included.
    for (auto& e : std::filesystem::directory_iterator(d.path())) files += !e.path().filename().string().empty();
    // SONG.MUS, WRONG.MUS, EMPTY.MUS, FOLDER.MUS and kept.mid. NONE.MUS and SONG.DOC are named in
    // the cases but never created.
    EXPECT_EQ(files, 5);
}

// Unlike the bad inputs above, a file that has the marker but ends early is accepted: the status
// is 0 and stderr carries a warning.
TEST(TbconvCli, ShortFileIsReadWithAWarningAndOverwritesWhole) {
    Dir d;
    // The marker and three cells: read as the editor's loader reads it.
    write_bytes(d / "SHORT.MUS", {0xCD, 0xAB, 0x21, 0x00, 0x10, 0x00, 0x65, 0x00});
    // Far longer than a MIDI file of two notes, so the old contents cannot be mistaken for the new
    // output.
    write_bytes(d / "out.mid", std::vector<uint8_t>(100000, 'x'));
    Ran r = run({app("tbconv"), d / "SHORT.MUS", "-o", d / "out.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    EXPECT_NE(r.err.find("short file"), std::string::npos);
    Midi m = read_midi(d / "out.mid");
    // Three cells give two notes: 0x21 becomes key 60, and 0x10 strikes nothing but lengthens the
    // note before it, which therefore lasts 960 ticks.
    ASSERT_EQ(m.notes.size(), 2u);
    EXPECT_EQ(m.notes[0].key, 60);
    EXPECT_EQ(m.notes[0].off - m.notes[0].on, 960);
    EXPECT_EQ(m.notes[1].key, 67);  // 0x65, the short middle 5
}

}  // namespace
