// Console input through DOS, scripted screenshots taken at the instants the
// key script names, and the headless launcher's end of run.
#include <gtest/gtest.h>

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

// Each screenshot shows the page as it stands at its instant: after every key
// before it has been read, at the first keyboard look at or after its time, or
// inside a wait when machine time passes its time.
TEST(KeyScriptRun, ShotsAreTakenAtKeyboardLooksAndInsideWaits) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    struct Shot {
        std::string file;
        uint64_t at;
        int marks;  // how many of the program's marks the page showed
    };
    std::vector<Shot> shots;
    const uint32_t marks_at[4] = {0xB8000, 0xB8001, 0xB8002, 0xB8003};
    m.keyboard().set_shot_writer([&](const std::string& f) {
        int n = 0;
        for (uint32_t a : marks_at) n += m.rb(a) == 0xFF;
        shots.push_back({f, m.now_us(), n});
    });
    t.keys("a shot:S1 wait:100 shot:S2 wait:900 b wait:10 shot:S3 c");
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
        wait_ms(50);  // S1 (due at 0) is taken as this wait starts
        m.wb(marks_at[1], 0xFF);
        wait_ms(200);  // S2 falls inside: 100 ms
        m.wb(marks_at[2], 0xFF);
        wait_ms(2000);  // b arrives at 1000 ms but is not read yet: S3 waits
        EXPECT_EQ(dosrt::bios_read_key() & 0xFF, 'b');
        m.wb(marks_at[3], 0xFF);
        EXPECT_TRUE(dosrt::bios_key_ready());  // S3 is taken at this look
        EXPECT_EQ(dosrt::bios_read_key() & 0xFF, 'c');
        dosrt::bios_read_key();  // the script is used up: the run ends
        return 0;
    }), pc::PowerOff);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].file, "S1");
    EXPECT_EQ(shots[0].marks, 1);
    EXPECT_EQ(shots[0].at, 0u);
    EXPECT_EQ(shots[1].file, "S2");
    EXPECT_EQ(shots[1].marks, 2);
    EXPECT_EQ(shots[1].at, 100000u);
    EXPECT_EQ(shots[2].file, "S3");
    EXPECT_EQ(shots[2].marks, 4);
    EXPECT_EQ(shots[2].at, 2250000u);
}

// A headless run whose key script is used up ends with status 0, a line on
// stderr and every output written; otherwise the last program's exit code.
TEST(HeadlessRun, UsedUpScriptEndsTheRunWithItsOutputs) {
    testpc::TempDir d;
    const std::string shot = d.file("end.png"), pbm = d.file("end.pbm"), trace = d.file("t.tsv"),
                      wav = d.file("s.wav");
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
    auto [status, err] = run({"--headless", "--dir", d.path(), "--keys", "wait:1200", "--shot", shot,
                              "--audio-trace", trace, "--wav", wav, "-c", "GFXDRV", "-c", "TONEBOOK"});
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("key script used up"), std::string::npos) << err;
    EXPECT_EQ(file_text(shot).substr(1, 3), "PNG");
    EXPECT_EQ(file_text(trace).substr(0, 26), "start_us\tdur_us\tdivisor\thz");
    EXPECT_NE(file_text(trace).find('\n', 27), std::string::npos) << "the title tune sounded";
    // The WAV holds the whole run: 48000 samples a second, from 1.2 s on.
    std::string w = file_text(wav);
    ASSERT_GT(w.size(), 44u);
    EXPECT_GE((w.size() - 44) / 2, 48000u * 12 / 10);

    std::tie(status, err) = run({"--headless", "--dir", d.path(), "--shot", pbm, "-c", "TYPE NOPE.TXT"});
    EXPECT_EQ(status, 1) << "the program's exit code";
    EXPECT_NE(err.find("File not found - NOPE.TXT"), std::string::npos) << err;
    std::string p = file_text(pbm);
    EXPECT_EQ(p.substr(0, 11), "P4\n640 400\n");
    EXPECT_EQ(p.size(), 11u + 80 * 400);

    std::tie(status, err) = run({"--headless", "--dir", d.path(), "-c", "NOSUCH"});
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("NOSUCH"), std::string::npos) << err;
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
