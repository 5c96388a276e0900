// The transcription's stages on their own, on notes made up here: octave
// errors, tuning, the beat, the metre, the key and the quantization onto
// the score model; and the sound heard in blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "convert/transcribe.h"
#include "convert/transcribe/stages.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>

using namespace tbscore;
using namespace tbscore::hear;

namespace {

// A tune as (MIDI pitch or -1 for a rest, length in sixteenths).
using Tune = std::vector<std::pair<int, int>>;

// The tune played at `bpm`, each note sounding `gate` of its length, onsets
// off by up to `jitter_s`, the whole starting at 0.3 s.
// Lengths are in sixteenths, or in 1/`per_quarter` of a quarter.
std::vector<Heard> play(const Tune& tune, double bpm, double gate = 0.9, double jitter_s = 0, unsigned seed = 1,
                        int per_quarter = 4) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> j(-jitter_s, jitter_s);
    double s16 = 60.0 / bpm / per_quarter, t = 0.3;
    std::vector<Heard> out;
    for (auto [p, len] : tune) {
        if (p >= 0) {
            Heard h;
            h.onset_s = t + (jitter_s ? j(rng) : 0);
            h.end_s = t + gate * len * s16;
            h.midi = p;
            h.pitch = p;
            out.push_back(h);
        }
        t += len * s16;
    }
    return out;
}

std::vector<int> pitches(const std::vector<Heard>& n) {
    std::vector<int> p;
    for (auto& h : n) p.push_back(h.pitch);
    return p;
}

// Amazing Grace in G, 3/4 with a pickup of a quarter.
const Tune kGrace = {{62, 4}, {67, 8}, {71, 2}, {67, 2}, {71, 8}, {69, 4}, {67, 8}, {64, 4}, {62, 8},
                     {62, 4}, {67, 8}, {71, 2}, {67, 2}, {71, 8}, {69, 4}, {74, 12}, {74, 8}, {71, 4},
                     {74, 8}, {71, 2}, {67, 2}, {71, 8}, {69, 4}, {67, 8}, {64, 4}, {62, 8}, {62, 4},
                     {67, 8}, {71, 2}, {67, 2}, {71, 8}, {69, 4}, {67, 8}};
// Row, row, row your boat in C, 6/8.
const Tune kRow = {{60, 6}, {60, 6}, {60, 4}, {62, 2}, {64, 6}, {64, 4}, {62, 2}, {64, 4}, {65, 2}, {67, 12},
                   {72, 2}, {72, 2}, {72, 2}, {67, 2}, {67, 2}, {67, 2}, {64, 2}, {64, 2}, {64, 2}, {60, 2},
                   {60, 2}, {60, 2}, {67, 4}, {65, 2}, {64, 4}, {62, 2}, {60, 12}};
// A tune in 4/4 with halves, a rest and a whole note at the end, in F.
const Tune kSaints = {{65, 4}, {69, 4}, {70, 4}, {72, 16}, {-1, 4}, {65, 4}, {69, 4}, {70, 4}, {72, 16},
                      {-1, 4}, {65, 4}, {69, 4}, {70, 4}, {72, 8}, {69, 8}, {65, 8}, {69, 8}, {67, 16}};
// Yankee Doodle's opening in 2/4: eighths and quarters, no note of a half.
const Tune kYankee = {{67, 2}, {67, 2}, {69, 2}, {71, 2}, {67, 2}, {71, 2}, {69, 2}, {62, 2}, {67, 2},
                      {67, 2}, {69, 2}, {71, 2}, {67, 4}, {66, 4}, {67, 2}, {67, 2}, {69, 2}, {71, 2},
                      {72, 2}, {71, 2}, {69, 2}, {67, 2}, {66, 2}, {62, 2}, {64, 2}, {66, 2}, {67, 4}, {67, 4}};

