// A song with everything the model holds, for the tests of the formats
// around it; and the notes a piece plays, for comparing what MIDI keeps.
#pragma once

#include <vector>

#include "convert/model.h"
#include "convert/play_order.h"

namespace tbtest {

using namespace tbscore;

inline Note n(int degree, int base, int dots = 0, int octave = 0, int alter = 0) {
    Note x;
    x.degree = degree, x.base = base, x.dots = dots, x.octave = octave, x.alter = alter;
    return x;
}
inline Note rest(int base, int dots = 0) { return n(0, base, dots); }
inline Syllable syl(const char* t, Syllable::Kind k = Syllable::Single, bool extend = false) { return {t, k, extend}; }

inline Measure measure(int number, const Piece& p, std::vector<Note> notes, TimeSig t = {}, Key k = key_of(-1)) {
    Measure m;
    m.number = number, m.time = t, m.key = k;
    m.notes = std::move(notes);
    (void)p;
    return m;
}

// 茉莉花-like: 1=F, a pickup, dotted rhythms, sixteenths, a triplet and a
// triplet inside a quintuplet's time, ties over a bar line, a slur, a
// grace note, fermata, breath, two verses (a held syllable, a hyphenated
// word), a repeat with two endings, a metre and key change, segno and D.S.
inline Piece rich_piece() {
    Piece p;
    p.header.title = "茉莉花";
    p.header.subtitle = "江苏民歌";
    p.header.composer = "民歌";
    p.header.lyricist = "佚名";
    p.header.tempo_text = "中速";
    p.header.metronome = {kQuarter, 0, 72};
    p.verses = 2;
    p.tuplets = {{3, 2, kEighth}, {5, 4, k16th}, {3, 2, k32nd}};
    TimeSig t24{2, 4};
    Key f = key_of(-1);
    Measure m0 = measure(0, p, {n(5, kEighth), n(6, kEighth)}, t24, f);
    m0.pickup = true;
    m0.notes[0].lyrics = {syl("好"), syl("芬")};
    m0.notes[1].lyrics = {syl("一"), syl("芳")};
    Measure m1 = measure(1, p, {n(1, kQuarter, 1, 1), n(2, kEighth, 0, 1)}, t24, f);
    m1.left = BarStyle::RepeatStart;
    m1.jumps = kSegno;
    m1.notes[0].lyrics = {syl("朵", Syllable::Single, true), syl("美")};
    m1.notes[0].slur_starts = 1;
    m1.notes[1].slur_ends = 1;
    m1.notes[1].tie_next = true;
    Measure m2 = measure(2, p, {n(2, k16th, 0, 1), n(1, k16th, 0, 1), n(7, kEighth), n(6, kEighth), n(5, kEighth), n(4, kEighth)}, t24, f);
    for (int i : {3, 4, 5}) m2.notes[size_t(i)].tuplets = {0};
    m2.notes[5].alter = 1;  // #4 in 1=F: B natural written
    Measure m3 = measure(3, p, {n(3, kHalf)}, t24, f);
    m3.endings = {1};
    m3.ending_starts = m3.ending_ends = true;
    m3.right = BarStyle::RepeatEnd;
    m3.notes[0].fermata = true;
    m3.notes[0].breath_after = true;
    m3.notes[0].lyrics = {syl("Hal", Syllable::Begin), syl("lo", Syllable::End)};
    Note grace = n(2, kEighth);
    grace.grace = true;
    Measure m4 = measure(4, p, {grace, n(1, kQuarter), rest(kQuarter)}, t24, f);
    m4.endings = {2};
    m4.ending_starts = m4.ending_ends = true;
    m4.right = BarStyle::Double;
    // 6/8 in 1=D: a quintuplet of sixteenths (one of them a triplet inside).
    TimeSig t68{6, 8};
    Key d = key_of(2);
    Measure m5 = measure(5, p, {n(1, k16th), n(2, k16th), n(3, k16th), n(4, k32nd), n(5, k32nd), n(6, k32nd), n(5, k16th),
                                n(4, kEighth), n(5, kQuarter, 1)}, t68, d);
    for (int i = 0; i < 7; ++i) m5.notes[size_t(i)].tuplets = {1};
    for (int i : {3, 4, 5}) m5.notes[size_t(i)].tuplets = {1, 2};
    m5.time_shown = m5.key_shown = true;
    m5.tempo_text = "稍快";
    m5.metronome = {kQuarter, 1, 60};
    Measure m6 = measure(6, p, {n(1, kHalf, 1, -1)}, t68, d);
    m6.jumps = kDalSegno;
    m6.words = "rit.";
    m6.right = BarStyle::Final;
    for (Measure* m : {&m0, &m1, &m2, &m3, &m4, &m5, &m6}) {
        mark_accidentals(*m);
        p.measures.push_back(*m);
    }
    p.measures[0].time_shown = p.measures[0].key_shown = true;
    return p;
}

inline // The notes a piece plays, in order: pitch and length (ties joined).
std::vector<std::pair<int, Ratio>> sounds(const Piece& p) {
    std::vector<std::pair<int, Ratio>> out;
    bool tied = false;
    for (auto& pl : play_order(p)) {
        const Measure& m = p.measures[size_t(pl.measure)];
        for (auto& x : m.notes) {
            if (x.grace) continue;
            int pitch = x.rest() ? -1 : midi_pitch(m.key, x);
            if (tied && !out.empty() && out.back().first == pitch) out.back().second += note_length(p, x);
            else if (pitch < 0 && !out.empty() && out.back().first < 0) out.back().second += note_length(p, x);
            else out.push_back({pitch, note_length(p, x)});
            tied = x.tie_next;
        }
    }
    while (!out.empty() && out.back().first < 0) out.pop_back();
    return out;
}

}  // namespace tbtest
