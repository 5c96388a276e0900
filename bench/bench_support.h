// What the benchmarks share: a session of the editor on a fresh machine (the
// editor's fixture of the tests), a counter of the video calls a program
// makes, and a score that fills all 24 pages.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "tests/editor/editor_fixture.h"

namespace bench {

// Counts every INT 10h call from a hook on top of the vector.
class CallCounter {
public:
    explicit CallCounter(pc::Machine& m) : m_(m), below_(m.vector(0x10)) {
        m.place_handler(AT, [this](pc::Regs& r) {
            calls++;
            m_.call_far(below_, r);
        });
        m.set_vector(0x10, AT);
    }
    uint64_t calls = 0;
    // Puts the vector back as it was.
    void remove() { m_.set_vector(0x10, below_); }

private:
    static constexpr pc::FarPtr AT{0x9F00, 0};
    pc::Machine& m_;
    pc::FarPtr below_;
};

// Every cell of every page a note: the seven degrees in the three octaves,
// some sharp, some underlined, with holds and rests between them.
inline void fill_score(int16_t (&score)[24][12][6]) {
    int k = 0;
    for (auto& page : score)
        for (auto& bar : page)
            for (auto& cell : bar) {
                int degree = 1 + k % 7, octave = 1 + (k / 7) % 3;
                int16_t v = int16_t(octave * 16 + degree);
                if (k % 5 == 0) v |= 0x80;
                if (k % 4 == 1) v |= 0x40;
                if (k % 11 == 3) v = 0x10;
                if (k % 13 == 6) v = 0x20;
                cell = v;
                k++;
            }
}

}  // namespace bench
