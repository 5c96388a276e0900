// Register sets into the graphics service (DC00h), the text driver (DC01h,
// DC02h) and the BIOS video functions, with and without the driver
// resident, through the seeded hostile-call harness of the robustness tests:
// after every call, nothing written outside the memory the call may write.
//
// Input: a flags byte (bit 0: the driver resident; bit 1: the cursor in the
// BIOS data area scribbled over before each call), a 32-bit seed for the
// values, then one byte per call choosing its kind (at most 64 calls).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/robust_pc/robust_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return -1;
    bool driver = data[0] & 1, scribble = data[0] & 2;
    uint32_t seed = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    {
        robust::Fuzzer f(seed, driver);
        for (size_t i = 5; i < size && i < 5 + 64 && !::testing::Test::HasFailure(); i++) {
            robust::Call c = data[i] % 3 == 0 ? f.graphics() : data[i] % 3 == 1 ? f.dc01_dc02() : f.video();
            if (scribble) f.scribble_cursor();
            f.raise(c);
        }
    }
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "register set fault (details above)\n");
        std::abort();
    }
    return 0;
}
