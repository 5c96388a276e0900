// Hostile values that once did harm, one case each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pc_fixture.h"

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

}  // namespace