TEST(TranscribeStages, ALoneNoteAnOctaveOffIsMovedAndARealLeapIsNot) {
    struct Case {
        std::vector<int> in, want;
    } cases[] = {
        {{60, 62, 76, 65, 67}, {60, 62, 64, 65, 67}},  // E5 among C4..G4: heard an octave high
        {{67, 65, 52, 62, 60}, {67, 65, 64, 62, 60}},  // E3 among them: an octave low
        {{48, 62, 64, 65}, {60, 62, 64, 65}},          // at the start, against the next two
        {{60, 72, 60, 72}, {60, 72, 60, 72}},          // octave leaps back and forth: a figure, kept
        {{55, 81, 60}, {55, 81, 60}},                  // two octaves and more: a leap that was played
        {{60, 67, 72, 76, 79}, {60, 67, 72, 76, 79}},  // an arpeggio rises by steps of a fourth or less
    };
    for (auto& c : cases) {
        std::vector<Heard> n(c.in.size());
        for (size_t i = 0; i < n.size(); ++i) n[i].pitch = c.in[i];
        correct_octaves(n);
        EXPECT_EQ(pitches(n), c.want);
    }
}

TEST(TranscribeStages, TuningFindsTheOffsetOfAFlatSinger) {
    std::vector<Heard> n = play(kGrace, 100);
    for (auto& h : n) h.midi -= 0.30;  // 30 cents flat
    EXPECT_NEAR(tuning_offset(n, 0, n.size()), -30, 1);
}

TEST(TranscribeStages, TheBeatIsFoundAtEachTempoAndFollowedAsItDrifts) {
    for (double bpm : {60.0, 72.0, 100.0, 132.0, 160.0}) {
        std::vector<Heard> n = play(kGrace, bpm, 0.9, 0.010);
        Beat b = find_beat(n);
        EXPECT_NEAR(b.bpm(), bpm, bpm * 0.02) << bpm;
        // The onsets on the grid as written: the pickup's quarter, then a half...
        ASSERT_GE(b.onset16.size(), 4u);
        EXPECT_EQ(b.onset16[1], 4) << bpm;
        EXPECT_EQ(b.onset16[2], 12) << bpm;
        EXPECT_EQ(b.onset16[3], 14) << bpm;
    }
    // A singer slowing down steadily, the last beat 8 % longer than the
    // first, stays on the grid.
    std::vector<Heard> n = play(kSaints, 100);
    double t0 = n[0].onset_s, span = n.back().end_s - t0;
    auto slow = [&](double t) { return t0 + (t - t0) + 0.04 * (t - t0) * (t - t0) / span; };
    for (auto& h : n) h.onset_s = slow(h.onset_s), h.end_s = slow(h.end_s);
    Beat b = find_beat(n);
    int pos = 0;
    size_t i = 0;
    for (auto [p, len] : kSaints) {
        if (p >= 0) { EXPECT_EQ(b.onset16[i++], pos) << "note " << i; }
        pos += len;
    }
    EXPECT_GT(b.drift, 0.03);
}

// At one steady tempo, a bowed instrument's onsets after short notes heard
// late (an attack taking 50 ms to speak) move no other onset: following
// the tempo would let such a late onset set every one after it a
// sixteenth off, and with them the bar lines.
TEST(TranscribeStages, OnsetsHeardLateAfterShortNotesMoveNoOtherAtASteadyTempo) {
    const Tune auld = {{60, 4}, {65, 6}, {65, 2}, {65, 4}, {69, 4}, {67, 6}, {65, 2}, {67, 4}, {69, 2}, {67, 2},
                       {65, 6}, {65, 2}, {69, 4}, {72, 4}, {74, 12}, {74, 4}, {72, 6}, {69, 2}, {69, 4},
                       {65, 4}, {67, 6}, {65, 2}, {67, 4}, {69, 2}, {67, 2}, {65, 6}, {62, 2}, {62, 4},
                       {60, 4}, {65, 12}};
    for (const Tune* tune : {&kGrace, &auld})
        for (double bpm : {72.0, 100.0, 132.0}) {
            std::vector<Heard> n = play(*tune, bpm, 0.9, 0.008, 3);
            size_t i = 0;
            for (auto [p, len] : *tune) {
                if (i > 0 && len >= 4 && (*tune)[i - 1].second <= 2) n[i].onset_s += 0.05;
                ++i;
            }
            Beat b = find_beat(n);
            int pos = 0;
            i = 0;
            for (auto [p, len] : *tune) {
                EXPECT_EQ(b.onset16[i] - b.onset16[0], pos) << bpm << " note " << i;
                pos += len, ++i;
            }
        }
}

