// The score model's arithmetic: pitch in a key, lengths, beats, transposing.
#include <gtest/gtest.h>

#include "convert/model.h"

using namespace tbscore;

TEST(Model, EveryPitchSpellsBackInEveryKey) {
    for (int fifths = -7; fifths <= 7; ++fifths) {
        Key k = key_of(fifths);
        for (int pitch = 36; pitch <= 96; ++pitch) {
            Note n;
            spell(k, pitch, n);
            ASSERT_GE(n.degree, 1);
            ASSERT_LE(n.degree, 7);
            ASSERT_LE(std::abs(n.alter), 1);
            EXPECT_EQ(midi_pitch(k, n), pitch) << "1=" << key_letter(fifths) << " pitch " << pitch;
        }
    }
}

TEST(Model, KeysAndTheirChromaticSpelling) {
    EXPECT_EQ(key_letter(-2), "bB");
    EXPECT_EQ(key_of(-1).tonic, 65);  // 1=F: the unmarked 1 is F4
    EXPECT_EQ(key_of(1).tonic, 55);   // 1=G: G3, nearer middle C than G4
    struct { int fifths, pitch, degree, alter; bool minor; } cases[] = {
        {0, 70, 7, -1, false},   // Bb in C: b7
        {0, 66, 4, 1, false},    // F# in C: #4
        {-1, 71, 4, 1, false},   // B in F: #4, not the Cb of b5
        {0, 63, 3, -1, false},   // Eb in C: b3
        {0, 68, 5, 1, false},    // G# in C: #5
        {-1, 61, 6, -1, false},  // Db in F: b6
        {-1, 61, 5, 1, true},   // C# in D minor (1=F): its leading tone, #5
        {-2, 66, 5, 1, true},   // F# in G minor (1=bB): #5
        {2, 63, 1, 1, false},    // D# in D: #1
    };
    for (auto& c : cases) {
        Note n;
        Key k = key_of(c.fifths);
        if (c.minor) k.mode = Mode::Minor;
        spell(k, c.pitch, n);
        EXPECT_EQ(n.degree, c.degree) << c.fifths << " " << c.pitch;
        EXPECT_EQ(n.alter, c.alter) << c.fifths << " " << c.pitch;
    }
}

TEST(Model, LengthsWithDotsAndNestedTuplets) {
    Piece p;
    p.tuplets = {{3, 2, kEighth}, {5, 4, k16th}};
    Note n;
    n.base = kQuarter, n.dots = 1;
    EXPECT_EQ(note_length(p, n), Ratio(3, 8));
    n.dots = 2;
    EXPECT_EQ(note_length(p, n), Ratio(7, 16));
    n.base = kEighth, n.dots = 0, n.tuplets = {0};
    EXPECT_EQ(note_length(p, n), Ratio(1, 12));
    n.base = k16th, n.tuplets = {0, 1};  // a quintuplet sixteenth inside a triplet
    EXPECT_EQ(note_length(p, n), Ratio(1, 16) * Ratio(2, 3) * Ratio(4, 5));
    n.grace = true;
    EXPECT_EQ(note_length(p, n), Ratio(0));
    EXPECT_EQ(length_words(Ratio(3, 16)), "a dotted eighth");
    EXPECT_EQ(length_words(Ratio(1, 12)), "a triplet eighth");
    EXPECT_EQ(length_words(Ratio(5, 16)), "5/16 of a whole");
}

TEST(Model, BeatsOfEachMetre) {
    // The grouping given apart: GCC 12 at -O2 takes a list of vectors inside
    // this table's braces for uninitialised (-Wmaybe-uninitialized).
    TimeSig grouped{7, 8, false, {}};
    grouped.groups = {3, 2, 2};
    struct { TimeSig t; std::vector<Ratio> beats; } cases[] = {
        {{2, 4, false, {}}, {Ratio(1, 4), Ratio(1, 4)}},
        {{2, 2, false, {}}, {Ratio(1, 2), Ratio(1, 2)}},
        {{6, 8, false, {}}, {Ratio(3, 8), Ratio(3, 8)}},
        {{3, 8, false, {}}, {Ratio(3, 8)}},
        {{5, 8, false, {}}, {Ratio(2, 8), Ratio(3, 8)}},
        {{7, 8, false, {}}, {Ratio(2, 8), Ratio(2, 8), Ratio(3, 8)}},
        {grouped, {Ratio(3, 8), Ratio(2, 8), Ratio(2, 8)}},
        {{4, 4, true, {}}, {}},
    };
    for (auto& c : cases) EXPECT_EQ(beat_groups(c.t), c.beats) << c.t.beats << "/" << c.t.beat_type;
}

TEST(Model, TransposingMovesTheKeyNotTheDigits) {
    Piece p;
    Measure m;
    m.key = key_of(1);  // 1=G
    Note n;
    n.degree = 3;
    m.notes.push_back(n);
    p.measures.push_back(m);
    int before = midi_pitch(p.measures[0].key, p.measures[0].notes[0]);
    for (int s : {1, 5, -2, 11, -12}) {
        Piece q = p;
        transpose(q, s);
        EXPECT_EQ(q.measures[0].notes[0].degree, 3);
        EXPECT_EQ(midi_pitch(q.measures[0].key, q.measures[0].notes[0]), before + s);
        EXPECT_EQ(tonic_class(q.measures[0].key.fifths), (7 + s + 24) % 12);
    }
}

TEST(Model, AccidentalsLastToTheBarLine) {
    Measure m;
    for (int alter : {1, 1, 0, -1}) {
        Note n;
        n.degree = 4, n.alter = alter;
        m.notes.push_back(n);
    }
    mark_accidentals(m);
    EXPECT_EQ(m.notes[0].accidental, Accidental::Sharp);
    EXPECT_EQ(m.notes[1].accidental, Accidental::None);
    EXPECT_EQ(m.notes[2].accidental, Accidental::Natural);
    EXPECT_EQ(m.notes[3].accidental, Accidental::Flat);
}
