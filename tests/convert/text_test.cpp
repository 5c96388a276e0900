// Jianpu text as music: the notation read into the model, its errors, the
// writer's text read back to the same model, and today's texts unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "convert/formats.h"
#include "convert/jianpu_text.h"
#include "convert/text.h"

using namespace tbscore;

namespace {

// A parse failure is recorded but does not stop the test, and the piece comes back as far as it
// was filled. A caller that indexes into its measures has to check first that there are some.
Piece read(const std::string& text) {
    Piece p;
    TextResult r = parse_music_text(text, p);
    EXPECT_TRUE(r.ok) << r.error << "\n" << text;
    return p;
}

// "5 q", "#4' e.", "0 h", "3 e~", "g6 s", "(5 q)", tuplets as [ids].
std::string show(const Piece& p, const Note& n) {
    // Marks that stand before the digit go in first (slur openings, grace, sign), then octave,
    // value, tuplets, tie, fermata, slur closings and breath. The expected strings in the tests
    // depend on this order.
    std::string s;
    s += std::string(n.slur_starts, '(');
    if (n.grace) s += "g";
    // Indexed by alter + 2, so alter must lie between -2 and 2: a flat is -1 and picks entry 1.
    static const char* signs[5] = {"bb", "b", "", "#", "##"};
    if (!n.rest()) s += signs[n.alter + 2];
    s += char('0' + n.degree);
    // One mark for each octave away from the middle: 2 gives two apostrophes, -1 one comma. At 0
    // the count is zero, so the comma chosen by the condition does not appear.
    s += std::string(size_t(std::abs(n.octave)), n.octave > 0 ? '\'' : ',');
    // The base counts halvings of a whole note: 0 is w, 2 is q, 5 is t. A dotted eighth therefore
    // shows as " e.".
    s += std::string(" ") + "whqest"[n.base] + std::string(size_t(n.dots), '.');
    // The ids are positions in the piece's tuplet list, outermost first, so a triplet inside a
    // triplet shows as [3][3]. The number of notes is shown without the time they fill: 5:4 gives
    // [5].
    for (int id : n.tuplets) s += "[" + std::to_string(p.tuplets[size_t(id)].actual) + "]";
    if (n.tie_next) s += "~";
    if (n.fermata) s += "^";
    s += std::string(n.slur_ends, ')');
    if (n.breath_after) s += " V";
    return s;
}

// Two notes are parted by one space. An empty string can stand for "no note yet" because every
// note's text holds at least its digit.
std::string show(const Piece& p, const Measure& m) {
    std::string s;
    for (auto& n : m.notes) s += (s.empty() ? "" : " ") + show(p, n);
    return s;
}

// The verse counts from 0, so w1 in a text is verse 0 here. A hyphen stands on each side where the
// word goes on: Begin gives "twin-", End "-kle", and Middle has both. An underscore marks a
// syllable held over later notes.
std::string syllables(const Piece& p, int verse) {
    std::string s;
    for (auto& m : p.measures)
        for (auto& n : m.notes) {
            // A note's list of lyrics may be shorter than the number of verses, so its size is
            // tested before the verse is looked up.
            if (size_t(verse) >= n.lyrics.size() || n.lyrics[size_t(verse)].text.empty()) continue;
            auto& y = n.lyrics[size_t(verse)];
            s += (s.empty() ? "" : " ") + std::string(y.kind == Syllable::Middle || y.kind == Syllable::End ? "-" : "") +
                 y.text + (y.kind == Syllable::Begin || y.kind == Syllable::Middle ? "-" : "") + (y.extend ? "_" : "");
        }
    return s;
}

}  // namespace