TEST(TranscribeStages, TheMetreAndThePickupComeFromWhereTheLongNotesFall) {
    // Auld Lang Syne's first half in 4/4: one dotted half inside, the other
    // at the end, held a little short as a played last note is.
    const Tune auld = {{60, 4}, {65, 6}, {65, 2}, {65, 4}, {69, 4}, {67, 6}, {65, 2}, {67, 4}, {69, 2}, {67, 2},
                       {65, 6}, {65, 2}, {69, 4}, {72, 4}, {74, 12}, {74, 4}, {72, 6}, {69, 2}, {69, 4},
                       {65, 4}, {67, 6}, {65, 2}, {67, 4}, {69, 2}, {67, 2}, {65, 6}, {62, 2}, {62, 4},
                       {60, 4}, {65, 11}};
    // `stretch`: the grid the beat hands over counts the tune's sixteenths
    // as this many (2: its eighths came as the beat's quarters, at `bpm`).
    // Frere Jacques in F: its halves all fall on the third beat, so the
    // rhythm alone puts the bar lines a half early; its 1 (F) says where
    // they are.
    const Tune frere = {{65, 4}, {67, 4}, {69, 4}, {65, 4}, {65, 4}, {67, 4}, {69, 4}, {65, 4},
                        {69, 4}, {70, 4}, {72, 8}, {69, 4}, {70, 4}, {72, 8},
                        {72, 2}, {74, 2}, {72, 2}, {70, 2}, {69, 4}, {65, 4}, {72, 2}, {74, 2}, {72, 2}, {70, 2}, {69, 4}, {65, 4},
                        {65, 4}, {60, 4}, {65, 7}, {65, 4}, {60, 4}, {65, 7}};
    // Amazing Grace with its first downbeat's G and a few later notes each
    // heard as a sixteenth and then the rest of it.
    Tune graceTwice = kGrace;
    graceTwice[1] = {67, 1};
    graceTwice.insert(graceTwice.begin() + 2, {67, 7});
    for (size_t i = 20; i + 1 < graceTwice.size(); i += 9)
        if (graceTwice[i].second >= 4) {
            int l = graceTwice[i].second;
            graceTwice[i].second = 1;
            graceTwice.insert(graceTwice.begin() + long(i) + 1, {graceTwice[i].first, l - 1});
        }
    struct Case {
        const char* name;
        const Tune& tune;
        int stretch;
        double bpm;
        int tonic;
        int beats, beat_type, pickup16;
        double scale;
    } cases[] = {
        {"Amazing Grace", kGrace, 1, 0, -1, 3, 4, 4, 1},
        {"Row your boat", kRow, 1, 0, -1, 6, 8, 0, 1},
        {"When the saints", kSaints, 1, 0, -1, 4, 4, 12, 1},
        {"Yankee Doodle", kYankee, 1, 0, -1, 2, 4, 0, 1},
        {"Auld Lang Syne", auld, 1, 90, -1, 4, 4, 4, 1},
        {"Yankee Doodle, eighths as quarters", kYankee, 2, 200, -1, 2, 4, 0, 0.5},
        {"Row your boat, eighths as quarters", kRow, 2, 180, -1, 6, 8, 0, 0.5},
        {"Amazing Grace at 132", kGrace, 1, 132, 7, 3, 4, 4, 1},
        {"Frere Jacques", frere, 1, 100, 5, 4, 4, 0, 1},
        // Without its key: two quarters before its third are no pickup, as
        // a pickup leads into a longer note.
        {"Frere Jacques, no key", frere, 1, 100, -1, 4, 4, 0, 1},
        // Its first downbeat heard as a sixteenth and the rest of the note:
        // one note, on the bar line.
        {"Amazing Grace, a note heard twice", graceTwice, 1, 100, 7, 3, 4, 4, 1},
    };
    for (auto& c : cases) {
        std::vector<int> on, len, pitch;
        int pos = 0;
        for (auto [p, l] : c.tune) {
            if (p >= 0) on.push_back(pos * c.stretch), len.push_back(l * c.stretch), pitch.push_back(p);
            pos += l;
        }
        Metre m = find_metre(on, len, pitch, c.bpm, c.tonic);
        EXPECT_EQ(m.time.beats, c.beats) << c.name;
        EXPECT_EQ(m.time.beat_type, c.beat_type) << c.name;
        EXPECT_EQ(m.pickup16, c.pickup16) << c.name;
        EXPECT_EQ(m.scale, c.scale) << c.name;
        // Written at the metre's pace the grid is the tune's own.
        Beat b;
        b.onset16 = on, b.length16 = len, b.quarter_s = 60 / (c.bpm ? c.bpm : 100);
        for (int x : on) b.pos16.push_back(x);
        rescale(b, m);
        EXPECT_EQ(b.onset16.back(), on.back() / c.stretch) << c.name;
        if (c.bpm) { EXPECT_NEAR(b.bpm(), c.bpm / c.stretch, 0.01) << c.name; }
    }
}

