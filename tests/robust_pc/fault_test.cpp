// Hostile values that once did harm, one case each.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

namespace {

using pc::FarPtr;
using pc::Regs;

// A DOS name longer than DOS reads is refused as a whole: cutting it could
// name another file (here C:\ABC.TX instead of a file under C:\ABC.TXT).
TEST(HostileFault, OverlongDosNameIsRefusedNotCut) {
    testpc::PC pc;
    std::string name = "C:" + std::string(120, '\\') + "ABC.TXT\\X";
    pc.m->write(FarPtr(0x7000, 0), name.c_str(), name.size() + 1);
    struct Case { uint8_t fn; uint8_t al; };
    for (Case c : std::vector<Case>{{0x3C, 0}, {0x3D, 2}, {0x41, 0}, {0x43, 0}, {0x4E, 0}, {0x56, 0}}) {
        SCOPED_TRACE(int(c.fn));
        pc.c.write("ABC.TX", "keep");
        pc.run([&] {
            Regs r;
            r.ah() = c.fn;
            r.al() = c.al;
            r.ds = 0x7000;
            r.dx = 0;
            r.es = 0x7000;
            r.di = 0;
            r = dosrt::intr(0x21, r);
            EXPECT_TRUE(r.cf());
            EXPECT_EQ(r.ax, 3);  // path not found
            return 0;
        });
        EXPECT_EQ(pc.c.read("ABC.TX"), "keep");
        std::filesystem::remove(pc.c.file("ABC.TX"));
        EXPECT_TRUE(std::filesystem::is_empty(pc.c.path()));
    }
}

// The longest name DOS takes, 127 bytes and the NUL, still works.
TEST(HostileFault, LongestDosNameStillWorks) {
    testpc::PC pc;
    std::string name = "C:" + std::string(118, '\\') + "ABC.TXT";
    ASSERT_EQ(name.size(), 127u);
    pc.m->write(FarPtr(0x7000, 0), name.c_str(), name.size() + 1);
    pc.run([&] {
        Regs r;
        r.ah() = 0x3C;
        r.ds = 0x7000, r.dx = 0;
        r = dosrt::intr(0x21, r);
        EXPECT_FALSE(r.cf());
        dosrt::close(r.ax);
        return 0;
    });
    EXPECT_TRUE(pc.c.exists("ABC.TXT"));
}

// A rename whose new name is overlong leaves the file where it was.
TEST(HostileFault, OverlongRenameTargetIsRefused) {
    testpc::PC pc;
    pc.c.write("OLD.TXT", "data");
    std::string to = "C:" + std::string(120, '\\') + "ABC.TXT\\X";
    pc.m->write(FarPtr(0x7000, 0), "OLD.TXT", 8);
    pc.m->write(FarPtr(0x7100, 0), to.c_str(), to.size() + 1);
    pc.run([&] {
        Regs r;
        r.ah() = 0x56;
        r.ds = 0x7000, r.dx = 0, r.es = 0x7100, r.di = 0;
        r = dosrt::intr(0x21, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ax, 3);
        return 0;
    });
    EXPECT_EQ(pc.c.read("OLD.TXT"), "data");
    EXPECT_FALSE(pc.c.exists("ABC.TX"));
}

// Stack blocks and strings too big for a 16-bit stack are refused, not cut
// to a few bytes that the caller then writes past.
TEST(HostileFault, StackBlockLargerThanTheStackIsRefused) {
    testpc::PC pc;
    pc.run([&] {
        pc::Machine& m = dosrt::machine();
        uint32_t top = (uint32_t(m.ss) << 4) + m.sp;
        std::vector<uint8_t> before(m.raw(), m.raw() + 0x100000);
        EXPECT_THROW(dosrt::StackBlock{0xFFFF}, std::runtime_error);
        EXPECT_THROW(dosrt::StackString(std::string(0x10005, 'A')), std::runtime_error);
        EXPECT_THROW(dosrt::StackString(std::string(0xFFFF, 'A')), std::runtime_error);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m.raw())) << "stack top " << std::hex << top;
        {
            dosrt::StackString ok("fits");
            EXPECT_EQ(m.str(ok.far()), "fits");
        }
        EXPECT_EQ((uint32_t(m.ss) << 4) + m.sp, top);
        return 0;
    });
}

// A buffer that runs over the end of memory continues at 0000:0000, for the
// services as for the program's own byte accesses: what a program put there
// is what a file or an image gets, and what a service leaves there is what
// the program reads back.
TEST(HostileFault, BuffersAcrossTheEndOfMemoryWrapAsTheBytesDo) {
    const std::string data = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    const FarPtr at(0xF000, 0xFFF0);  // 16 bytes below 1 MiB, 16 beyond
    {
        testpc::PC pc;
        pc.m->write(at, data.data(), data.size());
        pc.run([&] {
            int h = dosrt::creat("OUT.BIN", 0);
            EXPECT_EQ(dosrt::write(h, at, uint16_t(data.size())), long(data.size()));
            dosrt::close(h);
            return 0;
        });
        EXPECT_EQ(pc.c.read("OUT.BIN"), data);
    }
    {
        testpc::PC pc;
        pc.c.write("IN.BIN", data);
        pc.run([&] {
            int h = dosrt::open("IN.BIN", 0);
            EXPECT_EQ(dosrt::read(h, at, uint16_t(data.size())), long(data.size()));
            dosrt::close(h);
            return 0;
        });
        std::string got(data.size(), '\0');
        pc.m->read(at, got.data(), got.size());
        EXPECT_EQ(got, data);
    }
    {
        testpc::PC pc;
        pc::Machine& m = *pc.m;
        auto gcall = [&](uint16_t cx, std::vector<uint16_t> words, uint16_t dx = 0) {
            m.write(FarPtr(0x6000, 0), words.data(), words.size() * 2);
            Regs r;
            r.ax = 0xDC00, r.cx = cx, r.dx = dx, r.es = 0x6000, r.bx = 0;
            m.interrupt(0x10, r);
            return r.ax;
        };
        gcall(0x000, {});
        Regs p;
        p.ax = 0xDC00, p.cx = 0x300, p.bx = 0, p.dx = 0;
        m.interrupt(0x10, p);  // one lit dot at 0,0
        // GetImage of 80 x 1 dots: 16 bytes at F000:FFF8, the last 8 wrapped.
        const FarPtr img(0xF000, 0xFFF8);
        EXPECT_EQ(gcall(0x305, {0, 0, 79, 0, img.off, img.seg}), 0);
        uint8_t got[16];
        m.read(img, got, 16);
        const uint8_t want[16] = {80, 0, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::equal(got, got + 16, want));
        // PutImage whose header runs over the end: 8 x 1 lit dots at 100,100.
        const FarPtr put(0xF000, 0xFFFC);
        const uint8_t image[7] = {8, 0, 1, 0, 1, 0, 0xFF};
        m.write(put, image, 7);
        EXPECT_EQ(gcall(0x306, {100, 100, put.off, put.seg}), 0);
        testpc::Screen shot = testpc::snapshot(m);
        EXPECT_EQ(shot[100 * 640 + 100], 1);
        EXPECT_EQ(shot[100 * 640 + 107], 1);
    }
}

}  // namespace