// Each dash adds a quarter, and a dot after the last dash adds an eighth: "5 - -." is 2 + 1 + 1/2
// quarters, a double-dotted half. Notes are compared through show(), so a failure prints two
// readable lines.
TEST(MusicText, NotationReadsIntoTheModel) {
    struct Case {
        const char* text;
        const char* notes;  // the first measure
    } cases[] = {
        {"1=F 5. 6_ 5 - |", "5 q. 6 e 5 h"},
        {"1=C 1_. 2__ 3__ 4___ 5___ 6__ 7 |", "1 e. 2 s 3 s 4 t 5 t 6 s 7 q"},
        {"1=C 5 - - | 6 - - - |", "5 h."},
        {"1=C 5 - -. |", "5 h.."},
        {"1=C 5 - - - - |", "5 w~ 5 q"},  // no one value: tied, longest first
        {"1=C 0 - 0_. 0__ |", "0 h 0 e. 0 s"},
        {"1=C #4 b7, ##1'' bb3 n4 |", "#4 q b7, q ##1'' q bb3 q 4 q"},
        {"1=C 3{5_ 6_ 7_} 5:4{1__ 2__ 3__ 4__ 5__} |", "5 e[3] 6 e[3] 7 e[3] 1 s[5] 2 s[5] 3 s[5] 4 s[5] 5 s[5]"},
        {"1=C 3{5_ 3{6__ 7__ 1'__} 5_} |", "5 e[3] 6 s[3][3] 7 s[3][3] 1' s[3][3] 5 e[3]"},
        {"1=C (5 6) 5~ 5_ g6_ 5_^ V |", "(5 q 6 q) 5 q~ 5 e g6 e 5 e^ V"},
        {"1=C 5 -~ | 5 |", "5 h~"},
        {"1=C (3{5_ 6_ 7_)} |", "(5 e[3] 6 e[3] 7 e[3])"},
    };
    for (auto& c : cases) {
        Piece p = read(c.text);
        // Stops here on an empty piece, since the next line reads measure 0.
        ASSERT_FALSE(p.measures.empty()) << c.text;
        EXPECT_EQ(show(p, p.measures[0]), c.notes) << c.text;
    }
    // A triplet's written value is what its notes add up to over its count.
    Piece t = read("1=C 3{5 6_} 3{2 3 4} |");
    // A quarter and an eighth are three eighths; over a count of 3 that makes the unit an eighth.
    // Three quarters in the second triplet give a quarter.
    EXPECT_EQ(t.tuplets[0].unit, kEighth);
    EXPECT_EQ(t.tuplets[1].unit, kQuarter);
    // Each triplet lasts two of its units: 2/8 for the first and 2/4 for the second.
    EXPECT_EQ(measure_filled(t, t.measures[0]), Ratio(1, 4) + Ratio(1, 2));
}

