// The picture reader on a booted machine: any file bytes on drive C:, read
// through a window and placed on the page. Before and after, a snapshot of
// the whole machine memory: nothing may change but the page, the memory DOS
// could hand out, the program's own image (the reader's globals), the BIOS
// data area and DOS's data; what the reader allocates it frees again, and
// the record it hands out lies in memory DOS handed out.
//
// Input: x1 y1 x2 y2 x y (little-endian words), a placing type byte, then
// the file's bytes.
#include <string>

#include "fuzz/snapshot.h"
#include "pcxherc/moveherc.h"
#include "pcxherc/pcxherc.h"
#include "tests/support/pc_fixture.h"
#include "title/title.h"
#include "tool/tool.h"

namespace {

using Context = dosrt::Context<tt, tk, ih>;
using fuzzsnap::lin;
constexpr size_t HEAD = 13;

uint16_t word(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEAD) return -1;
    uint16_t x1 = word(data), y1 = word(data + 2), x2 = word(data + 4), y2 = word(data + 6);
    int px = word(data + 8) % 800, py = word(data + 10) % 400, type = data[12] % 6;
    testpc::PC pc;
    pc.c.write("PIC.MON", std::string(reinterpret_cast<const char*>(data + HEAD), size - HEAD));
    pc.m->dos().set_console_mirror([](uint8_t) {});
    pc.run<Context>([&] {
        fuzzsnap::Snapshot snap(*pc.m, "picture");
        auto fail = [&](const std::string& why) { snap.fail(why); };
        const fuzzsnap::Span arena = snap.arena();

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
        snap.check("rc " + std::to_string(rc));
        if (rc == 1) freeimgherc(p);
        snap.check_freed();
        return 0;
    });
    return 0;
}
