// The picture reader on a booted machine: any file bytes on drive C:, read
// through a window and placed on the page. Before and after, a snapshot of
// the whole machine memory: nothing may change but the page, the memory DOS
// could hand out, the program's own image (the reader's globals), the BIOS
// data area and DOS's data; what the reader allocates it frees again, and
// the record it hands out lies in memory DOS handed out.
//
// Input: x1 y1 x2 y2 x y (little-endian words), a placing type byte, then
// the file's bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pcxherc/moveherc.h"
#include "pcxherc/pcxherc.h"
#include "tests/support/pc_fixture.h"
#include "title/title.h"
#include "tool/tool.h"

namespace {

using Context = dosrt::Context<tt, tk, ih>;
constexpr uint32_t SPACE = pc::Machine::MEM_SIZE + 0x10000;
constexpr size_t HEAD = 13;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "picture fault: %s\n", what.c_str());
    std::abort();
}

uint16_t word(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }
uint32_t lin(pc::FarPtr p) { return (uint32_t(p.seg) << 4) + p.off; }

struct Span {
    uint32_t lo, hi;
    bool has(uint32_t a) const { return a >= lo && a < hi; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEAD) return -1;
    uint16_t x1 = word(data), y1 = word(data + 2), x2 = word(data + 4), y2 = word(data + 6);
    int px = word(data + 8) % 800, py = word(data + 10) % 400, type = data[12] % 6;
    testpc::PC pc;
    pc.c.write("PIC.MON", std::string(reinterpret_cast<const char*>(data + HEAD), size - HEAD));
    pc.m->dos().set_console_mirror([](uint8_t) {});
    pc.run<Context>([&] {
        pc::Machine& m = *pc.m;
        // The memory DOS can hand out now: the largest block, as first fit gives it.
        pc::Regs r;
        r.bx = 0xFFFF;
        uint16_t largest = dosrt::dos(0x48, r).bx;
        r = {};
        r.bx = largest;
        pc::Regs got = dosrt::dos(0x48, r);
        if (got.cf()) fail("cannot take the free block");
        Span arena{uint32_t(got.ax) << 4, (uint32_t(got.ax) + largest) << 4};
        r = {};
        r.es = got.ax;
        dosrt::dos(0x49, r);
        uint32_t psp = uint32_t(dosrt::psp()) << 4;
        const Span ok[] = {{0xB0000, 0xC0000},
                           {0x400, 0x500},
                           {uint32_t(pc::Dos::DOS_SEG) << 4, (uint32_t(pc::Dos::DOS_SEG) << 4) + 0x100},
                           {psp, arena.lo},  // the program's block: its globals and the runtime's own
                           arena};
        std::vector<uint8_t> before(m.raw(), m.raw() + SPACE);

        const pc::FarPtr untouched(0x1234, 0x5678);
        pc::FarPtr p = untouched;
        int rc = readimghercfile("PIC.MON", x1, y1, x2, y2, &p);
        if (rc == 1) {
            if (p == untouched || p.null()) fail("read gave no picture");
            if (!arena.has(lin(p)) || !arena.has(lin(p) + sizeof(IMGHERCImage) - 1)) fail("record outside DOS memory");
            IMGHERCImage img = *dosrt::ptr<IMGHERCImage>(p);
            uint32_t n = uint32_t(img.width) * img.height;
            if (img.bufferp.null() || !arena.has(lin(img.bufferp)) || (n && !arena.has(lin(img.bufferp) + n - 1)))
                fail("picture buffer outside DOS memory");
            if (img.width && img.height)
                put_image8(px, py, 0, 0, img.width * 8 - 1, img.height - 1, p, type);
        } else if (!(p == untouched) && !p.null()) {
            fail("failed read handed out a record (rc " + std::to_string(rc) + ")");
        }
        const uint8_t* now = m.raw();
        for (uint32_t a = 0; a < SPACE; a++) {
            if ((a & 4095) == 0 && std::memcmp(now + a, before.data() + a, 4096) == 0) {
                a += 4095;
                continue;
            }
            if (now[a] == before[a]) continue;
            bool allowed = false;
            for (const Span& s : ok) allowed = allowed || s.has(a);
            if (!allowed) {
                char msg[160];
                std::snprintf(msg, sizeof msg, "wrote %05X (%02X -> %02X), rc %d; program at %05X, free %05X-%05X", a,
                              before[a], now[a], rc, psp, arena.lo, arena.hi);
                fail(msg);
            }
        }
        if (rc == 1) freeimgherc(p);
        r = {};
        r.bx = 0xFFFF;
        if (dosrt::dos(0x48, r).bx != largest) fail("memory not given back");
        return 0;
    });
    return 0;
}
