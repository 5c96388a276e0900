// Console input through DOS, scripted screenshots taken at the instants the
// key script names, and the headless launcher's end of run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/console_mirror.h"
#include "host/launcher.h"
#include "tests/support/pc_fixture.h"

using pc::Regs;

namespace {

Regs dos_key(uint8_t fn, uint8_t dl = 0) {
    Regs r;
    r.dl() = dl;
    return dosrt::dos(fn, r);
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(DosConsole, InputGivesExtendedKeysAsZeroThenScanCode) {
    testpc::PC t;
    t.keys("F1 wait:10 a Up wait:1000");
    t.run([&] {
        // The scan code of an extended key counts as waiting input, even
        // while no further key has arrived (a comes 10 ms later).
        EXPECT_EQ(dos_key(0x0B).al(), 0xFF);
        Regs r = dos_key(0x07);
        EXPECT_EQ(r.al(), 0x00);  // F1: a zero byte ...
        EXPECT_EQ(dos_key(0x0B).al(), 0xFF) << "the scan code is still to come";
        r = dos_key(0x06, 0xFF);
        EXPECT_FALSE(r.zf());
        EXPECT_EQ(r.al(), 0x3B);  // ... then its scan code
        EXPECT_EQ(dos_key(0x08).al(), 'a');
        EXPECT_EQ(dos_key(0x08).al(), 0x00);  // Up, first half only
        return 0;
    });
    // A fresh machine starts with no half-read key of the one before.
    testpc::PC u;
    u.keys("c wait:1000");
    u.run([&] {
        EXPECT_EQ(dos_key(0x07).al(), 'c');
        Regs r = dos_key(0x06, 0xFF);
        EXPECT_TRUE(r.zf()) << "nothing waits";
        EXPECT_EQ(r.al(), 0);
        EXPECT_EQ(dos_key(0x0B).al(), 0x00);
        return 0;
    });
}

// Each screenshot shows the page once every key before it has been read: a
// shot already due then waits for the next keyboard read or test (so the key
// just read has been handled); only a shot whose time a wait crosses is taken
// inside that wait, at its time.
TEST(KeyScriptRun, ShotsWaitForTheKeyboardUnlessAWaitCrossesThem) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    struct Shot {
        std::string file;
        uint64_t at;
        int marks;  // how many of the program's marks the page showed
    };
    std::vector<Shot> shots;
    const uint32_t marks_at[5] = {0xB8000, 0xB8001, 0xB8002, 0xB8003, 0xB8004};
    t.script->set_shot_writer([&](const std::string& f) {
        int n = 0;
        for (uint32_t a : marks_at) n += m.rb(a) == 0xFF;
        shots.push_back({f, m.now_us(), n});
    });
    t.keys("a shot:S1 wait:100 shot:S2 wait:900 b wait:10 shot:S3 c shot:S4");
    auto wait_ms = [](uint32_t ms) {
        Regs r;
        r.ah() = 0x86;
        r.cx = uint16_t((ms * 1000) >> 16);
        r.dx = uint16_t(ms * 1000);
        dosrt::intr(0x15, r);
    };
    EXPECT_THROW(t.run([&] {
        EXPECT_EQ(dosrt::bios_read_key() & 0xFF, 'a');
        m.wb(marks_at[0], 0xFF);
        wait_ms(50);  // handling a: S1 is due already, so it waits
        m.wb(marks_at[1], 0xFF);
        EXPECT_FALSE(dosrt::bios_key_ready());  // S1 is taken at this look
        wait_ms(200);  // S2 falls inside: 100 ms
        m.wb(marks_at[2], 0xFF);
        wait_ms(2000);  // b arrives at 1000 ms but is not read yet: S3 waits
        EXPECT_TRUE(dosrt::bios_key_ready());  // b is there, still unread
        EXPECT_EQ(dosrt::bios_read_key() & 0xFF, 'b');
        m.wb(marks_at[3], 0xFF);
        wait_ms(10);  // S3 (due at 1010 ms) is not taken in this wait
        m.wb(marks_at[4], 0xFF);
        EXPECT_EQ(dosrt::bios_read_key() & 0xFF, 'c');  // S3 is taken at this read
        dosrt::bios_read_key();  // S4 is taken, then the used-up script ends the run
        return 0;
    }), pc::PowerOff);
    ASSERT_EQ(shots.size(), 4u);
    const Shot want[] = {{"S1", 50000, 2}, {"S2", 100000, 2}, {"S3", 2260000, 5}, {"S4", 2260000, 5}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(want[i].file);
        EXPECT_EQ(shots[i].file, want[i].file);
        EXPECT_EQ(shots[i].at, want[i].at);
        EXPECT_EQ(shots[i].marks, want[i].marks);
    }
}

// A headless run ends with status 0 and a line on stderr when the program
// waits for a key and the script has nothing more; key tests with no key let
// time go on (playback runs to the end of the song); a program that only
// polls stops at the machine time limit with status 3. Every output is
// written; otherwise the exit code is that of the last program.
TEST(HeadlessRun, EndsWhenTheProgramWaitsForAKeyTheScriptLacks) {
    testpc::TempDir d;
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        static char name[] = "hercpc";
        argv.push_back(name);
        for (auto& a : args) argv.push_back(a.data());
        host::LaunchOptions o;
        std::string err;
        EXPECT_TRUE(host::parse_options(int(argv.size()), argv.data(), o, true, err)) << err;
        o.data_dir = testpc::data_dir();
        o.programs = apps::register_programs;
        testing::internal::CaptureStderr();
        int status = host::launch(o);
        return std::make_pair(status, testing::internal::GetCapturedStderr());
    };
    struct Case {
        std::string keys, max_time;
        int status;
        std::string says;
        uint64_t wav_samples;  // 0: at least a second
    };
    const Case cases[] = {
        // Past the title, three notes played to their end, then the editor waits.
        {"Enter Tab 1 Right 2 Right 3 Space", "60m", 0, "key script used up", 0},
        // The title tune only polls the keyboard: it plays until the limit.
        {"wait:1200", "2s", 3, "(--max-time)", 2 * 48000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string shot = d.file("end.png"), trace = d.file("t.tsv"), wav = d.file("s.wav");
        auto [status, err] = run({"--headless", "--dir", d.path(), "--keys", c.keys, "--max-time", c.max_time,
                                  "--shot", shot, "--audio-trace", trace, "--wav", wav, "-c", "GFXDRV", "-c",
                                  "TONEBOOK"});
        EXPECT_EQ(status, c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(file_text(shot).substr(1, 3), "PNG");
        std::string t = file_text(trace);
        EXPECT_EQ(t.substr(0, 26), "start_us\tdur_us\tdivisor\thz");
        std::string w = file_text(wav);
        ASSERT_GT(w.size(), 44u);
        if (c.wav_samples) {
            EXPECT_EQ((w.size() - 44) / 2, c.wav_samples);
        } else {
            // The song's three notes (C, D, E: divisors 4554, 4058, 3615) end the trace.
            EXPECT_NE(t.find("\t4554\t262.01\n"), std::string::npos) << t;
            EXPECT_NE(t.find("\t4058\t294.03\n"), std::string::npos) << t;
            EXPECT_EQ(t.substr(t.size() - 13), "\t3615\t330.06\n") << t;
            EXPECT_GE((w.size() - 44) / 2, 48000u);
        }
    }

    const std::string pbm = d.file("end.pbm");
    auto [status, err] = run({"--headless", "--dir", d.path(), "--shot", pbm, "-c", "TYPE NOPE.TXT"});
    EXPECT_EQ(status, 1) << "the program's exit code";
    EXPECT_NE(err.find("File not found - NOPE.TXT"), std::string::npos) << err;
    std::string p = file_text(pbm);
    EXPECT_EQ(p.substr(0, 11), "P4\n720 350\n") << "the card's text screen";
    EXPECT_EQ(p.size(), 11u + 90 * 350);

    std::tie(status, err) = run({"--headless", "--dir", d.path(), "-c", "NOSUCH"});
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("NOSUCH"), std::string::npos) << err;
}

// A shot right after a key shows the screen once tonebook has handled that
// key: the same screen the run ends on when the editor waits for the next.
TEST(HeadlessRun, ShotAfterAKeyShowsItsEffect) {
    testpc::TempDir d;
    for (std::string keys : {"Enter", "Enter F1", "x wait:3000 Enter", "x Tab 5 F2"}) {
        SCOPED_TRACE(keys);
        host::LaunchOptions o;
        std::string err;
        auto k = host::parse_keys(keys + " shot:" + d.file("key.pbm"), err);
        ASSERT_TRUE(k) << err;
        o.keys = *k;
        o.headless = true;
        o.dir = d.path();
        o.data_dir = testpc::data_dir();
        o.shot = d.file("end.pbm");
        o.commands = {"GFXDRV", "TONEBOOK"};
        o.programs = apps::register_programs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::launch(o), 0);
        testing::internal::GetCapturedStderr();
        std::string shot = file_text(d.file("key.pbm")), end = file_text(d.file("end.pbm"));
        ASSERT_EQ(shot.size(), 11u + 80 * 400);
        EXPECT_TRUE(shot == end) << "the shot differs from the screen the key left";
    }
}

