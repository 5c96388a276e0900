// The whole program under seeded abuse: random keys over drives full of odd
// files, drives that are missing or not ready, failing writes and little
// memory. Each run must end on Esc, write nothing outside its drives and
// leave only whole score files behind. TB_ROBUST_SEEDS=FROM-TO runs a range
// of seeds instead of the fixed table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/robust/robust_support.h"

namespace {

std::vector<uint32_t> seeds() {
    if (const char* e = std::getenv("TB_ROBUST_SEEDS")) {
        unsigned a = 0, b = 0;
        if (std::sscanf(e, "%u-%u", &a, &b) == 2 && b >= a) {
            std::vector<uint32_t> v;
            for (unsigned s = a; s <= b; s++) v.push_back(s);
            return v;
        }
    }
    return {1, 2, 3, 4, 5, 6, 7, 8};
}

}  // namespace

TEST(Robust, SeededAbuseRuns) {
    for (uint32_t seed : seeds()) {
        robust::Run r(seed);
        std::string fault = r.execute();
        if (std::getenv("TB_ROBUST_VERBOSE")) fprintf(stderr, "seed %u: %s\n", seed, fault.empty() ? "ok" : fault.c_str());
        EXPECT_EQ(fault, "") << "seed " << seed << " memory " << r.setup().memory_kb << "K\nkeys: " << r.script_text();
    }
}

// Units of keys chosen while the program runs; after each dialog and each
// playback stopped with Esc the screen is as before, apart from the score
// area, which is then the page drawn anew.
TEST(Robust, DialogsLeaveTheScreenWhole) {
    for (uint32_t seed : seeds()) {
        robust::Run r(seed, true);
        std::string fault = r.execute();
        if (std::getenv("TB_ROBUST_VERBOSE")) fprintf(stderr, "checked seed %u: %s\n", seed, fault.empty() ? "ok" : fault.c_str());
        EXPECT_EQ(fault, "") << "seed " << seed << " memory " << r.setup().memory_kb << "K\nkeys: " << r.script_text();
    }
    if (std::getenv("TB_ROBUST_VERBOSE"))
        for (auto& [k, n] : robust::stats()) fprintf(stderr, "checked %s: %d\n", k.c_str(), n);
}