TEST(MusicText, KeysMetresBarsAndSigns) {
    // One text with seven measures, so that keys, metres and signs are also tested for carrying
    // over, or not, from one measure to the next.
    Piece p = read(
        "title: 送别\n"
        "composer: J. P. Ordway\n"
        "lyricist: 李叔同\n"
        "tempo: 中速\n"
        "metronome: 4.=60\n"
        "\n"
        "1=bE(minor) 3/4 5 | 1' - |: [1. \"rit.\" segno 2 3 4 ]:| [2. 1=G3 6/8 T\"Allegro\" T=96 5. 5. D.S. |]\n"
        "1=#F5(徵调式) 7/8(2+2+3) 1 - - 1_ || free 1 2 3 4 5 6 7 fine ! 2/2 1 - - - |\n");
    EXPECT_EQ(p.header.title, "送别");
    EXPECT_EQ(p.header.composer, "J. P. Ordway");
    EXPECT_EQ(p.header.lyricist, "李叔同");
    EXPECT_EQ(p.header.tempo_text, "中速");
    EXPECT_EQ(p.header.metronome, (Metronome{kQuarter, 1, 60}));
    ASSERT_EQ(p.measures.size(), 7u);
    auto& m = p.measures;
    // A first measure shorter than its metre is a pickup, numbered 0.
    EXPECT_TRUE(m[0].pickup);
    EXPECT_EQ(m[0].number, 0);
    EXPECT_EQ(m[1].number, 1);
    // The mode in brackets leaves the signature alone: 1=bE has three flats, with "minor" after it
    // too. The tonic is the MIDI number of the 1, and 63 is Eb4.
    EXPECT_EQ(m[0].key.fifths, -3);
    EXPECT_EQ(m[0].key.mode, Mode::Minor);
    EXPECT_EQ(m[0].key.tonic, 63);
    EXPECT_EQ(m[0].time, (TimeSig{3, 4, false, {}}));
    // The one sign "|:" is shared between two measures: the measure before it ends in a single
    // line and the one after it carries the repeat start on its left.
    EXPECT_EQ(m[1].right, BarStyle::Single);
    EXPECT_EQ(m[2].left, BarStyle::RepeatStart);
    EXPECT_EQ(m[2].right, BarStyle::RepeatEnd);
    EXPECT_EQ(m[2].endings, std::vector<int>{1});
    EXPECT_TRUE(m[2].ending_starts && m[2].ending_ends);
    EXPECT_EQ(m[2].words, "rit.");
    EXPECT_EQ(m[2].jumps, kSegno);
    EXPECT_EQ(m[3].endings, std::vector<int>{2});
    EXPECT_TRUE(m[3].ending_starts && m[3].ending_ends);  // the final bar line ends it
    EXPECT_EQ(m[3].key.fifths, 1);
    // The digit after the key letter sets the octave: G3 is MIDI 55, below middle C at 60.
    EXPECT_EQ(m[3].key.tonic, 55);
    EXPECT_TRUE(m[3].key_shown && m[3].time_shown);
    EXPECT_EQ(m[3].time, (TimeSig{6, 8, false, {}}));
    EXPECT_EQ(m[3].tempo_text, "Allegro");
    EXPECT_EQ(m[3].metronome.per_minute, 96);
    EXPECT_EQ(m[3].jumps, kDalSegno);
    EXPECT_EQ(m[3].right, BarStyle::Final);
    EXPECT_EQ(m[4].key.fifths, 6);
    EXPECT_EQ(m[4].key.tonic, 78);  // 1=#F5: the unmarked 1 an octave above F#4
    EXPECT_EQ(m[4].key.mode_name, "徵调式");
    EXPECT_EQ(m[4].time.groups, (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(m[4].right, BarStyle::Double);
    EXPECT_TRUE(m[5].time.free);
    EXPECT_EQ(m[5].right, BarStyle::Dashed);
    EXPECT_EQ(m[5].jumps, kFine);
    // The key is still the one set a measure earlier, but it is marked as shown just where the
    // text states it.
    EXPECT_FALSE(m[5].key_shown);
    EXPECT_EQ(m[6].time, (TimeSig{2, 2, false, {}}));
    // The fifth degree lies 7 semitones above the 1: 63 + 7 = 70.
    EXPECT_EQ(midi_pitch(m[0].key, m[0].notes[0]), 70);  // 5 in 1=bE is Bb4
}

TEST(MusicText, MeasuresThatMissTheirMetreAreSaid) {
    Piece p;
    TextResult r = parse_music_text("1=C 3/4 1 2 3 | 1 2 | 1 2 3 4 | 5 |\n", p);
    // A measure of the wrong length is a warning, so the text still counts as read.
    ASSERT_TRUE(r.ok);
    std::string said;
    for (auto& w : r.warnings) said += warning_line(w) + "\n";
    // The short last measure is not said: it completes a pickup or ends the piece.
    EXPECT_EQ(said, "measure 2: holds a half, its metre 3/4 a dotted half\n"
                    "measure 3: holds a whole, its metre 3/4 a dotted half\n");
}

// Notes under a slur still take a syllable each: in the third measure 的 and 茉 fall on the slurred
// 6 and 5. The second w line starts with _, which holds 莉 from the line of notes before over the
// new line's first note.
TEST(MusicText, LyricsByVerseWithHyphensMelismaAndCjk) {
    Piece p = read(
        "1=C 1 2 3 4 | 5 - 5~ 5 | (6 5) 4 0 |\n"
        "w1: 好一朵，美 丽_ 的 茉莉\n"
        "w2: twin-kle lit-tle {star, } how I won-der\n"
        "1=C 3 2 1 - |\n"
        "w: _ 花 儿\n");
    EXPECT_EQ(p.verses, 2);
    // The tied note and the rest take no syllable; _ holds the one before on.
    EXPECT_EQ(syllables(p, 0), "好 一 朵， 美 丽_ 的 茉 莉_ 花 儿");
    // The braces keep the space after the comma as part of the syllable, which with the joining
    // space makes two.
    EXPECT_EQ(syllables(p, 1), "twin- -kle lit- -tle star,  how I won- -der");
    EXPECT_EQ(p.measures[1].notes[0].lyrics[0].text, "丽");
    EXPECT_TRUE(p.measures[1].notes[1].lyrics[0].text.empty());  // held on by _
    EXPECT_EQ(p.measures[1].notes[2].lyrics.size(), 0u);  // the tie's second note
}

// Columns count characters from 1, not bytes: the third syllable in "w: 一 二 三" is at column 8,
// though its first byte is the 12th. The column names the spot at fault, so the open tuplet is
// reported at the bar line, and the tied rest at its "~" in column 10, not at the 0.
TEST(MusicText, ErrorsNameLineAndColumn) {
    struct Case {
        const char* text;
        int line, column;
        const char* says;
    } cases[] = {
        {"1=C 5 . |", 1, 7, "\".\" alone is an empty cell"},
        {"1=C 1 2\n3 x4 |", 2, 3, "unknown token \"x4\""},
        {"1=H 1 |", 1, 1, "expected a key such as 1=C"},
        {"1=C 5_ - |", 1, 8, "\"-\" holds a plain quarter note"},
        {"1=C 5 | - |", 1, 9, "\"-\" holds a plain quarter note"},
        {"1=C 3{5_ 6_ | 7_} |", 1, 13, "still open at the bar line"},
        {"1=C 5 6 2/4 |", 1, 9, "a metre stands at the start of a measure"},
        {"1=C 5 |\ntitle: late", 2, 1, "a header line after the first bar"},
        {"1=C 1 2 |\nw: 一 二 三", 2, 8, "more syllables than notes"},
        {"标题 1=C 5 |", 1, 1, "unknown token \"标题\""},
        {"1=C 8 |", 1, 5, "unknown token \"8\""},
        {"1=C 5 \"rit. |", 1, 7, "not closed"},
        {"1=C 5 ] |", 1, 7, "none is open"},
        {"1=C 5 ~ 0~ |", 1, 10, "a rest is not tied"},
    };
    for (auto& c : cases) {
        Piece p;
        TextResult r = parse_music_text(c.text, p);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text << ": " << r.error;
        EXPECT_EQ(r.column, c.column) << c.text << ": " << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.text << ": " << r.error;
    }
}

namespace {

// Where two pieces differ first, for the failure message.
std::string first_difference(const Piece& a, const Piece& b) {
    // The checks run from the whole piece down to single notes and stop at the first mismatch. The
    // counts are compared before the loops because these walk both lists with one index.
    if (!(a.header == b.header)) return "the header";
    if (a.verses != b.verses) return "verses " + std::to_string(a.verses) + " " + std::to_string(b.verses);
    if (!(a.tuplets == b.tuplets)) return "the tuplets";
    if (a.measures.size() != b.measures.size()) return "the number of measures";
    for (size_t i = 0; i < a.measures.size(); ++i) {
        const Measure &x = a.measures[i], &y = b.measures[i];
        std::string at = "measure index " + std::to_string(i) + ": ";
        if (x.notes.size() != y.notes.size()) return at + "note count";
        for (size_t k = 0; k < x.notes.size(); ++k)
            if (!(x.notes[k] == y.notes[k])) {
                const Note &m = x.notes[k], &n = y.notes[k];
                // With no field named after the number, the notes differ in something else, such
                // as degree, octave or value.
                std::string d = at + "note " + std::to_string(k);
                if (m.lyrics != n.lyrics) d += " lyrics";
                if (m.accidental != n.accidental) d += " accidental";
                if (m.tuplets != n.tuplets) d += " tuplets";
                return d;
            }
        // The notes are known to be equal by now. Clearing them in copies leaves the comparison to
        // the measure's own fields.
        Measure x2 = x, y2 = y;
        x2.notes.clear(), y2.notes.clear();
        if (!(x2 == y2)) {
            std::string d = at;
            if (x.number != y.number) d += " number";
            if (!(x.time == y.time)) d += " time";
            if (!(x.key == y.key)) d += " key";
            if (x.key_shown != y.key_shown || x.time_shown != y.time_shown) d += " shown";
            if (x.pickup != y.pickup) d += " pickup";
            if (x.left != y.left || x.right != y.right) d += " bar lines";
            if (x.endings != y.endings || x.ending_starts != y.ending_starts || x.ending_ends != y.ending_ends)
                d += " endings";
            if (x.jumps != y.jumps || x.words != y.words || x.tempo_text != y.tempo_text || !(x.metronome == y.metronome))
                d += " signs";
            return d;
        }
    }
    // Reached when header, verses, tuplets and measures all match.
    return "nothing";
}

// A random piece as the text reader gives it back (its normal form):
// accidentals as staff notation prints them, measures numbered from the
// pickup, syllables only on the notes that take them.
Piece random_piece(std::mt19937& rng) {
    // pick(n) gives 0 to n - 1 and needs n to be at least 1; chance(n) is true about once in n
    // calls. The array sizes are repeated as plain numbers in the calls below, so a longer list
    // needs its pick changed as well.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto chance = [&](int in) { return pick(in) == 0; };
    static const char* cjk[] = {"好", "一", "朵", "美", "丽", "的", "茉", "莉", "花", "送", "别"};
    static const char* words[] = {"Moderato", "中速", "rit.", "a \"quoted\" word", "J. S. Bach", "50% slower"};
    Piece p;
    Header& h = p.header;
    if (chance(2)) h.title = words[pick(6)];
    if (chance(3)) h.subtitle = cjk[pick(11)];
    if (chance(3)) h.composer = words[pick(6)];
    if (chance(3)) h.lyricist = words[pick(6)];
    if (chance(4)) h.arranger = words[pick(6)];
    if (chance(3)) h.tempo_text = words[pick(6)];
    if (chance(3)) h.metronome = {2 + pick(2), pick(2), 40 + pick(160)};
    if (chance(3)) h.speed = 1 + pick(99);
    // This is how many verses are tried. The piece's own count is worked out at the end from the
    // syllables that were really placed.
    int verses = pick(3);

    auto random_key = [&] {
        // From seven flats to seven sharps. A mode name is set for Mode::Other alone, and now and
        // then the tonic moves an octave, as 1=G3 does in a text.
        Key k = key_of(pick(15) - 7, Mode(pick(3)));
        if (k.mode == Mode::Other) k.mode_name = chance(2) ? "dorian" : "徵调式";
        if (chance(5)) k.tonic += chance(2) ? 12 : -12;
        return k;
    };
    auto random_time = [&] {
        static const TimeSig metres[] = {{2, 4, false, {}}, {3, 4, false, {}}, {4, 4, false, {}}, {3, 8, false, {}},
                                         {6, 8, false, {}}, {2, 2, false, {}}, {5, 4, false, {}}, {7, 8, false, {2, 2, 3}},
                                         {4, 4, true, {}}};
        return metres[pick(9)];
    };
    auto random_note = [&](int base) {
        Note n;
        // Degree 0 is a rest, and it gets no sign, octave or tie.
        n.degree = chance(6) ? 0 : 1 + pick(7);
        if (!n.rest()) {
            n.alter = chance(4) ? pick(5) - 2 : 0;
            n.octave = chance(3) ? pick(5) - 2 : 0;
        }
        n.base = base, n.dots = chance(3) ? pick(3) : 0;
        // Ties are set without regard to the next note's pitch, and slur starts and ends are drawn
        // apart from each other, so they need not pair up. The round trip has to keep them even
        // so.
        if (!n.rest() && chance(5)) n.tie_next = true;
        if (chance(8)) n.slur_starts = 1;
        if (chance(8)) n.slur_ends = 1;
        if (chance(10)) n.fermata = true;
        if (chance(12)) n.breath_after = true;
        return n;
    };

    Key key = random_key();
    TimeSig time = random_time();
    int count = 1 + pick(10);
    int ending_left = 0;  // measures of an ending still to come
    for (int i = 0; i < count; ++i) {
        Measure m;
        // Both assignments hang on the condition through the comma. The key and metre live outside
        // the loop, so a measure without a change carries the ones in force.
        if (i == 0 || chance(5)) key = random_key(), m.key_shown = true;
        if (i == 0 || chance(5)) time = random_time(), m.time_shown = true;
        // A key may be stated again without changing, which the text has to keep too.
        if (chance(8)) m.key_shown = true;
        m.key = key, m.time = time;
        if (i == 0) m.key_shown = m.time_shown = true;
        int notes = 1 + pick(6);
        for (int k = 0; k < notes; ++k) {
            if (chance(8)) {
                Note g = random_note(kQuarter + pick(4));
                // A grace note has to have a pitch, so a rest is turned into a 1. A note or tuplet
                // is always added after it in the same pass, so no measure ends on a grace note.
                if (g.rest()) g.degree = 1;
                g.grace = true, g.tie_next = false, g.dots = 0;
                m.notes.push_back(g);
            }
            if (chance(6)) {
                // A tuplet of three (or five, or two in the time of three), one
                // of its notes perhaps a triplet of the next value down.
                static const Tuplet kinds[] = {{3, 2, kEighth}, {5, 4, kEighth}, {2, 3, kEighth}, {3, 4, kEighth}};
                Tuplet t = kinds[pick(4)];
                // Replaces the unit from the table with a quarter, eighth or sixteenth. It stops
                // there because an inner triplet uses the next value down, and the shortest base
                // is the thirty-second.
                t.unit = kQuarter + pick(3);
                // The id is the position the tuplet is about to take, so it is read before the
                // push. An outer tuplet comes before its inner one in the list.
                int outer = int(p.tuplets.size());
                p.tuplets.push_back(t);
                // -1 matches no position, which means no inner triplet.
                int inner_at = chance(3) ? pick(t.actual) : -1;
                for (int s = 0; s < t.actual; ++s) {
                    if (s == inner_at) {
                        int inner = int(p.tuplets.size());
                        // Three notes in the time of two, each half the outer unit, fill exactly
                        // one place of the outer tuplet: three sixteenths in the time of two last
                        // one eighth.
                        p.tuplets.push_back({3, 2, t.unit + 1});
                        for (int q = 0; q < 3; ++q) {
                            Note n = random_note(t.unit + 1);
                            // The reader works out a tuplet's unit from the sum of its notes, so a
                            // dot would change it: three eighths with one of them dotted add up to
                            // three and a half.
                            n.dots = 0;
                            n.tuplets = {outer, inner};
                            m.notes.push_back(n);
                        }
                        continue;
                    }
                    Note n = random_note(t.unit);
                    n.dots = 0;
                    n.tuplets = {outer};
                    m.notes.push_back(n);
                }
                continue;
            }
            // Nothing makes the notes add up to the metre. Measures too short or too long are
            // wanted here, as they bring a warning and not an error.
            m.notes.push_back(random_note(pick(6)));
        }
        // Single stands twice so that it is drawn twice as often as each other style.
        static const BarStyle styles[] = {BarStyle::Single, BarStyle::Single, BarStyle::Double, BarStyle::Final,
                                          BarStyle::RepeatEnd, BarStyle::RepeatBoth, BarStyle::Dashed};
        m.right = styles[pick(7)];
        if (chance(5)) m.left = BarStyle::RepeatStart;
        if (ending_left == 0 && chance(5)) {
            static const std::vector<int> sets[] = {{1}, {2}, {1, 2}, {3}};
            m.endings = sets[pick(4)];
            m.ending_starts = true;
            // The ending lasts this measure or this one and the next. With 2, the count drops to 1
            // here and to 0 in the next measure, which closes it.
            ending_left = 1 + pick(2);
        } else if (ending_left > 0) {
            // Later measures of an ending repeat its numbers. There is a measure to copy from,
            // since the count can be above 0 here only after an earlier pass.
            m.endings = p.measures.back().endings;
        }
        if (ending_left > 0) {
            // The last measure closes an ending that has measures left. Inside an ending, double,
            // final and repeat lines become single, because the reader would take them as its end.
            if (--ending_left == 0 || i + 1 == count) m.ending_ends = true, ending_left = 0;
            else if (m.right != BarStyle::Dashed) m.right = BarStyle::Single;  // these end an ending
        }
        // One bit out of six, so a measure gets at most one jump sign.
        if (chance(6)) m.jumps = uint16_t(1 << pick(6));
        if (chance(6)) m.words = words[pick(6)];
        if (chance(8)) m.tempo_text = words[pick(6)];
        if (chance(8)) m.metronome = {2 + pick(2), pick(2), 40 + pick(160)};
        // Needs the measure's key and all its notes in place. The accidentals it sets are part of
        // what the comparison checks.
        mark_accidentals(m);
        p.measures.push_back(std::move(m));
    }
    for (size_t i = 0; i < p.measures.size(); ++i) {
        Measure& m = p.measures[i];
        // Mirrors the reader's rule: a first measure shorter than its metre is a pickup, unless it
        // is free or the only one. With a pickup the numbers run 0, 1, 2, without one 1, 2, 3.
        m.pickup = i == 0 && p.measures.size() > 1 && !m.time.free && measure_filled(p, m) < measure_length(m.time);
        m.number = int(i) + (p.measures[0].pickup ? 0 : 1);
    }

    // Lyrics on the notes that take them: words of one or more syllables,
    // a syllable held over the notes after it, notes left without.
    std::vector<Note*> takes;
    // Kept outside both loops so that a tie reaches over the bar line. The pointers collected here
    // stay good because no note is added or removed afterwards.
    bool tied = false;
    for (auto& m : p.measures)
        for (auto& n : m.notes) {
            // Grace notes are passed over without touching the flag, so a tie still holds across
            // one.
            if (n.grace) continue;
            // Tests the tie from the note before, and the flag is then renewed from this note. In
            // 5~ 5~ 5 the first takes a syllable and the other two do not.
            if (!n.rest() && !tied) takes.push_back(&n);
            tied = n.tie_next && !n.rest();
        }
    for (int v = 0; v < verses; ++v) {
        size_t k = chance(3) ? takes.size() / 2 : 0;  // lines without words before others with
        while (k < takes.size()) {
            // Of five equal chances, one leaves a note bare, two place a Chinese character and two
            // a word.
            int what = pick(5);
            if (what == 0) {  // none
                ++k;
                continue;
            }
            if (what == 1 || what == 2) {  // a CJK character, perhaps held over the next notes
                auto& ly = takes[k]->lyrics;
                // Grows the list up to this verse; any earlier verse without a syllable on this
                // note gets an empty one. Verses are filled in rising order, so nothing is cut
                // off.
                ly.resize(size_t(v) + 1);
                ly[size_t(v)] = {cjk[pick(11)], Syllable::Single, false};
                // One or two more notes are held, if there is a next one. The loop below leaves
                // them without a syllable and stops at the last note.
                size_t hold = k + 1 < takes.size() && chance(3) ? 1 + size_t(pick(2)) : 0;
                ++k;
                if (hold) ly[size_t(v)].extend = true;
                for (; hold && k < takes.size(); --hold) ++k;
                continue;
            }
            // a word of up to three syllables, or one in braces
            int n = std::min<int>(1 + pick(3), int(takes.size() - k));
            for (int s = 0; s < n; ++s) {
                auto& ly = takes[k + size_t(s)]->lyrics;
                ly.resize(size_t(v) + 1);
                // The one-syllable case with a space and braces inside makes the writer quote its
                // text. Otherwise a syllable is a random letter and an "e".
                std::string text = what == 4 && n == 1 ? "朵儿 {x}" : std::string(1, char('a' + pick(26))) + "e";
                // One syllable is Single; three are Begin, Middle and End, and two go without the
                // Middle.
                Syllable::Kind kind = n == 1 ? Syllable::Single : s == 0 ? Syllable::Begin
                                                               : s + 1 == n ? Syllable::End : Syllable::Middle;
                ly[size_t(v)] = {text, kind, false};
            }
            k += size_t(n);
        }
    }
    for (auto* n : takes)
        while (!n->lyrics.empty() && n->lyrics.back() == Syllable{}) n->lyrics.pop_back();
    // The count is the highest verse with a syllable anywhere. If the second verse got words and
    // the first none, it is still 2.
    for (auto* n : takes)
        for (size_t v = 0; v < n->lyrics.size(); ++v)
            if (!n->lyrics[v].text.empty()) p.verses = std::max(p.verses, int(v) + 1);
    for (auto* n : takes)
        if (n->lyrics.size() > size_t(p.verses)) n->lyrics.resize(size_t(p.verses));
    return p;
}

}  // namespace

// Goes from model to text and back, and compares the models, not texts. Each seed has its own
// generator, so the seed in a failure message is enough to make that piece again.
TEST(MusicText, TheWritersTextReadsBackToTheSamePiece) {
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        Piece p = random_piece(rng), back;
        std::string text = music_text(p);
        TextResult r = parse_music_text(text, back);
        ASSERT_TRUE(r.ok) << "seed " << seed << ": " << r.error << "\n" << text;
        ASSERT_TRUE(back == p) << "seed " << seed << ": " << first_difference(p, back) << "\n" << text;
    }
}

TEST(MusicText, TodaysTextsKeepTheirCells) {
    // Every text of cells (the demo songs, the README's, the tests') is read
    // as the grid it was: the same cells into .MUS, the same bytes out.
    std::vector<std::filesystem::path> texts;
    for (auto dir : {"/songs", "/tests/convert/data"})
        for (auto& e : std::filesystem::directory_iterator(std::string(TB_SOURCE_DIR) + dir))
            if (e.path().extension() == ".TXT" || e.path().extension() == ".txt") texts.push_back(e.path());
    // Without this, an empty directory would let the loop below pass with nothing tested.
    ASSERT_GE(texts.size(), 5u);
    for (auto& t : texts) {
        std::ifstream f(t, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), {});
        Score cells;
        // The strict reader of cells decides which texts count here; one it refuses is left to the
        // tests of music text.
        if (!parse_jianpu_text(text, cells).ok) continue;  // a text of music
        Song song;
        // The general reader has to choose the grid by itself. Its way through Song and write_mus
        // must give the same bytes as the cells parsed directly above.
        Outcome r = read_text({text.begin(), text.end()}, {}, song);
        ASSERT_TRUE(r.ok) << t;
        EXPECT_TRUE(song.grid) << t;
        std::vector<uint8_t> mus;
        ASSERT_TRUE(write_mus(song, {}, mus).ok);
        EXPECT_EQ(mus, mus_bytes(cells)) << t;
    }
}

