// Seeded hostile calls at every resident service, with and without the text
// driver. TB_FUZZ_CALLS (calls per row) and TB_FUZZ_SEED (added to each
// row's seed) turn it into a longer search.
#include <cstdlib>

#include "tests/robust_pc/robust_harness.h"

namespace {

// Feeds generated calls to the machine's services, row by row, and fails if one trips a check or
// changes the data folder. A row fixes the service, the text driver's presence, the seed and the
// call count, and gets its own Fuzzer. The loop draws a call, raises it, and stops at the first
// failure, so the traced kind and seed belong to the failing row.
enum Kind { GRAPHICS, VIDEO, DRIVER, HANZI, BIOS, DOS, MIXED };

// Works as a percentage of a row's count: 250 gives 2.5, so a row of 60 makes 150 calls. Text that
// is no number gives 0.
double scale() {
    const char* e = std::getenv("TB_FUZZ_CALLS");
    return e ? std::atof(e) / 100.0 : 1.0;
}
uint32_t seed_offset() {
    const char* e = std::getenv("TB_FUZZ_SEED");
    // Base 0 accepts 0x hex and leading-zero octal as well as decimal.
    return e ? uint32_t(std::strtoul(e, nullptr, 0)) : 0;
}

void run_kind(robust::Fuzzer& f, Kind k, int n) {
    for (int i = 0; i < n && !::testing::Test::HasFailure(); i++) {
        // MIXED is 6, so it must stay last in the enum for a draw below 6 to name a real service.
        Kind kk = k == MIXED ? Kind(f.u(6)) : k;
        robust::Call c = kk == GRAPHICS ? f.graphics()
                       : kk == VIDEO    ? f.video()
                       : kk == DRIVER   ? f.dc01_dc02()
                       : kk == HANZI    ? f.hanzi()
                       : kk == BIOS     ? f.bios()
                                        : f.dos();
        f.raise(c);
    }
}

struct Row {
    Kind kind;
    bool gfxdrv;
    uint32_t seed;
    int calls;  // at scale 1
};

TEST(Hostile, SeededCallsLeaveMemoryAndFilesAlone) {
    const Row rows[] = {
        {GRAPHICS, false, 1, 300}, {GRAPHICS, true, 2, 200}, {VIDEO, true, 3, 300}, {VIDEO, false, 4, 100},
        {DRIVER, true, 5, 300},    {HANZI, false, 6, 60},    {BIOS, true, 7, 100},  {DOS, true, 8, 300},
        {DOS, false, 9, 150},      {MIXED, true, 10, 300},
    };
    auto data_before = robust::folder_listing(testpc::data_dir());
    for (const Row& row : rows) {
        uint32_t seed = row.seed + seed_offset();
        SCOPED_TRACE("kind " + std::to_string(row.kind) + (row.gfxdrv ? " with" : " without") + " driver, seed " +
                     std::to_string(seed));
        // A tiny or zero scale still leaves one call per row.
        int n = std::max(1, int(row.calls * scale()));
        robust::Fuzzer f(seed, row.gfxdrv);
        // DOS calls need a running program: its PSP and the transfer area at offset 80h are handed
        // to the fuzzer first.
        if (row.kind == DOS || row.kind == MIXED) {
            f.pc().run([&] {
                f.prog_seg_ = dosrt::psp();
                f.dta_ = pc::FarPtr(f.prog_seg_, 0x80);
                run_kind(f, row.kind, n);
                return 0;
            }, 4096);
        } else {
            run_kind(f, row.kind, n);
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(robust::folder_listing(testpc::data_dir()), data_before);
}

// The BIOS video calls (teletype, characters, cursor) with the cursor in the
// BIOS data area scribbled over before each: nothing is written outside the
// text page, whatever row and column the area holds.
TEST(Hostile, VideoCallsTrustNoCursorInTheDataArea) {
    for (bool gfxdrv : {false, true}) {
        SCOPED_TRACE(gfxdrv ? "with the driver" : "without the driver");
        robust::Fuzzer f(11, gfxdrv);
        for (int i = 0; i < 400 && !::testing::Test::HasFailure(); i++) {
            robust::Call c = f.video();
            if (f.coin()) c.r.ax = uint16_t(0x0E00 | (0x20 + f.u(0x60)));  // teletype, mostly
            f.scribble_cursor();
            f.raise(c);
        }
    }
}

}  // namespace