TEST(TranscribeStages, TheKeyIsTheScaleThatHoldsTheMelodyAndItsMode) {
    auto key_of_tune = [](const Tune& t, int shift = 0) {
        std::vector<int> p;
        std::vector<double> w;
        for (auto [q, l] : t)
            if (q >= 0) p.push_back(q + shift), w.push_back(l);
        return find_key(p, w);
    };
    KeyFinding g = key_of_tune(kGrace);
    EXPECT_EQ(g.key.fifths, 1);
    EXPECT_EQ(g.key.mode, Mode::Major);
    EXPECT_EQ(g.key.tonic, 67);  // most of the tune lies from G4 up: 1 is G4, not G3
    EXPECT_GT(g.confidence, 0.5);
    EXPECT_EQ(key_of_tune(kSaints).key.fifths, -1);
    EXPECT_EQ(key_of_tune(kRow).key.fifths, 0);
    // Every key: the same tune moved up by 0..11 semitones.
    for (int s = 0; s < 12; ++s) EXPECT_EQ(tonic_class(key_of_tune(kGrace, s).key.fifths), (7 + s) % 12) << s;
    // A minor tune (Greensleeves' opening, with its raised 7th): 1=C, A minor.
    Tune green = {{69, 2}, {72, 4}, {74, 2}, {76, 3}, {77, 1}, {76, 2}, {74, 4}, {71, 2}, {67, 3}, {69, 1}, {71, 2},
                  {72, 4}, {69, 2}, {69, 3}, {68, 1}, {69, 2}, {71, 4}, {68, 2}, {64, 4}, {69, 6}};
    KeyFinding a = key_of_tune(green);
    EXPECT_EQ(a.key.fifths, 0);
    EXPECT_EQ(a.key.mode, Mode::Minor);
    EXPECT_EQ(a.tonic_class, 9);
    EXPECT_EQ(key_words(a), "1=C, A minor");
}