TEST(MusicText, TheReadmeSongReadsWhole) {
    // The example song of "Jianpu text as music": its key, metre, pickup,
    // dotted rhythms, sixteenths, triplet, tie, repeat with two endings and
    // two verses, and not one warning.
    std::ifstream f(std::string(TB_SOURCE_DIR) + "/README.md");
    std::string readme((std::istreambuf_iterator<char>(f)), {});
    size_t sec = readme.find("### Jianpu text as music");
    ASSERT_NE(sec, std::string::npos);
    size_t open = readme.find("```text\n", sec);
    ASSERT_NE(open, std::string::npos);
    // Steps over the opening fence: three backticks, "text" and the newline are 8 characters.
    open += 8;
    std::string block = readme.substr(open, readme.find("```", open) - open);
    Piece p;
    TextResult r = parse_music_text(block, p);
    ASSERT_TRUE(r.ok) << r.error;
    // The message is built on failure alone, when there is a first warning to print.
    EXPECT_TRUE(r.warnings.empty()) << warning_line(r.warnings[0]);
    // Has to stop the test if it fails, since the checks below read up to measure 13.
    ASSERT_EQ(p.measures.size(), 14u);
    EXPECT_EQ(p.measures[0].key, key_of(-1));
    EXPECT_EQ(p.measures[0].time, (TimeSig{2, 4, false, {}}));
    EXPECT_TRUE(p.measures[0].pickup);
    EXPECT_EQ(p.measures[0].left, BarStyle::RepeatStart);
    EXPECT_EQ(p.measures[12].right, BarStyle::RepeatEnd);
    EXPECT_EQ(p.measures[12].endings, std::vector<int>{1});
    EXPECT_EQ(p.measures[13].endings, std::vector<int>{2});
    // 3/16 + 1/16 + 1/8 + 1/8 is 1/2, a full measure of 2/4.
    EXPECT_EQ(show(p, p.measures[3]), "2 e. 3 s 5 e 6 e");
    EXPECT_TRUE(p.measures[5].notes[0].tie_next);
    EXPECT_EQ(p.tuplets.size(), 1u);
    EXPECT_EQ(p.verses, 2);
    EXPECT_EQ(syllables(p, 0), "小 河 水， 清 又 清，_ 流 过 村 前 柳 树 林。_ 鸟 儿 唱， 花 儿 笑， 春 风 吹 绿 满_ 山 坡。");
    EXPECT_EQ(syllables(p, 1), "小 河 水， 弯 又 弯，_ 流 过 田 野 到 山 前。_ 月 儿 升， 星 儿 亮， 阿 妈 唱 歌 伴_ 我 眠。");
    EXPECT_EQ(p.header.title, "小河");
    EXPECT_EQ(p.header.metronome.per_minute, 72);
    Piece back;
    ASSERT_TRUE(parse_music_text(music_text(p), back).ok);
    EXPECT_TRUE(back == p);
}

TEST(MusicText, HandTypedSongsComeBackExactly) {
    // The songbook (tests/convert/data/songbook, both sets): each song reads
    // without a warning, and its text as tbconv writes it reads back to the
    // same music.
    for (auto set : {"tune", "heldout"})
        for (auto& e : std::filesystem::directory_iterator(std::string(TB_SOURCE_DIR) + "/tests/convert/data/songbook/" + set)) {
            std::ifstream f(e.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(f)), {});
            Piece p, back;
            TextResult r = parse_music_text(text, p);
            ASSERT_TRUE(r.ok) << e.path() << ": " << r.error;
            EXPECT_TRUE(r.warnings.empty()) << e.path() << ": " << warning_line(r.warnings[0]);
            // Each song in these sets has words, so a count of 0 would mean that its lyrics were
            // lost in reading.
            EXPECT_GT(p.verses, 0) << e.path();
            ASSERT_TRUE(parse_music_text(music_text(p), back).ok) << e.path();
            // The written text may differ from the typed one in its layout; what has to match is
            // the music.
            EXPECT_TRUE(back == p) << e.path() << ": " << first_difference(p, back);
        }
}
