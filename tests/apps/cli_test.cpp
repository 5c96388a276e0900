// The command line as a user meets it: help and version on stdout, one line
// for a bad option or folder, the settings file and how options win over it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/apps/run_exe.h"
#include "tests/support/pc_fixture.h"

using apptest::kHercpc;
using apptest::kTonebook;
using apptest::sh;

namespace {

TEST(CommandLine, HelpAndVersionGoToStdout) {
    testpc::TempDir home;
    struct Case {
        std::string cmd;
        std::vector<std::string> shows;
    };
    const Case cases[] = {
        {kTonebook + " --help",
         {"usage: tonebook", "--max-time", "default 60m", "--scaling", "Ctrl+F5", "Ctrl+F6", "Ctrl+F8", "Tab",
          "Ctrl+E", "PgUp", "F1 F2 F3 Esc", "tonebook.conf"}},
        {kHercpc + " -h", {"usage: hercpc", "GFXDRV", "TONEBOOK", "TYPE FILE", "STATUS", "TKDEMO", "Ctrl+F5"}},
        {kTonebook + " --version", {"tonebook 1.0\n"}},
        {kHercpc + " --version", {"hercpc 1.0\n"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        auto r = sh(c.cmd, home);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (auto& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
    // The editor's keys stay one short block.
    auto r = sh(kTonebook + " --help", home);
    auto at = r.out.find("Editor keys");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LE(std::count(r.out.begin() + long(at), r.out.end(), '\n'), 9);
}

// A bad option, value or folder: one line on stderr that names it and points
// to --help, status 2, nothing run.
TEST(CommandLine, BadOptionsGiveOneLineAndStatusTwo) {
    testpc::TempDir home;
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"--frobnicate", "unknown option --frobnicate"},
        {"--headless stray", "unknown option stray"},
        {"--scale 9", "--scale takes 1 to 8"},
        {"--scale", "--scale needs a value"},
        {"--phosphor blue", "--phosphor takes white, amber or green"},
        {"--scaling blurry", "--scaling takes sharp or smooth"},
        {"--memory 10", "--memory takes 16 to 640"},
        {"--max-time soon", "--max-time takes a time"},
        {"--dir ./no-such-folder", "--dir: no folder ./no-such-folder"},
        {"--data /no/such/data", "--data: no folder /no/such/data"},
        {"--drive D=/no/such/songs", "--drive: no folder /no/such/songs"},
        {"--drive C=.", "--drive takes X=DIR"},
        {"--shot screen.jpg", "--shot takes a .png or .pbm file"},
        {"--headless --keys 'Enter shot:a.gif'", "shot: takes a .png or .pbm file"},
        {"--keys 'Enter Bogus'", "unknown key in key script: Bogus"},
        {"--keys-file missing.txt", "--keys-file: cannot read missing.txt"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = sh(kTonebook + " " + c.args, home);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err_lines(), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("see tonebook --help"), std::string::npos) << r.err;
    }
    auto r = sh(kHercpc + " --headless", home);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hercpc: hercpc needs at least one -c PROGRAM (see hercpc --help)\n");
}

// A data folder whose own files of the machine (the card's ROM, the graphics
// service's fonts) are missing, damaged or no files at all: the machine does
// not start, with one line naming the file and status 1, and never waits on
// a FIFO.
TEST(CommandLine, BadMachineDataRefusesToStart) {
    testpc::TempDir home;
    struct Case {
        std::string file, kind, says;
    };
    const Case cases[] = {
        {"font8x16.bin", "missing", "font8x16.bin is missing"},
        {"font8x16.bin", "fifo", "font8x16.bin is not a regular file"},
        {"hanzi16.bin", "fifo", "hanzi16.bin is not a regular file"},
        {"hanzi16.bin", "short", "hanzi16.bin is damaged: 1000 bytes, not 282752"},
        {"font8x14.bin", "folder", "font8x14.bin is not a regular file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.kind);
        const std::string data = home.file("data");
        std::filesystem::remove_all(data);
        std::filesystem::copy(testpc::data_dir(), data);
        std::filesystem::remove(data + "/" + c.file);
        if (c.kind == "fifo") {
            ASSERT_EQ(mkfifo((data + "/" + c.file).c_str(), 0644), 0);
        }
        if (c.kind == "short") home.write("data/" + c.file, std::string(1000, 'x'));
        if (c.kind == "folder") std::filesystem::create_directory(data + "/" + c.file);
        for (const std::string& run : {kTonebook + " --headless --keys Esc", kHercpc + " --headless -c GFXDRV"}) {
            // (timeout: a run that waits on the FIFO is ended, and fails)
            auto r = sh("timeout 20 " + run + " --data data", home);
            EXPECT_EQ(r.status, 1) << run;
            EXPECT_EQ(r.err_lines(), 1) << r.err;
            EXPECT_NE(r.err.find("the machine cannot start: data file "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
}

// A shot the run ends before (the program quit, or never read a key) is
// taken of the last screen, the same picture as --shot's, with a line that
// says so; a shot that cannot be written (a full disk, no such folder) is
// reported and the run ends with status 1.
TEST(CommandLine, ShotsTheRunEndsBeforeAndShotsThatFail) {
    testpc::TempDir home;
    struct Reached {
        std::string run, shot;
    };
    const Reached late[] = {
        {kTonebook + " --headless --keys 'Enter Esc wait:3000 Enter shot:zz.png' --shot last.png", "zz.png"},
        {kHercpc + " --headless -c GFXDRV -c \"TYPE POEM.TXT\" --keys 'shot:tt.pbm' --shot last.pbm", "tt.pbm"},
    };
    for (auto& c : late) {
        SCOPED_TRACE(c.run);
        auto r = sh(c.run, home);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("the run ended before shot:" + c.shot + " came due; it shows the last screen"),
                  std::string::npos)
            << r.err;
        std::string last = home.read(c.shot.substr(c.shot.size() - 4) == ".png" ? "last.png" : "last.pbm");
        EXPECT_GT(last.size(), 100u);
        EXPECT_EQ(home.read(c.shot), last);
    }
    std::filesystem::create_symlink("/dev/full", home.file("full.png"));
    std::filesystem::create_symlink("/dev/full", home.file("full.pbm"));
    struct Failing {
        std::string run, says;
    };
    const Failing failing[] = {
        {kTonebook + " --headless --keys 'Enter shot:full.png'", "cannot write full.png: No space left on device"},
        {kTonebook + " --headless --keys 'Enter shot:full.pbm'", "cannot write full.pbm: No space left on device"},
        {kHercpc + " --headless -c GFXDRV -c 'TYPE POEM.TXT' --keys 'shot:no/such.png'",
         "cannot write no/such.png: No such file"},
        {kHercpc + " --headless -c GFXDRV -c 'TYPE POEM.TXT' --shot full.pbm",
         "cannot write full.pbm: No space left on device"},
    };
    for (auto& c : failing) {
        SCOPED_TRACE(c.run);
        auto r = sh(c.run, home);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Settings come from $XDG_CONFIG_HOME/tonebook/tonebook.conf (else
// ~/.config/...); options given on the command line win; a bad line is an
// error naming its line.
TEST(CommandLine, SettingsFileAndItsErrors) {
    testpc::TempDir home;
    std::filesystem::create_directories(home.file("scores"));
    std::filesystem::create_directories(home.file("other"));
    std::filesystem::create_directories(home.file(".config/tonebook"));
    auto conf = [&](const std::string& text) { home.write(".config/tonebook/tonebook.conf", text); };
    const std::string save = " --headless --keys 'Enter Tab 1 F2 \"SETS\" Enter'";

    conf("# where my scores go\n\nscale = 2   # a comment after a value\ndir = ~/scores\nphosphor=amber\n");
    auto r = sh(kTonebook + save, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(home.exists("scores/SETS.MUS"));
    r = sh(kTonebook + save + " --dir other", home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(home.exists("other/SETS.MUS")) << "the option wins over the setting";

    // Without XDG_CONFIG_HOME the file is looked for under ~/.config.
    std::filesystem::remove(home.file("scores/SETS.MUS"));
    r = sh("env -u XDG_CONFIG_HOME " + kTonebook + save, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(home.exists("scores/SETS.MUS"));

    struct Bad {
        std::string text, says;
    };
    const Bad bad[] = {
        {"scale = 2\n# fine\nscale = 11\n", "tonebook.conf:3: --scale takes 1 to 8"},
        {"volume = 3\n", "tonebook.conf:1: unknown setting 'volume'"},
        {"\nfullscreen\n", "tonebook.conf:2: expected 'option = value'"},
        {"dir =\n", "tonebook.conf:1: expected 'option = value'"},
        {"drive = D=/no/such/folder\n", "tonebook.conf:1: --drive: no folder /no/such/folder"},
        {"headless = 1\n", "tonebook.conf:1: unknown setting 'headless'"},
    };
    for (auto& b : bad) {
        SCOPED_TRACE(b.text);
        conf(b.text);
        r = sh(kTonebook + " --headless --keys Enter", home);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err_lines(), 1) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// Drive D: is the demo songs unless --drive D= names another folder: F3, D,
// Enter loads the first of them and Space plays it.
TEST(CommandLine, DriveDHoldsTheDemoSongs) {
    testpc::TempDir home;
    std::filesystem::create_directories(home.file("empty"));
    const std::string play = kTonebook + " --headless --keys 'Enter F3 D Enter Tab Space' --audio-trace t.tsv";
    auto rows = [&] {
        std::string t = home.read("t.tsv");
        return std::count(t.begin(), t.end(), '\n');
    };
    auto r = sh(play, home);
    EXPECT_EQ(r.status, 0) << r.err;
    long demo = rows();
    r = sh(play + " --drive D=empty", home);
    EXPECT_EQ(r.status, 0) << r.err;
    long none = rows();
    // The title tune and the clicks sound either way; a song adds its notes.
    EXPECT_GT(demo, none + 20) << demo << " " << none;
}

}  // namespace
