// The order a player takes the measures in: repeats played out (first and
// second endings by their numbers), D.C. and D.S. taken once, to Fine or
// by the coda.
#pragma once

#include <vector>

#include "convert/model.h"

namespace tbscore {

struct Played {
    int measure;  // index into Piece::measures
    int pass;     // 1 the first time through its repeat, 2 the second ...
};

// At most `limit` measures (a piece whose jumps never end stops there).
std::vector<Played> play_order(const Piece& p, size_t limit = 100000);

}  // namespace tbscore
