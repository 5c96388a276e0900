/*
 * Walks a score page by page, bar by bar and slot by slot with a running clock, and records where
 * notes and bars start and how long they last. Both walks pass over the same pages and ask
 * sounding_key which cells make a tone. The played one scales its clock by speed and adds gaps;
 * the notation one folds holds into the note before them. The frequency helpers stand apart from
 * both walks.
 */
#include "convert/timeline.h"

namespace tbscore {

namespace {
// Semitones above C of the scale degrees 1..7.
constexpr int kDegreeSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The player's frequencies: low C (key 48) to high B.
constexpr int kHz[36] = {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247,
                         262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494,
                         523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 988};
}  // namespace

int key_hz(int key) { return key >= 48 && key < 84 ? kHz[key - 48] : 0; }
uint32_t key_divisor(int key) {
    int hz = key_hz(key);
    // Key 69 gives 440 Hz and so 2711, the fraction dropped; a key outside the table gives 0
    // instead of dividing by zero.
    return hz ? 1193180u / uint32_t(hz) : 0;
}

int beat_ms(int speed) { return 260 - 4 * (speed - 60); }
int short_ms(int speed) { return 125 - 2 * (speed - 60); }
int gap_ms(int speed) {
    // Falls to 0 at speed 90 and would turn negative above it, moving the clock backwards.
    int g = 60 - 2 * (speed - 60);
    return g > 0 ? g : 0;
}

int sounding_key(int16_t c) {
    if (c <= 0 || c > 0xFF) return -1;
    // The low four bits are the degree and the next two the octave row: 0x21 is degree 1 in row 2,
    // so 48 + 12 + 0 = 60.
    int d = c & 0x0F, oct = (c >> 4) & 3;
    if (d < 1 || d > 7 || oct == 0) return -1;
    bool sharp = c & kSharp;
    if (sharp && oct == 3 && d == 7) return -1;  // past the top of the player's table
    return 48 + 12 * (oct - 1) + kDegreeSemitones[d - 1] + (sharp ? 1 : 0);
}

bool page_skipped(const Score& s, int page) {
    // Starting at 0 means a page holding only zeros and negative cells is skipped too.
    int16_t most = 0;
    for (int i = 0; i < kBars * kSlots; ++i) most = std::max(most, int16_t(s.cells[size_t(72 * page + i)]));
    return most == 0;
}

Timeline played_timeline(const Score& s, int speed) {
    Timeline t;
    const int64_t beat = beat_ms(speed) * 1000, shrt = short_ms(speed) * 1000, gap = gap_ms(speed) * 1000;
    int64_t now = 0;
    for (int p = 0; p < kPages; ++p) {
        if (page_skipped(s, p)) continue;
        for (int b = 0; b < kBars; ++b) {
            int64_t bar_start = now;
            for (int sl = 0; sl < kSlots; ++sl) {
                int16_t c = int16_t(s.at(p, b, sl));
                if (c == 0) continue;
                int gaps = 2;
                if (c == kRest) {
                    now += 250000;
                } else if (c == kShortRest) {
                    now += 120000;
                } else if (int key = sounding_key(c); key >= 0) {
                    int64_t len = shrt;
                    if (!(c & kUnderline)) {
                        int n = 1;
                        // Looks ahead without moving sl, so the holds are visited again below and
                        // add only their gaps. At speed 60 a note with two holds sounds 780 ms,
                        // then 360 ms of gaps follow.
                        for (int j = sl + 1; j < kSlots && s.at(p, b, j) == kHold; ++j) ++n;
                        len = beat * n;
                    } else {
                        gaps = 1;
                    }
                    t.notes.push_back({now, len, key});
                    now += len;
                }
                now += gap * gaps;
            }
            // An empty bar on a kept page is recorded with length 0.
            t.bars.push_back({bar_start, now - bar_start});
        }
    }
    t.end = now;
    return t;
}

Timeline notation_timeline(const Score& s) {
    Timeline t;
    const int64_t q = kTicksPerQuarter, e = kTicksPerQuarter / 2;
    int64_t now = 0;
    for (int p = 0; p < kPages; ++p) {
        if (page_skipped(s, p)) continue;
        for (int b = 0; b < kBars; ++b) {
            if (s.bar_empty(p, b)) continue;
            int64_t bar_start = now;
            NoteEvent* held = nullptr;  // the quarter note that holds continue
            for (int sl = 0; sl < kSlots; ++sl) {
                uint16_t c = s.at(p, b, sl);
                if (c == kEmpty) {
                    held = nullptr;
                    continue;
                }
                if (c == kHold && held) {
                    held->dur += q;
                    now += q;
                    continue;
                }
                // Must come before the push_back below, which may move the notes held points into.
                held = nullptr;
                int key = sounding_key(int16_t(c));
                bool is_short = (c & kUnderline) != 0;
                // The underline halves only cells that sound; other silent cells last a quarter.
                int64_t len = (key >= 0 && is_short) || c == kShortRest || c == 0xF7 ? e : q;
                if (key >= 0) {
                    t.notes.push_back({now, len, key});
                    if (!is_short) held = &t.notes.back();
                }
                now += len;
            }
            t.bars.push_back({bar_start, now - bar_start});
        }
    }
    t.end = now;
    return t;
}

}  // namespace tbscore
