// The pieces the sheet's tests set, built in C++ from a short melody text:
//
//   tokens  5 (quarter)  5_ (eighth)  5__ (16th)  5___ (32nd)  - (a further
//           quarter of the note before)  5. (dotted)  #5 b5 n5 (signs)
//           5' 5, (octave up, down; repeatable)  0 (rest)  g5_ (grace)
//   marks   ~ tie to the next note, ( before: a slur starts, ) after: one
//           ends, ^ fermata, v breath after; [3 alone: a triplet of the
//           notes that follow, ] after a note: it ends
//   |       closes a measure
//
// Lyrics: one string a verse, syllables split by spaces onto the notes
// (rests and grace notes skipped); "ab-" a word goes on, "ab_" held over
// the notes up to the next syllable, "*" no syllable on that note.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "convert/model.h"

namespace tbtest {

inline tbscore::Piece piece_of(const std::string& music, tbscore::TimeSig time = {}, int fifths = 0) {
    using namespace tbscore;
    Piece p;
    Measure m;
    m.time = time, m.key = key_of(fifths), m.time_shown = m.key_shown = true;
    std::istringstream in(music);
    std::string tok;
    auto close = [&] {
        p.measures.push_back(m);
        m.notes.clear();
        m.time_shown = m.key_shown = false;
        m.number = int(p.measures.size());
    };
    m.number = 1;
    int open_tuplet = -1;
    while (in >> tok) {
        if (tok == "|") {
            close();
            continue;
        }
        if (tok.size() == 2 && tok[0] == '[') {  // a tuplet of the notes that follow
            Tuplet t;
            t.actual = tok[1] - '0';
            t.normal = t.actual == 3 ? 2 : t.actual == 2 ? 3 : 4;
            p.tuplets.push_back(t);
            open_tuplet = int(p.tuplets.size()) - 1;
            continue;
        }
        Note n;
        size_t i = 0;
        while (i < tok.size() && (tok[i] == '(' || tok[i] == 'g')) {
            if (tok[i] == '(') ++n.slur_starts;
            if (tok[i] == 'g') n.grace = true;
            ++i;
        }
        if (tok[i] == '#') n.alter = 1, n.accidental = Accidental::Sharp, ++i;
        else if (tok[i] == 'b') n.alter = -1, n.accidental = Accidental::Flat, ++i;
        else if (tok[i] == 'n') n.alter = 0, n.accidental = Accidental::Natural, ++i;
        n.degree = tok[i++] - '0';
        for (; i < tok.size(); ++i) {
            char c = tok[i];
            if (c == '\'') ++n.octave;
            else if (c == ',') --n.octave;
            else if (c == '_') ++n.base;
            else if (c == '.') ++n.dots;
            else if (c == '~') n.tie_next = true;
            else if (c == ')') ++n.slur_ends;
            else if (c == '^') n.fermata = true;
            else if (c == 'v') n.breath_after = true;
        }
        if (n.rest()) n.octave = 0;
        if (open_tuplet >= 0) {
            n.tuplets.push_back(open_tuplet);
            p.tuplets[size_t(open_tuplet)].unit = n.base;
        }
        if (tok.find(']') != std::string::npos) open_tuplet = -1;
        m.notes.push_back(n);
    }
    if (!m.notes.empty()) close();
    return p;
}

// The dash rule of piece_of in full: each "-" adds a quarter to the note
// before (a half, a dotted half, a whole).
inline tbscore::Piece melody(const std::string& music, tbscore::TimeSig time = {}, int fifths = 0) {
    std::string out;
    std::istringstream in(music);
    std::vector<std::string> toks;
    std::string t;
    while (in >> t) toks.push_back(t);
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i] == "-") continue;
        size_t dashes = 0;
        while (i + 1 + dashes < toks.size() && toks[i + 1 + dashes] == "-") ++dashes;
        std::string tok = toks[i];
        if (dashes) {
            // a quarter with dashes: mark it with H (half), D (dotted half), W (whole)
            tok += dashes == 1 ? "H" : dashes == 2 ? "D" : "W";
        }
        out += tok + " ";
    }
    tbscore::Piece p = piece_of(out, time, fifths);
    // apply the H/D/W marks
    std::istringstream again(out);
    size_t mi = 0, ni = 0;
    while (again >> t) {
        if (t == "|") {
            ++mi, ni = 0;
            continue;
        }
        if (t.size() == 2 && t[0] == '[') continue;  // a tuplet's start: no note
        auto& n = p.measures[mi].notes[ni++];
        char last = 0;
        for (char c : t)
            if (c == 'H' || c == 'D' || c == 'W') last = c;
        if (last == 'H') n.base = tbscore::kHalf;
        if (last == 'D') n.base = tbscore::kHalf, n.dots = 1;
        if (last == 'W') n.base = tbscore::kWhole;
    }
    return p;
}