TEST(TranscribeStages, QuantizationWritesDotsSixteenthsTiesAndRestsInBars) {
    // 3/4 with a pickup of an eighth: a dotted eighth and a sixteenth, a
    // note held over the bar line, a quarter rest and a final dotted quarter.
    std::vector<int> on = {0, 2, 5, 6, 20}, len = {2, 3, 1, 10, 6}, p = {62, 67, 69, 71, 67};
    Metre m;
    m.time.beats = 3, m.time.beat_type = 4, m.pickup16 = 2;
    Key g = key_of(1);
    g.tonic = 67;
    Piece piece = quantize(on, len, p, m, g, 90);
    ASSERT_EQ(piece.measures.size(), 3u);
    EXPECT_TRUE(piece.measures[0].pickup);
    EXPECT_EQ(piece.measures[0].number, 0);
    EXPECT_EQ(piece.measures[1].number, 1);
    EXPECT_TRUE(piece.measures[0].key_shown && piece.measures[0].time_shown);
    for (size_t i = 1; i < piece.measures.size(); ++i)
        EXPECT_EQ(measure_filled(piece, piece.measures[i]), Ratio(3, 4)) << "measure " << i;
    auto& m1 = piece.measures[1].notes;
    ASSERT_GE(m1.size(), 3u);
    EXPECT_EQ(m1[0].degree, 1);  // G: 1=G's 1
    EXPECT_EQ(m1[0].base, kEighth);
    EXPECT_EQ(m1[0].dots, 1);
    EXPECT_EQ(m1[1].degree, 2);
    EXPECT_EQ(m1[1].base, k16th);
    EXPECT_EQ(m1[2].degree, 3);  // B, held into the next bar
    EXPECT_TRUE(m1.back().tie_next);
    auto& m2 = piece.measures[2].notes;
    ASSERT_EQ(m2.size(), 3u);
    EXPECT_EQ(m2[0].degree, 3);
    EXPECT_EQ(m2[0].base, kEighth);
    EXPECT_FALSE(m2[0].tie_next);
    EXPECT_TRUE(m2[1].rest());
    EXPECT_EQ(m2[1].base, kQuarter);
    EXPECT_EQ(m2[2].base, kQuarter);
    EXPECT_EQ(m2[2].dots, 1);
    EXPECT_EQ(piece.measures[0].notes[0].degree, 5);
    EXPECT_EQ(piece.measures[0].notes[0].octave, -1);  // D4 under G4
    EXPECT_EQ(piece.measures.back().right, BarStyle::Final);
    EXPECT_EQ(piece.header.metronome.per_minute, 90);
}

TEST(TranscribeStages, TheWholeChainWritesATuneAsItWasPlayed) {
    // Played with a legato gate and timing off by up to 12 ms at 84 bpm:
    // the beat, metre, key and quantization give back Amazing Grace bar for
    // bar (the last bar is the rest of the pickup's).
    std::vector<Heard> n = play(kGrace, 84, 0.95, 0.012, 7);
    Beat b = find_beat(n);
    std::vector<double> w;
    for (auto& h : n) w.push_back(h.end_s - h.onset_s);
    KeyFinding k = find_key(pitches(n), w);
    Metre m = find_metre(b.onset16, b.length16, pitches(n), b.bpm(), k.tonic_class);
    rescale(b, m);
    Piece piece = quantize(b.onset16, b.length16, pitches(n), m, k.key, int(std::lround(b.bpm())));
    ASSERT_EQ(piece.measures.size(), 16u);
    for (size_t i = 1; i + 1 < piece.measures.size(); ++i)
        EXPECT_EQ(measure_filled(piece, piece.measures[i]), Ratio(3, 4)) << "measure " << i;
    EXPECT_EQ(measure_filled(piece, piece.measures.back()), Ratio(1, 2));
    size_t notes = 0;
    for (auto& ms : piece.measures)
        for (auto& x : ms.notes) notes += !x.rest() && !x.tie_next;
    EXPECT_EQ(notes, n.size());
}

