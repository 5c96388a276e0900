#include "convert/play_order.h"

#include <algorithm>

namespace tbscore {

namespace {

bool starts_repeat(const Measure& m) { return m.left == BarStyle::RepeatStart || m.left == BarStyle::RepeatBoth; }
bool ends_repeat(const Measure& m) { return m.right == BarStyle::RepeatEnd || m.right == BarStyle::RepeatBoth; }
bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The highest ending number of the endings around measure i (the one
// played after a D.C. or D.S., when the repeats are not taken again).
int last_ending(const Piece& p, int i) {
    int a = i, b = i, top = 1;
    while (a > 0 && !p.measures[size_t(a - 1)].endings.empty()) --a;
    while (b + 1 < int(p.measures.size()) && !p.measures[size_t(b + 1)].endings.empty()) ++b;
    for (int j = a; j <= b; ++j)
        for (int e : p.measures[size_t(j)].endings) top = std::max(top, e);
    return top;
}

}  // namespace

std::vector<Played> play_order(const Piece& p, size_t limit) {
    std::vector<Played> out;
    const int n = int(p.measures.size());
    int start = 0, pass = 1;
    int section_end = -1;   // the repeat end that last sent the player back
    bool returned = false;  // D.C. or D.S. taken: repeats are played once, Fine and To Coda count
    bool back = false;      // just sent back to `start` by a repeat
    int i = 0;
    while (i < n && out.size() < limit) {
        const Measure& m = p.measures[size_t(i)];
        if (!back && starts_repeat(m) && i > section_end) start = i, pass = 1;
        back = false;
        if (!m.endings.empty() && !has(m.endings, returned ? last_ending(p, i) : pass)) {
            ++i;
            continue;
        }
        if (m.endings.empty() && i > section_end && section_end >= 0 && pass > 1) pass = 1, start = i;
        out.push_back({i, pass});
        if (ends_repeat(m) && !returned) {
            int total = 2;
            for (int e : m.endings) total = std::max(total, e + 1);
            if (pass < total) {
                ++pass;
                section_end = std::max(section_end, i);
                i = start;
                back = true;
                continue;
            }
            pass = 1, start = i + 1;
        }
        if (returned && (m.jumps & kFine)) break;
        if (returned && (m.jumps & kToCoda)) {
            int coda = -1;
            for (int j = i + 1; j < n && coda < 0; ++j)
                if (p.measures[size_t(j)].jumps & kCoda) coda = j;
            if (coda >= 0) {
                i = coda;
                continue;
            }
        }
        if (!returned && (m.jumps & (kDaCapo | kDalSegno))) {
            int to = 0;
            if (m.jumps & kDalSegno)
                for (int j = 0; j < n; ++j)
                    if (p.measures[size_t(j)].jumps & kSegno) {
                        to = j;
                        break;
                    }
            returned = true;
            section_end = i;
            pass = 1, start = to, i = to;
            back = true;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace tbscore