// Without the text driver the card's text mode is on the screen: 80 x 25
// cells of 9 x 14 dots drawn with the 8 x 14 glyphs; the ninth column is
// blank except for C0h-DFh, where it repeats the eighth.
TEST(HeadlessRun, TextModeShowsTheCardsTextScreen) {
    testpc::TempDir d;
    d.write("BOX.TXT", "\xC4\xC4" "AB" "\xB3\xDA");
    host::LaunchOptions o;
    o.headless = true;
    o.dir = d.path();
    o.data_dir = testpc::data_dir();
    o.shot = d.file("t.pbm");
    o.commands = {"TYPE BOX.TXT"};
    o.programs = apps::register_programs;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::launch(o), 0);
    testing::internal::GetCapturedStderr();
    std::string pbm = file_text(d.file("t.pbm"));
    ASSERT_EQ(pbm.substr(0, 11), "P4\n720 350\n");
    auto lit = [&](int x, int y) { return !(uint8_t(pbm[11 + size_t(y) * 90 + size_t(x / 8)]) & (0x80 >> (x % 8))); };
    std::string font = file_text(testpc::data_dir() + "/font8x14.bin");
    ASSERT_EQ(font.size(), 256u * 14);
    const uint8_t text[] = {0xC4, 0xC4, 'A', 'B', 0xB3, 0xDA};
    for (int col = 0; col < 6; col++)
        for (int y = 0; y < 14; y++) {
            uint8_t bits = uint8_t(font[size_t(text[col]) * 14 + size_t(y)]);
            for (int x = 0; x < 8; x++) EXPECT_EQ(lit(col * 9 + x, y), bool(bits & (0x80 >> x))) << col << "," << y;
            bool ninth = text[col] >= 0xC0 && text[col] <= 0xDF && (bits & 1);
            EXPECT_EQ(lit(col * 9 + 8, y), ninth) << "ninth column of cell " << col << ", row " << y;
        }
    // The horizontal line runs on through both cells.
    int line_row = -1;
    for (int y = 0; y < 14; y++)
        if (uint8_t(font[0xC4 * 14 + size_t(y)]) == 0xFF) line_row = y;
    ASSERT_GE(line_row, 0);
    for (int x = 0; x < 18; x++) EXPECT_TRUE(lit(x, line_row)) << x;
}

// The console as the host's stderr shows it: GB2312 pairs as UTF-8 even when
// they come byte by byte, no bell and no carriage return, a stray byte as '?'.
TEST(HeadlessRun, ConsoleMirrorShowsGb2312AsUtf8) {
    host::ConsoleMirror mirror;
    mirror.set_quiet(true);
    for (uint8_t c : std::string("\xD6\xD0\xCE\xC4 ok\x07\r\n\x80|\xB0"
                                 "A\n"))
        mirror.put(c);
    EXPECT_EQ(mirror.text(), "\u4E2D\u6587 ok\n?|?A\n");
    EXPECT_EQ(host::utf8_to_gb2312("\u4E2D"), "\xD6\xD0");
}