TEST(TranscribeStages, ABeatPlayedInThreeIsATripletAndStraightOrDottedOnesAreNot) {
    // 4/4 in C, lengths in twelfths of a quarter. Bar 2 begins with a
    // triplet, bar 3 holds four sixteenths and a dotted eighth with its
    // sixteenth, bar 4 begins with a triplet quarter and eighth (the long
    // one first), bar 6 has a triplet on its third beat.
    const Tune tune = {{60, 12}, {62, 12}, {64, 12}, {65, 12},
                       {67, 4}, {69, 4}, {67, 4}, {65, 12}, {64, 12}, {62, 12},
                       {60, 3}, {62, 3}, {64, 3}, {65, 3}, {67, 9}, {69, 3}, {67, 24},
                       {69, 8}, {67, 4}, {65, 12}, {64, 12}, {62, 12},
                       {60, 48},
                       {62, 12}, {64, 12}, {65, 4}, {67, 4}, {65, 4}, {64, 12},
                       {62, 24}, {60, 24},
                       {60, 48}};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Played at 92 a minute with onsets off by up to 12 ms (a twelfth of
        // a triplet eighth).
        std::vector<Heard> n = play(tune, 92, 0.9, 0.012, seed, 12);
        Beat b = find_beat(n);
        ASSERT_NEAR(b.bpm(), 92, 2) << seed;
        Metre m;
        Piece piece = quantize(b.onset16, b.length16, pitches(n), m, key_of(0), int(std::lround(b.bpm())), b.pos16);
        ASSERT_EQ(piece.measures.size(), 8u) << seed;
        for (auto& ms : piece.measures) EXPECT_EQ(measure_filled(piece, ms), Ratio(1)) << seed << " measure " << ms.number;
        // Each bar's values as (base, dots, in a tuplet).
        auto values = [&](const Measure& ms) {
            std::string s;
            for (auto& x : ms.notes)
                s += std::to_string(x.base) + (x.dots ? "." : "") + (x.tuplets.empty() ? "" : "t") + " ";
            return s;
        };
        EXPECT_EQ(values(piece.measures[1]), "3t 3t 3t 2 2 2 ") << seed;
        EXPECT_EQ(values(piece.measures[2]), "4 4 4 4 3. 4 1 ") << seed;
        EXPECT_EQ(values(piece.measures[3]), "2t 3t 2 2 2 ") << seed;
        EXPECT_EQ(values(piece.measures[5]), "2 2 3t 3t 3t 2 ") << seed;
        // One bracket a beat.
        EXPECT_EQ(piece.tuplets.size(), 3u) << seed;
        // Without the onsets as heard, the grid is sixteenths only.
        Piece plain = quantize(b.onset16, b.length16, pitches(n), m, key_of(0), 92);
        EXPECT_TRUE(plain.tuplets.empty());
    }
}

// A plucked string as a shamisen sounds: a click of noise, the pitch
// starting half a semitone sharp and settling within 40 ms, the
// fundamental far under its 2nd harmonic, the upper harmonics dying away
// faster than the rest; each note rings until the next is plucked.
std::vector<float> plucked(const std::vector<std::pair<int, double>>& notes, double rate) {
    const double amp[] = {0.05, 1.0, 0.25, 0.12, 0.06, 0.05, 0.03, 0.02};
    std::mt19937 rng(11);
    std::normal_distribution<double> click(0, 0.3);
    std::vector<float> x;
    for (auto [m, len] : notes) {
        double ph = 0;
        for (size_t i = 0; i < size_t(len * rate); ++i) {
            double t = double(i) / rate, bend = 0.5 * std::max(0.0, 1 - t / 0.04);
            double s = 0;
            for (int h = 1; h <= 8; ++h) s += amp[h - 1] * std::exp(-(1.5 + h) * t) * std::sin(h * ph);
            if (t < 0.005) s += click(rng) * (1 - t / 0.005);
            x.push_back(float(0.25 * s * std::min(1.0, t / 0.001)));
            ph += 2 * M_PI * 440.0 * std::exp2((m + bend - 69) / 12.0) / rate;
        }
    }
    return x;
}