inline void lyrics(tbscore::Piece& p, const std::vector<std::string>& verses) {
    using namespace tbscore;
    p.verses = int(verses.size());
    for (size_t v = 0; v < verses.size(); ++v) {
        std::istringstream in(verses[v]);
        std::vector<std::string> syl;
        std::string s;
        while (in >> s) syl.push_back(s);
        size_t k = 0;
        bool tied = false;  // the note before is tied to this one: no syllable of its own
        for (auto& m : p.measures)
            for (auto& n : m.notes) {
                if (n.grace) continue;
                bool skip = n.rest() || tied || k >= syl.size();
                tied = n.tie_next;
                if (skip) continue;
                std::string t = syl[k++];
                Syllable y;
                if (t != "*") {
                    if (!t.empty() && t.back() == '_') y.extend = true, t.pop_back();
                    bool goes_on = !t.empty() && t.back() == '-';
                    if (goes_on) t.pop_back();
                    y.text = t;
                    y.kind = goes_on ? Syllable::Begin : Syllable::Single;
                }
                if (n.lyrics.size() <= v) n.lyrics.resize(v + 1);
                n.lyrics[v] = y;
            }
        // a syllable after one that goes on is in the middle or at the end of its word
        Syllable* prev = nullptr;
        for (auto& m : p.measures)
            for (auto& n : m.notes) {
                if (n.lyrics.size() <= v || n.lyrics[v].text.empty()) continue;
                Syllable& y = n.lyrics[v];
                if (prev && (prev->kind == Syllable::Begin || prev->kind == Syllable::Middle))
                    y.kind = y.kind == Syllable::Begin ? Syllable::Middle : Syllable::End;
                prev = &y;
            }
    }
}

// The pieces of the reference pictures.
inline tbscore::Piece two_verses_chinese() {
    using namespace tbscore;
    Piece p = melody("3 3_ 5_ | 6_ 1'_ 1'_ 6_ | 5 5_ 6_ | 5 - | 5 5 | 5 3_ 5_ | 6 6 | 5 - | "
                     "3 2_ 3_ | 5 3_ 2_ | 1 1_ 2_ | 1 - |",
                     {2, 4}, -1);
    p.header.title = "茉莉花";
    p.header.subtitle = "江苏民歌";
    p.header.lyricist = "佚名";
    p.header.composer = "何仿 整理";
    p.header.tempo_text = "中速";
    p.header.metronome.per_minute = 72;
    lyrics(p, {"好 一 朵 美 丽 的 茉 莉 花_ * 芬 芳 美 丽 满 枝 桠 又 香 又 白 人 人 夸 让 我 来 将 你",
               "好 一 朵 美 丽 的 茉 莉 花_ * 茉 莉 花 开 雪 也 白 不 过 它 我 有 心 采 一 朵 戴 又 怕"});
    p.measures.back().right = BarStyle::Final;
    return p;
}

inline tbscore::Piece compound_six_eight() {
    using namespace tbscore;
    Piece p = melody("(5. 3_ 4_ 5_) | 6_. 5__ #4_ 3_ 2_ 1_ | 1__ 2__ 3__ 4__ 5_ 6 5_ | "
                     "3_ [3 5__ 6__ 5__] 4_ 3. | 2'' 1''_ b7'_ n7'_ 6'_ | 5,. 3,_ 5,,_ 6,_ | 1.~ 1. |",
                     {6, 8}, 0);
    p.header.title = "Barcarolle in Six";
    p.header.composer = "Anon.";
    p.header.tempo_text = "Andante";
    p.header.metronome = {kQuarter, 1, 60};
    p.measures.back().right = BarStyle::Final;
    return p;
}

inline tbscore::Piece repeats_two_endings() {
    using namespace tbscore;
    Piece p = melody("1 2 3 4 | 5 5 6_ 5_ 4_ 3_ | 5 - 4 3 | 5^ - - 0v | 6 g1'_ 6 5 5 | 4 4 g5,__ g6,__ | 3 - 2 1 | 1 - - - |", {4, 4}, 2);
    p.header.title = "Round the Village";
    p.header.lyricist = "J. Smith";
    p.header.composer = "A. Brown";
    auto& m = p.measures;
    m[0].left = BarStyle::RepeatStart;
    m[0].jumps = kSegno;
    m[2].endings = {1}, m[2].ending_starts = m[2].ending_ends = true, m[2].right = BarStyle::RepeatEnd;
    m[3].endings = {2}, m[3].ending_starts = m[3].ending_ends = true, m[3].right = BarStyle::Double;
    m[3].jumps = kFine;
    m[5].time = {2, 4}, m[5].time_shown = true;
    m[6].time = {4, 4}, m[6].time_shown = true;
    m[4].words = "rit.";
    m.back().right = BarStyle::Final;
    m.back().jumps = kDalSegno;
    return p;
}

