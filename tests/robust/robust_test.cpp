// The whole program under seeded abuse: random keys over drives full of odd
// files, drives that are missing or not ready, writes that fail, little
// memory, playback stopped and paused at random moments. Each run must end
// on Esc, write nothing outside its drives and leave only whole score files.
// Checked runs choose their keys while the program runs, so that after every
// dialog and every playback the screen can be compared with the one before
// (the score area with the page drawn anew), a save with the file it wrote
// and a load with the file it read.
//
// TB_ROBUST_SEEDS=FROM-TO runs that range of seeds in both kinds instead of
// the table; TB_ROBUST_VERBOSE=1 prints each seed and what was looked at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/robust/robust_support.h"

namespace {

struct Case {
    uint32_t seed;
    bool checked;
};

std::vector<Case> cases() {
    if (const char* e = std::getenv("TB_ROBUST_SEEDS")) {
        unsigned a = 0, b = 0;
        if (std::sscanf(e, "%u-%u", &a, &b) == 2 && b >= a) {
            std::vector<Case> v;
            for (unsigned s = a; s <= b; s++) v.push_back({s, false});
            for (unsigned s = a; s <= b; s++) v.push_back({s, true});
            return v;
        }
    }
    return {{1, false}, {2, false}, {3, false}, {4, false}, {12, true}, {14, true}, {16, true}};
}

}  // namespace

TEST(Robust, SeededAbuseRuns) {
    bool verbose = std::getenv("TB_ROBUST_VERBOSE") != nullptr;
    for (const Case& c : cases()) {
        robust::Run r(c.seed, c.checked);
        std::string fault = r.execute();
        if (verbose) fprintf(stderr, "%s seed %u: %s\n", c.checked ? "checked" : "free", c.seed, fault.empty() ? "ok" : fault.c_str());
        EXPECT_EQ(fault, "") << (c.checked ? "checked" : "free") << " seed " << c.seed << ", memory "
                             << r.setup().memory_kb << "K\nkeys: " << r.script_text();
    }
    if (verbose)
        for (auto& [k, n] : robust::stats()) fprintf(stderr, "checked %s: %d\n", k.c_str(), n);
}