TEST(TranscribeStages, PluckedNotesAreHeardOnceEachAtTheirSettledPitch) {
    // Frere Jacques' opening: steps, repeated notes plucked again on the
    // same pitch with nothing between, a leap. Each note once, at its
    // pitch (not an octave up where the 2nd harmonic rules, nor the sharp
    // start), where it was plucked.
    const std::vector<std::pair<int, double>> tune = {{65, 0.5}, {67, 0.5}, {69, 0.5}, {65, 0.5}, {65, 0.5},
                                                      {67, 0.5}, {69, 0.5}, {65, 0.5}, {69, 0.5}, {70, 0.5},
                                                      {72, 1.0}, {72, 0.25}, {72, 0.25}, {74, 0.5}};
    const double rate = 44100;
    TranscribeResult r = transcribe_samples(plucked(tune, rate), rate, {});
    ASSERT_TRUE(r.ok) << r.error;
    std::string heard;
    for (auto& n : r.notes) heard += std::to_string(n.midi) + " ";
    ASSERT_EQ(r.notes.size(), tune.size()) << heard << "\n" << transcription_report(r);
    double at = 0;
    for (size_t i = 0; i < tune.size(); ++i) {
        EXPECT_EQ(r.notes[i].midi, tune[i].first) << "note " << i << ": " << heard;
        EXPECT_NEAR(r.notes[i].onset_s, at, 0.03) << "note " << i;
        at += tune[i].second;
    }
}

// A recording is heard a block at a time from its file; what is heard must
// not depend on where the blocks fall. A tune of plucked-like tones with a
// vibrato, stereo, written as a float WAV (so the samples are the same),
// heard from the file and from the samples whole: the same notes.
TEST(TranscribeStream, TheFileHeardInBlocksIsTheSamplesHeardWhole) {
    const double rate = 44100;
    const int pitches[] = {60, 62, 64, 60, 67, 65, 64, 62, 60};
    std::vector<float> mono;
    for (size_t n = 0; n < std::size(pitches); ++n) {
        double f = 440.0 * std::exp2((pitches[n] - 69) / 12.0);
        size_t len = size_t(rate * 0.45);
        for (size_t i = 0; i < len; ++i) {
            double t = double(i) / rate, env = std::exp(-3 * t) * std::min(1.0, t / 0.01);
            double ph = 2 * M_PI * f * t + 0.02 * std::sin(2 * M_PI * 5 * t);
            double s = 0;
            for (int h = 1; h <= 5; ++h) s += std::sin(h * ph) / h;
            mono.push_back(float(0.3 * env * s));
        }
    }
    std::vector<float> stereo;
    for (float s : mono) stereo.push_back(s), stereo.push_back(s);
    // Named for this run: every build's tests share the temporary folder.
    std::string path = testing::TempDir() + "stream_test_" + std::to_string(getpid()) + ".wav";
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_writef_float(f, stereo.data(), sf_count_t(mono.size())), sf_count_t(mono.size()));
    sf_close(f);
    TranscribeResult whole = transcribe_samples(mono, rate, {});
    TranscribeResult file = transcribe_file(path, {});
    std::remove(path.c_str());
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.notes.size(), whole.notes.size());
    ASSERT_EQ(file.notes.size(), std::size(pitches));
    for (size_t i = 0; i < file.notes.size(); ++i) {
        EXPECT_EQ(file.notes[i].midi, whole.notes[i].midi) << i;
        EXPECT_DOUBLE_EQ(file.notes[i].onset_s, whole.notes[i].onset_s) << i;
        EXPECT_DOUBLE_EQ(file.notes[i].hz, whole.notes[i].hz) << i;
    }
}

}  // namespace
