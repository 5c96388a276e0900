// Octave errors and tuning: the pitches of the notes heard, as written.
#include <cmath>
#include <cstdlib>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {
// A note this far (semitones) from both neighbours, on the same side, is a
// candidate for an octave error...
constexpr int kLeap = 9;
// ...and is one when an octave's move brings it this close to both (a
// step or a third), they themselves no farther apart than that.
constexpr int kNear = 4;
}  // namespace

std::vector<size_t> correct_octaves(std::vector<Heard>& n) {
    std::vector<size_t> moved;
    if (n.size() < 2) return moved;
    std::vector<int> heard;
    for (auto& h : n) heard.push_back(h.pitch);
    for (size_t i = 0; i < n.size(); ++i) {
        int p = n[i].pitch;
        // A leap made again two notes on is a figure (1 1' 1 1'), not an
        // error.
        if ((i >= 2 && heard[i - 2] == p) || (i + 2 < n.size() && heard[i + 2] == p)) continue;
        // The neighbours: both, or the one there is at either end (which
        // then has to be the nearer of the next two as well).
        std::vector<int> nb;
        if (i > 0) nb.push_back(n[i - 1].pitch);
        if (i + 1 < n.size()) nb.push_back(n[i + 1].pitch);
        if (nb.size() == 1) {
            size_t j = i == 0 ? 2 : (n.size() >= 3 ? n.size() - 3 : n.size());
            if (j < n.size() && j != i) nb.push_back(n[j].pitch);
        }
        int side = 0;
        bool lone = true;
        for (int q : nb) {
            int s = p > q ? 1 : -1;
            if (std::abs(p - q) < kLeap || (side && s != side)) lone = false;
            side = s;
        }
        if (!lone || nb.empty()) continue;
        // One octave: a tracker's error is the period doubled or halved; a
        // note two octaves off its neighbours is a leap that was played.
        int cand = p - side * 12;
        bool near = std::abs(nb.front() - nb.back()) <= kNear;
        for (int q : nb) near = near && std::abs(cand - q) <= kNear;
        if (near) {
            n[i].pitch = cand;
            moved.push_back(i);
        }
    }
    return moved;
}

double tuning_offset(const std::vector<Heard>& n, size_t from, size_t to, double shift) {
    double best = 0, best_err = 1e300;
    for (int c = -50; c <= 50; ++c) {
        double e = 0;
        for (size_t i = from; i < to && i < n.size(); ++i) {
            double d = 100 * n[i].midi - shift - c;
            d -= 100 * std::round(d / 100);
            e += (n[i].end_s - n[i].onset_s) * d * d;
        }
        if (e < best_err - 1e-12) best_err = e, best = c;
    }
    return best;
}

}  // namespace tbscore::hear
