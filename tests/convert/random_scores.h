// Random scores for round trips through the converter's readers and the
// model.
#pragma once

#include <random>
#include <vector>

#include "convert/score.h"

namespace tbtest {

using namespace tbscore;

// A score as our readers give it back: bars from the first cell on, none
// empty; notes as quarters with holds or underlined; rests in runs that
// start with a short rest off the beat; sharps only where a black key is.
inline Score normal_form_score(std::mt19937& rng) {
    Score s;
    int bars = 1 + int(rng() % 30);
    for (int b = 0; b < bars; ++b) {
        std::vector<uint16_t> cells;
        int t = 0;
        bool rest_before = false;
        while (cells.size() < size_t(kSlots)) {
            size_t room = kSlots - cells.size();
            int kind = int(rng() % 6);
            std::vector<uint16_t> add;
            if (kind == 0 && !rest_before) {
                int len = 1 + int(rng() % 4);
                int at = t;
                if (at % 2) add.push_back(kShortRest), --len, ++at;
                for (; len >= 2; len -= 2) add.push_back(kRest);
                if (len) add.push_back(kShortRest);
            } else {
                int deg = 1 + int(rng() % 7), oct = 1 + int(rng() % 3);
                bool sharp = rng() % 4 == 0 && deg != 3 && deg != 7;
                uint16_t v = uint16_t((sharp ? kSharp : 0) | oct << 4 | deg);
                if (rng() % 3 == 0) {
                    add.push_back(uint16_t(v | kUnderline));
                } else {
                    add.push_back(v);
                    for (int h = int(rng() % 4); h > 0; --h) add.push_back(kHold);
                }
            }
            if (add.empty() || add.size() > room) break;
            rest_before = kind == 0 && !rest_before;
            for (auto c : add) {
                cells.push_back(c);
                t += (c & kUnderline) ? 1 : 2;
            }
        }
        if (cells.empty()) cells.push_back(0x21);
        for (size_t k = 0; k < cells.size(); ++k) s.at(b / kBars, b % kBars, int(k)) = cells[k];
    }
    return s;
}

}  // namespace tbtest