inline tbscore::Piece pickup_flat_b() {
    using namespace tbscore;
    Piece p = melody("5,_. 5,__ | 6, 5, 1 | 7, - 5,_. 5,__ | 6, 5, 2 | 1 - 5,_. 5,__ | 5 3 1 | 7,~ 7, 6, | "
                     "4_. 4__ 3 1 | 2 1 - |",
                     {3, 4}, -2);
    p.measures[0].pickup = true;
    p.measures[0].number = 0;
    p.header.title = "Happy Birthday to You";
    p.header.lyricist = "Patty Hill";
    p.header.composer = "Mildred J. Hill";
    p.header.metronome.per_minute = 100;
    lyrics(p, {"Hap- py birth- day to you, Hap- py birth- day to you, Hap- py birth- day dear Ma- ry, "
               "Hap- py birth- day to you!"});
    p.measures.back().right = BarStyle::Final;
    return p;
}

// 7/8 (2+2+3), a change of key, coda and D.C., words that go over bar
// lines and rows.
inline tbscore::Piece seven_eight() {
    using namespace tbscore;
    std::string bars;
    const char* motifs[] = {"1_ 2_ 3_ 4_ 5_ 6_ 7_", "1'_ 7_ 6_ 5_ 4_ 3_ 2_", "1 3_ 5_ 4_ 2_ 1_", "5_ 5_ 6 5_ 4_ 3_",
                            "2__ 3__ 4_ 5_ 6_ 5_ 4_ 3_", "1 - 1_ 0_ 0_"};
    for (int i = 0; i < 12; ++i) bars += std::string(motifs[i % 6]) + " | ";
    Piece p = melody(bars, {7, 8}, 2);
    auto& m = p.measures;
    m[3].jumps = kToCoda;
    m[5].jumps = kDaCapo;
    m[6].jumps = kCoda;
    for (size_t i = 4; i < m.size(); ++i) m[i].key = key_of(1);
    m[4].key_shown = true;
    m.back().right = BarStyle::Final;
    p.header.title = "Seven Steps";
    p.header.composer = "Trad.";
    std::string words;
    for (int i = 0; i < 10; ++i) words += "won- der- ful- ly long a- long_ * the road we go ";
    lyrics(p, {words});
    return p;
}

// 2/2, ties over every other bar line (some of them over row breaks).
inline tbscore::Piece cut_time() {
    using namespace tbscore;
    std::string bars;
    for (int i = 0; i < 8; ++i) bars += "1_ 2_ 3_ 4_ 5~ - | 5 4 3 2~ | 2 - 5,_ 6,_ 7,_ 1_ | ";
    Piece p = melody(bars, {2, 2}, -3);
    p.header.title = "Alla Breve";
    // a slur from the first note of the second row to the last of the fifth
    p.measures[4].notes[0].slur_starts = 1;
    p.measures[19].notes.back().slur_ends = 1;
    p.measures.back().right = BarStyle::Final;
    return p;
}

// A syllable held over four rows (a vocalise), and words after it.
inline tbscore::Piece held_over_rows() {
    using namespace tbscore;
    std::string bars;
    for (int i = 0; i < 15; ++i) bars += "1 2 3 4 | ";
    bars += "5 3_ 2_ 1 - |";
    Piece p = melody(bars, {4, 4}, 0);
    p.header.title = "Vocalise";
    std::string words = "Ah_";
    for (int i = 1; i < 60; ++i) words += " *";
    lyrics(p, {words + " la la la"});
    p.measures.back().right = BarStyle::Final;
    return p;
}

// A cadenza: one free measure far wider than the page between two bars
// of 4/4, with sixteenths, dotted notes, a triplet and a slur in it.
inline tbscore::Piece cadenza() {
    using namespace tbscore;
    std::string run;
    for (int i = 0; i < 6; ++i) run += "1__ 2__ 3__ 4__ 5_. 6__ [3 7_ 1'_ 2'_] 3'_ 2'_ ";
    Piece p = melody("1 2 3 4 | (" + run + "1') - | 5 3 2 1 |", {4, 4}, 0);
    p.header.title = "Cadenza";
    p.measures[1].time.free = true;
    p.measures.back().right = BarStyle::Final;
    return p;
}

// A septuplet of quarters whose long words make its bar wider than the page:
// it must be broken inside the tuplet.
inline tbscore::Piece wide_tuplet() {
    using namespace tbscore;
    Piece p = melody("1 2 3 4 | [7 1 2 3 4 5 6 7] | 1' - - - |", {4, 4}, 0);
    p.header.title = "Seven Long Words";
    lyrics(p, {"do re mi fa Constantinople Wanderers Unforgettable Hippopotamus Extraordinary "
               "Magnificently Kaleidoscope Home"});
    p.measures.back().right = BarStyle::Final;
    return p;
}

}  // namespace tbtest
