#include "convert/transcribe/stretches.h"

#include <algorithm>
#include <cmath>

namespace tbscore::hear {

namespace {

// The quietest moment: the hop around which the loudest hop within 15 ms
// is the quietest (a note's pitch window reaches about 11 ms either side).
constexpr double kQuietReachS = 0.015;

// What a stretch's track may hold past its longest: the hops of a block
// of samples or two.
constexpr size_t kRoomHops = 1024;

}  // namespace

Stretches::Stretches(double rate, size_t expected, StretchLengths l) : analyser(rate, expected), lengths(l) {}

void Stretches::push(const float* samples, size_t count) {
    analyser.push(samples, count);
    analyser.take(held);
    if (!longest) {
        if (held.hop == 0) return;
        longest = size_t((lengths.earliest_cut_s + lengths.look_s) / held.hop_s());
        search_from = size_t(lengths.earliest_cut_s / held.hop_s());
        margin = size_t(lengths.margin_s / held.hop_s());
        for (auto* v : {&held.db, &held.pitch, &held.upper, &held.clarity, &held.second}) v->reserve(longest + kRoomHops);
    }
    if (held.db.size() >= longest) segment_held(quiet_cut());
}

size_t Stretches::quiet_cut() const {
    size_t q = size_t(std::ceil(kQuietReachS / held.hop_s()));
    size_t lo = search_from, hi = held.db.size() - margin;
    size_t best = hi;
    double best_db = 1e9;
    for (size_t c = lo; c < hi; ++c) {
        float top = -1e9f;
        for (size_t j = c - q; j <= c + q; ++j) top = std::max(top, held.db[j]);
        if (top <= best_db) best_db = top, best = c;
    }
    return best;
}

void Stretches::segment_held(size_t upto) {
    // The stretch is the held track up to the cut; what follows (a minute
    // or less) is held on.
    Track rest;
    rest.rate = held.rate;
    rest.hop = held.hop;
    rest.win = held.win;
    auto split = [&](std::vector<float>& v, std::vector<float>& tail) {
        // Room for a whole stretch at once: grown by doubling, it would
        // be copied, and held twice over, as it fills.
        tail.reserve(longest + kRoomHops);
        tail.assign(v.begin() + long(upto), v.end());
        v.resize(upto);
    };
    split(held.db, rest.db);
    split(held.pitch, rest.pitch);
    split(held.upper, rest.upper);
    split(held.clarity, rest.clarity);
    split(held.second, rest.second);
    Track piece = std::move(held);
    held = std::move(rest);
    std::vector<size_t> onsets;
    for (size_t k : piece.onsets) {
        if (k < origin) continue;
        if (k < origin + upto) onsets.push_back(k - origin);
        else held.onsets.push_back(k);
    }
    piece.onsets = std::move(onsets);
    measure_levels(piece);
    size_t loud = 0;
    std::vector<Seg> segs = segment(piece, loud);
    notes.unclear.add(piece, origin, segs);
    for (Seg s : segs) {
        s.a += origin;
        s.b += origin;
        notes.segs.push_back(s);
    }
    notes.loud += loud;
    origin += upto;
}

Notes Stretches::finish() {
    analyser.end();
    analyser.take(held);
    notes.rate = held.rate;
    notes.hop_s = held.hop_s();
    notes.clipped = held.clipped;
    if (!held.db.empty()) segment_held(held.db.size());
    notes.hops = origin;
    return std::move(notes);
}

Notes notes_of(const Track& t) {
    Notes n;
    n.rate = t.rate;
    n.hop_s = t.hop_s();
    n.hops = t.db.size();
    n.clipped = t.clipped;
    n.segs = segment(t, n.loud);
    n.unclear.add(t, 0, n.segs);
    return n;
}

}  // namespace tbscore::hear
