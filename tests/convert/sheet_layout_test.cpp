// The sheet's display list, looked at directly: where the layout put each
// digit, line, arc and syllable, checked against the music it sets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "convert/grid.h"
#include "convert/score.h"
#include "convert/sheet_layout.h"
#include "convert/sheet_metrics.h"
#include "tests/convert/sheet_pieces.h"

using namespace tbscore;
using namespace tbscore::sheet;

namespace {

// The name does more than label failures: tests compare it to pick piece-specific checks, such as
// "2/2" for the slur over four rows or "MARYLAMB" for a song excused from having duration lines.
// Renaming an entry would switch such a check without any error.
struct Named {
    std::string name;
    Piece piece;
};

// The shared set most tests loop over. Its order matters as well: the six built pieces come first,
// so the first demo song, FRERE, has index 6, and the duration line test fetches it by that
// number. New entries belong after the songs.
std::vector<Named> pieces() {
    std::vector<Named> v = {
        {"two verses in Chinese", tbtest::two_verses_chinese()},
        {"6/8", tbtest::compound_six_eight()},
        {"repeats and endings", tbtest::repeats_two_endings()},
        {"pickup in 1=bB", tbtest::pickup_flat_b()},
        {"7/8", tbtest::seven_eight()},
        {"2/2", tbtest::cut_time()},
    };
    for (const char* song : {"FRERE", "MARYLAMB", "MOLIHUA", "ODETOJOY", "TWINKLE"}) {
        std::ifstream f(std::string(TB_SOURCE_DIR) + "/songs/" + song + ".MUS", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
        Score s;
        // A song file that can't be opened leaves the byte vector empty, which the parser refuses,
        // so a missing file shows up here under the song's name. It has to be EXPECT, since
        // gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(parse_mus(bytes, s).ok) << song;
        v.push_back({song, piece_of_grid(s)});
    }
    v.push_back({"held over rows", tbtest::held_over_rows()});
    v.push_back({"cadenza", tbtest::cadenza()});
    v.push_back({"wide tuplet", tbtest::wide_tuplet()});
    return v;
}

// The beats of a measure, as the conventions give them (a quarter in x/4
// and in a measure without metre, a dotted quarter in 6/8...), counted
// from the end of a pickup.
int beat_at(const Piece& p, const Measure& m, Ratio t) {
    // The fallback length once the groups run out: a measure without metre has no groups, and
    // notes beyond the nominal metre are counted on in quarters. As it is above zero the sum must
    // at last pass t, which is what ends the loop.
    Ratio unit(1, 4);
    std::vector<Ratio> groups;
    if (!m.time.free) {
        if (m.time.beat_type == 8 && m.time.beats % 3 == 0) groups.assign(size_t(m.time.beats / 3), Ratio(3, 8));
        else if (m.time.beat_type == 8 && m.time.beats == 7) groups = {Ratio(2, 8), Ratio(2, 8), Ratio(3, 8)};
        else if (m.time.beat_type == 8 && m.time.beats == 5) groups = {Ratio(2, 8), Ratio(3, 8)};
        else if (m.time.beat_type == 2) groups.assign(size_t(m.time.beats), Ratio(1, 2));
        else if (m.time.beat_type == 4) groups.assign(size_t(m.time.beats), Ratio(1, 4));
    }
    Ratio filled = measure_filled(p, m);
    // A pickup fills the end of its measure, so its times move right by the missing part. One
    // quarter in 3/4 shifts by 3/4 - 1/4 = 1/2, and its first note falls in beat 2, the third one.
    if (m.pickup) t += measure_length(m.time) - filled;
    Ratio at(0);
    int k = 0;
    for (size_t i = 0;; ++i) {
        at += i < groups.size() ? groups[i] : unit;
        // Strictly less: a note that starts exactly where a beat ends belongs to the next beat.
        if (t < at) return k;
        ++k;
    }
}

// Works on a copy, so the caller's piece stays as it was. The fifths count the signature, not the
// tonic: 3 gives 1=A with F♯ minor, and -2 gives 1=♭B with G minor.
Piece minor(Piece p, int fifths) {
    for (auto& m : p.measures) m.key = key_of(fifths, Mode::Minor);
    return p;
}
// Changes the mode and its name but leaves the signature alone, so a piece in 1=F still reads 1=F,
// now with the given name in brackets.
Piece other(Piece p, const std::string& name) {
    for (auto& m : p.measures) m.key.mode = Mode::Other, m.key.mode_name = name;
    return p;
}
// The three values are note base, dots and beats a minute; the header test expects them to be
// printed as ♪·· = 60.
Piece dotted_eighth(Piece p) {
    p.header.metronome = {kEighth, 2, 60};
    return p;
}

// Looks a note up by measure and note index with a linear search. The result points into l.notes,
// so it is good for as long as that layout lives, and it is null when the layout holds no such
// note; callers that can't be sure assert on it first.
const Placed* placed(const Layout& l, int m, int n) {
    for (auto& pl : l.notes)
        if (pl.measure == m && pl.note == n) return &pl;
    return nullptr;
}

// Works backwards from the drawing: for each duration line it gathers the notes whose x lies
// within the line and whose baseline is at most 10 above it, then asks which beats those notes
// start in. More than one beat in the set means that the line joins notes it should keep apart.
TEST(SheetLayout, DurationLinesJoinOnlyTheNotesOfOneBeat) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        int lines = 0;
        for (size_t pg = 0; pg < l.pages.size(); ++pg)
            for (auto& it : l.pages[pg].items) {
                if (it.role != Role::DurationLine) continue;
                ++lines;
                // the notes whose digits stand over the line
                std::set<std::pair<int, int>> beats;
                int over = 0;
                for (auto& pl : l.notes) {
                    const Note& n = p.measures[size_t(pl.measure)].notes[size_t(pl.note)];
                    if (n.grace || pl.page != int(pg) || it.y0 < pl.y || it.y0 > pl.y + 10) continue;
                    if (pl.x < it.x0 || pl.x > it.x1) continue;
                    ++over;
                    Ratio t(0);
                    // The note's start within its measure is the sum of the lengths before it;
                    // beat_at turns that into a beat.
                    for (int k = 0; k < pl.note; ++k) t += note_length(p, p.measures[size_t(pl.measure)].notes[size_t(k)]);
                    // The measure is part of the key, so beat 0 of two neighbouring measures
                    // counts as two beats and a line across a bar line fails too.
                    beats.insert({pl.measure, beat_at(p, p.measures[size_t(pl.measure)], t)});
                    // a note under a line is shorter than a quarter
                    EXPECT_LT(note_length(p, n), Ratio(1, 4)) << name << " measure " << pl.measure;
                }
                EXPECT_GE(over, 1) << name;
                EXPECT_EQ(beats.size(), 1u) << name << ": a line at x " << it.x0 << ".." << it.x1 << " crosses a beat";
                // a line lower than the first lies under a longer one that spans it
                bool first = false, under = false;
                // The first line is expected 3.0 under the baseline and each further one 2.6
                // lower, so a second line is at 5.6 and a third at 8.2, all inside the window of
                // 10 used above.
                for (auto& pl : l.notes)
                    if (pl.page == int(pg) && std::fabs(it.y0 - pl.y - 3.0) < 0.01) first = true;
                // A lower line needs another line exactly one step above it that reaches at least
                // as far on both sides. The 0.01 absorbs floating point error.
                for (auto& o : l.pages[pg].items)
                    if (o.role == Role::DurationLine && std::fabs(o.y0 - (it.y0 - 2.6)) < 0.01 && o.x0 <= it.x0 + 0.01 &&
                        o.x1 >= it.x1 - 0.01)
                        under = true;
                EXPECT_TRUE(first || under) << name << ": a line at x " << it.x0 << " with none above it";
            }
        if (name != "MARYLAMB" && name != "TWINKLE" && name != "wide tuplet") { EXPECT_GT(lines, 0) << name; }  // those two have no eighths
    }
    // Frère Jacques' 5_ 6_ 5_ 4_ is two pairs: four eighths, two lines
    Piece frere = pieces()[6].piece;
    // A count on a known tune, since the general checks above would also pass if every eighth had
    // a line of its own.
    Layout l = layout_sheet(frere);
    int eighth_lines = 0;
    for (auto& it : l.pages[0].items)
        if (it.role == Role::DurationLine && it.measure >= 0 &&
            frere.measures[size_t(it.measure)].notes.size() == 6)
            ++eighth_lines;
    // Two lines in each of the two bars. Lines drawn per note would give 8, and one line over all
    // four eighths would give 2.
    EXPECT_EQ(eighth_lines, 4);  // two bars of 5_ 6_ 5_ 4_ 3 1
}

// Each arc names the two notes it joins, while a row break may cut it into several items. The test
// finds the row an item is drawn on and compares that with the rows of its two notes, which tells
// whether each end should meet a note or run to the edge of the row.
TEST(SheetLayout, ArcsJoinTheNotesTheyTieAndSlur) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        std::map<std::pair<int, int>, int> ends;  // arcs from each note (a split one counted by its first half)
        int split = 0, middles = 0;
        for (size_t pg = 0; pg < l.pages.size(); ++pg)
            for (auto& it : l.pages[pg].items) {
                if (it.role != Role::Tie && it.role != Role::Slur) continue;
                const Placed* a = placed(l, it.measure, it.note);
                const Placed* b = placed(l, it.measure2, it.note2);
                ASSERT_TRUE(a && b) << name;
                // the row it is drawn over: the nearest baseline under it
                int row = -1;
                // Y grows downwards, so the row under an arc is the one with the smallest baseline
                // that is still greater than the arc's y. Baselines repeat from page to page,
                // hence the page check.
                for (size_t r = 0; r < l.rows.size(); ++r)
                    if (l.rows[r].page == int(pg) && l.rows[r].baseline > it.y0 &&
                        (row < 0 || l.rows[r].baseline < l.rows[size_t(row)].baseline))
                        row = int(r);
                ASSERT_GE(row, 0) << name;
                double base = l.rows[size_t(row)].baseline;
                // Together with the next check this keeps the arc's ends between 11.9 and 30 above
                // the baseline: clear of the digits, yet near enough to belong to them.
                EXPECT_LT(it.y0, base - 11.9) << name << ": above the digits";
                EXPECT_GT(it.y0, base - 30) << name << ": close over them";
                EXPECT_LE(a->row, row) << name;
                EXPECT_GE(b->row, row) << name;
                // The arc starts on this row, so it must begin at its first note. Counting it here
                // and not in the other branch makes a broken arc count once, however many rows it
                // covers.
                if (a->row == row) {
                    EXPECT_NEAR(it.x0, a->x, 4) << name;
                    ++ends[{it.measure, it.note}];
                } else {
                    EXPECT_LT(it.x0, 56) << name << ": from the row's start";
                }
                if (b->row == row) {
                    EXPECT_NEAR(it.x1, b->x, 4) << name;
                } else {
                    // The right margin: the page is 595.28 wide and the header test sets 56 as the
                    // margin, so rows end at about 539.28. An arc that goes on must come within a
                    // fraction of that.
                    EXPECT_GT(it.x1, 539) << name << ": to the row's end";
                }
                // An item with its first note on this row and its second on a later one is the
                // first part of a broken arc; one with neither note on this row is a middle part.
                // A slur over four rows gives one first part, two middles and one last part.
                split += a->row == row && b->row != row;
                middles += a->row != row && b->row != row;
            }
        if (name == "2/2") {
            EXPECT_GT(split, 0) << "no tie over a row break to look at";
            EXPECT_EQ(middles, 2) << "a slur over four rows has two rows wholly under it";
            // Rows count from 0, so the slur covers rows 1 to 4. These two checks pin the row
            // breaks that the count of two middles rests on; if the spacing changes and the breaks
            // move, look here first.
            EXPECT_EQ(l.rows[1].first, 4) << "the slur's rows";  // it starts the second row
            EXPECT_EQ(l.rows[4].last, 19) << "the slur's rows";  // it ends the fifth
        }
        for (size_t m = 0; m < p.measures.size(); ++m)
            for (size_t n = 0; n < p.measures[m].notes.size(); ++n) {
                const Note& x = p.measures[m].notes[n];
                // Looking up a note without arcs in the map yields 0, so stray arcs are caught as
                // well as lost ones. A note that is tied on and also starts one slur must have 2.
                EXPECT_EQ(ends[std::make_pair(int(m), int(n))], int(x.tie_next) + x.slur_starts) << name << " " << m << ":" << n;
            }
    }
}

// The positions are checked item by item, and the count against the piece afterwards: without the
// count, a layout that dropped a syllable would still pass.
TEST(SheetLayout, SyllablesStandCentredUnderTheirNotes) {
    for (auto& [name, p] : pieces()) {
        if (p.verses == 0) continue;
        Layout l = layout_sheet(p);
        size_t count = 0, expected = 0;
        // Empty syllables are left out of the count, as nothing is to be drawn for them.
        for (auto& m : p.measures)
            for (auto& n : m.notes)
                for (auto& s : n.lyrics) expected += !s.text.empty();
        std::vector<double> verse_y(size_t(p.verses), 0);
        for (auto& pg : l.pages)
            for (auto& it : pg.items) {
                if (it.role != Role::Lyric) continue;
                ++count;
                const Placed* at = placed(l, it.measure, it.note);
                ASSERT_TRUE(at);
                EXPECT_NEAR((it.x0 + it.x1) / 2, at->x, 0.01) << name << " " << it.text;
                EXPECT_GT(it.y0, at->y + 14) << name;  // under the note and its lines and dots
                // the verse it belongs to, one line under the other
                const Note& n = p.measures[size_t(it.measure)].notes[size_t(it.note)];
                bool in_its_verse = false;
                // The first verse is expected 28 under the note's baseline and each further verse
                // 17 lower, so the second is at 45. Both text and height must fit the same verse,
                // which also tells apart verses that share a syllable.
                for (size_t v = 0; v < n.lyrics.size(); ++v)
                    in_its_verse = in_its_verse ||
                                   (n.lyrics[v].text == it.text && std::fabs(it.y0 - at->y - 28 - 17 * double(v)) < 0.01);
                EXPECT_TRUE(in_its_verse) << name << " " << it.text;
            }
        EXPECT_EQ(count, expected) << name;
        // a verse number at the left of each verse's first line
        int numbers = 0;
        for (auto& it : l.pages[0].items) numbers += it.role == Role::VerseNumber;
        // One number for each verse on the first page, so a song with a single verse has one too.
        EXPECT_EQ(numbers, p.verses) << name;
    }
}

// A syllable held over several rows: its line under every row it is held
// over, from the syllable to the last note before the next one.
TEST(SheetLayout, AHeldSyllableIsLinedOnEveryRow) {
    Piece p = tbtest::held_over_rows();
    Layout l = layout_sheet(p);
    // Measure and note indices of the built piece: the syllable is held to note 3 of measure 14,
    // and measure 15 brings the next one. A change to held_over_rows must be followed here.
    const Placed* last = placed(l, 14, 3);  // the last note under "Ah"
    ASSERT_TRUE(last);
    ASSERT_GE(last->row, 3) << "the test wants the syllable held over four rows";
    for (int r = 0; r <= last->row; ++r) {
        const Row& row = l.rows[size_t(r)];
        // Starting from the far edges, the first note found replaces both values. Notes after the
        // held syllable are left out, because on the last row they would push the expected end too
        // far right.
        double from = kPageW, to = 0;  // the notes of the row under it
        for (auto& pl : l.notes)
            if (pl.row == r && (pl.measure < 14 || (pl.measure == 14 && pl.note <= 3)))
                from = std::min(from, pl.x), to = std::max(to, pl.x);
        double l0 = kPageW, l1 = 0;
        int lines = 0;
        // The line belongs to the first verse, at 29.2 under the row's baseline, which is 1.2
        // below where that verse's text stands.
        for (auto& it : l.pages[size_t(row.page)].items)
            if (it.role == Role::Melisma && std::fabs(it.y0 - row.baseline - 29.2) < 0.01)
                ++lines, l0 = std::min(l0, it.x0), l1 = std::max(l1, it.x1);
        EXPECT_EQ(lines, 1) << "row " << r;
        // The first row is excused: there the line begins after the syllable itself, so it can't
        // start left of the row's first note.
        if (r > 0) { EXPECT_LT(l0, from) << "row " << r; }
        EXPECT_GT(l1, to) << "row " << r;
        if (r == last->row) { EXPECT_LT(l1, placed(l, 15, 0)->x) << "past the next syllable"; }
    }
}

// A measure wider than the page goes on over rows, broken between beats,
// with no bar line at the break; a tuplet broken with it is drawn as two
// halves, the number over the first, each open at the break.
TEST(SheetLayout, AMeasureWiderThanThePageGoesOnOverRows) {
    {
        Piece p = tbtest::cadenza();
        Layout l = layout_sheet(p);
        std::set<int> rows;
        // A set keeps the rows sorted, so its first element is the row where the measure begins;
        // the loop below relies on that.
        for (auto& pl : l.notes)
            if (pl.measure == 1) rows.insert(pl.row);
        EXPECT_GE(rows.size(), 3u);
        int bars = 0;
        for (auto& pg : l.pages)
            for (auto& it : pg.items) bars += it.role == Role::BarLine && it.measure == 1;
        // A bar line drawn at one of the breaks would raise this count.
        EXPECT_EQ(bars, 1) << "its own bar line, at its end";
        // broken at beats: a row's first note starts a beat (a quarter from the measure's start)
        for (int r : rows) {
            // The first row opens with the measure's own start, so there is no break to check.
            if (r == *rows.begin()) continue;
            const Placed* first = nullptr;
            // Takes the first match, so it relies on l.notes being in the order of the music.
            for (auto& pl : l.notes)
                if (pl.measure == 1 && pl.row == r && !first) first = &pl;
            Ratio t(0);
            for (int k = 0; k < first->note; ++k) t += note_length(p, p.measures[1].notes[size_t(k)]);
            Ratio q = t / Ratio(1, 4);
            // Dividing by a quarter gives a whole number exactly when the row starts on a beat. A
            // start at 3/4 gives 3/1, while 5/8 gives 5/2 and fails; this needs Ratio in lowest
            // terms.
            EXPECT_EQ(q.den, 1) << "row " << r << " starts off the beat";
        }
    }
    Piece p = tbtest::wide_tuplet();
    Layout l = layout_sheet(p);
    const Placed* a = placed(l, 1, 0);
    // Notes 0 and 6 are the first and last of the seven in the tuplet.
    const Placed* b = placed(l, 1, 6);
    ASSERT_TRUE(a && b);
    ASSERT_GT(b->row, a->row) << "the test wants the tuplet broken";
    // Tuplet items are assigned to rows by height alone, within 40 of a baseline on the same page.
    // Stopping at the first match keeps an item from being counted on two rows.
    std::map<int, std::vector<const Item*>> by_row;  // the tuplet's pieces on each row
    for (auto& pg : l.pages)
        for (auto& it : pg.items)
            if (it.role == Role::Tuplet)
                for (size_t r = 0; r < l.rows.size(); ++r)
                    if (std::fabs(it.y0 - l.rows[r].baseline) < 40 && &pg == &l.pages[size_t(l.rows[r].page)]) {
                        by_row[int(r)].push_back(&it);
                        break;
                    }
    // A piece of the tuplet is needed on every row from its first note to its last, with none left
    // out.
    ASSERT_EQ(by_row.size(), size_t(b->row - a->row + 1));
    for (auto& [r, items] : by_row) {
        int numbers = 0;
        double x0 = kPageW, x1 = 0;
        std::vector<double> hooks;
        // Sorts the pieces by shape: text is the number, a line with equal x at both ends is a
        // vertical hook, and the rest are the horizontal strokes, whose outer ends are kept.
        for (const Item* it : items) {
            if (it->kind == Kind::Text) {
                ++numbers;
                EXPECT_EQ(it->text, "7");
            } else if (it->x0 == it->x1) {
                hooks.push_back(it->x0);
            } else {
                x0 = std::min(x0, it->x0), x1 = std::max(x1, it->x1);
            }
        }
        EXPECT_EQ(numbers, r == a->row ? 1 : 0) << "row " << r;
        if (r == a->row) {
            // One hook and not two: the side at the break has to stay open, so that a reader sees
            // that the tuplet goes on.
            ASSERT_EQ(hooks.size(), 1u);
            EXPECT_NEAR(hooks[0], a->x, 6) << "the first half hooks over the first note";
            EXPECT_GT(x1, 539) << "to the row's end";
        } else if (r == b->row) {
            ASSERT_EQ(hooks.size(), 1u);
            EXPECT_NEAR(hooks[0], b->x, 6) << "the second half hooks over the last note";
            EXPECT_LT(x0, 56) << "from the row's start";
        }
    }
}

// Compares every pair of item boxes on a page once. When something new is added to the sheet, this
// is the test that tells whether it collides with its surroundings in the example pieces.
TEST(SheetLayout, NothingOverlaps) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        for (size_t pg = 0; pg < l.pages.size(); ++pg) {
            const auto& items = l.pages[pg].items;
            for (size_t i = 0; i < items.size(); ++i) {
                Box a = item_box(items[i]);
                EXPECT_GE(a.x0, 0) << name;
                EXPECT_LE(a.x1, kPageW) << name;
                for (size_t j = i + 1; j < items.size(); ++j) {
                    // Items of one group may touch, as they are parts of one sign. A negative
                    // group means none, so two ungrouped items are still compared although their
                    // values are equal.
                    if (items[i].group >= 0 && items[i].group == items[j].group) continue;
                    Box b = item_box(items[j]);
                    // The comparisons are strict, so boxes that merely share an edge don't count
                    // as a hit: 10..20 and 20..30 are apart.
                    bool hit = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
                    EXPECT_FALSE(hit) << name << ": page " << pg << " items " << int(items[i].role) << " '"
                                      << items[i].text << "' at " << a.x0 << "," << a.y0 << " and "
                                      << int(items[j].role) << " '" << items[j].text << "' at " << b.x0 << ","
                                      << b.y0;
                }
            }
        }
    }
}

TEST(SheetLayout, BarsOfARowFillItsWidth) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        ASSERT_FALSE(l.rows.empty()) << name;
        for (size_t r = 0; r < l.rows.size(); ++r) {
            const Row& row = l.rows[r];
            // the rightmost bar line of the row stands at its right edge;
            // a row that ends inside a measure (wider than the page) ends by it
            bool goes_on = r + 1 < l.rows.size() && l.rows[r + 1].first == row.last;
            // The starting values are the opposite extremes. A row without any bar line keeps
            // right at 0, which still meets the check for a row that goes on.
            double right = 0, left = kPageW, ink = 0;
            for (auto& it : l.pages[size_t(row.page)].items) {
                // Lyrics stand 28 under the baseline and would be dropped by the height filter of
                // 20 that follows, so they are looked at before it. A syllable wider than its
                // digit may be what really reaches the row's edge.
                if (it.role == Role::Lyric && std::fabs(it.y0 - row.baseline - 28) < 1)  // a wide syllable's note
                    ink = std::max(ink, it.x1), left = std::min(left, it.x0);
                if (std::fabs(it.y0 - row.baseline) > 20) continue;
                // The item's x is the middle of the stroke, so half the width is added to get its
                // outer edge.
                if (it.role == Role::BarLine) right = std::max(right, it.x0 + it.width / 2);
                if (it.role == Role::Digit) left = std::min(left, it.x0);
                if (it.role == Role::Digit || it.role == Role::Dash || it.role == Role::AugDot)
                    ink = std::max(ink, item_box(it).x1);
            }
            if (goes_on) {
                // Bar lines of earlier measures may stand on such a row, but none near its right
                // edge, where the measure is merely broken. Instead the notes themselves must
                // reach to within 30 of the edge.
                EXPECT_LT(right, row.right - 20) << name << " row " << r << ": a bar line inside a measure";
                EXPECT_GT(ink, row.right - 30) << name << " row " << r;
                EXPECT_LE(ink, row.right) << name << " row " << r;
            } else {
                EXPECT_NEAR(right, row.right, 0.6) << name << " row " << r;
            }
            EXPECT_GT(left, row.left) << name << " row " << r;
            // Bounds the space before the first note from both sides: the music starts inside the
            // row but no more than 30 in.
            EXPECT_LT(left, row.left + 30) << name << " row " << r;
        }
        // no short bar alone at the end
        if (p.measures.size() > 2) { EXPECT_GT(l.rows.back().last, l.rows.back().first) << name; }
    }
}

// Signs are judged by their place relative to the digit of the same measure and note, so the test
// first indexes the digits, then the lowest line under each, and last goes through the signs.
TEST(SheetLayout, SignsStandWhereJianpuPutsThem) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        for (auto& pg : l.pages) {
            // each note's digit, and the lowest duration line under it
            std::map<std::pair<int, int>, const Item*> digit;
            std::map<std::pair<int, int>, double> lowest;
            for (auto& it : pg.items)
                if (it.role == Role::Digit) digit[{it.measure, it.note}] = &it;
            for (auto& it : pg.items) {
                if (it.role != Role::DurationLine) continue;
                // A line counts for a digit when the digit's centre lies over it and it is less
                // than 10 below the digit's baseline; the height keeps out lines of the same
                // measure on another row.
                for (auto& [key, d] : digit)
                    if (key.first == it.measure && (d->x0 + d->x1) / 2 > it.x0 && (d->x0 + d->x1) / 2 < it.x1 &&
                        it.y0 > d->y0 && it.y0 < d->y0 + 10)
                        lowest[key] = std::max(lowest[key], it.y0);
            }
            for (auto& it : pg.items) {
                auto at = digit.find({it.measure, it.note});
                // Items whose measure and note have no digit on this page, such as header words,
                // have nothing to be measured against.
                if (at == digit.end()) continue;
                const Item& d = *at->second;
                const Note& n = p.measures[size_t(it.measure)].notes[size_t(it.note)];
                Box db = item_box(d), b = item_box(it);
                if (it.role == Role::Accidental && !n.grace) {  // smaller, raised, before the digit
                    EXPECT_LT(it.size, d.size) << name;
                    EXPECT_LT(it.y0, d.y0 - 3) << name;
                    EXPECT_LE(b.x1, db.x0) << name;
                }
                if (it.role == Role::OctaveDot) {
                    if (n.octave > 0) {
                        // Y grows downwards, so the dot's bottom edge being less than the digit's
                        // top edge means that it is above.
                        EXPECT_LT(b.y1, db.y0) << name << ": above the digit";
                    } else {
                        // A note without duration lines reads 0 from the map, and the maximum then
                        // falls back to the digit's own bottom edge.
                        EXPECT_GT(b.y0, std::max(db.y1, lowest[{it.measure, it.note}])) << name << ": under its lines";
                    }
                    EXPECT_NEAR(it.x0, (d.x0 + d.x1) / 2, 0.01) << name;
                }
                if (it.role == Role::AugDot && d.kind == Kind::Text) {  // after the digit, at its middle
                    EXPECT_GT(b.x0, db.x1 - 0.5) << name;
                    EXPECT_LT(it.y0, d.y0) << name;
                    // Keeps the dot's centre between the baseline and 0.745 of the digit's size
                    // above it; at size 16 that is 11.92.
                    EXPECT_GT(it.y0, d.y0 - 0.745 * d.size) << name;
                }
            }
        }
    }
}

TEST(SheetLayout, SpaceFollowsDuration) {
    // in one bar: a quarter, two eighths, four sixteenths
    Piece p = tbtest::melody("1 2_ 3_ 4__ 5__ 6__ 7__ 1 1 | 1 1 1 1 |", {4, 4});
    Layout l = layout_sheet(p);
    // The argument is the note's index in the first bar: 0 is the quarter, 1 and 2 are the eighths
    // and 3 to 6 the sixteenths. Each distance below runs from a note of one length to the note
    // after it.
    auto x = [&](int n) { return placed(l, 0, n)->x; };
    double q = x(1) - x(0), e = x(2) - x(1), s = x(4) - x(3);
    EXPECT_GT(q, e);
    EXPECT_GT(e, s);
    // Even the shortest notes keep more than a digit's width plus 1 between their centres.
    EXPECT_GT(s, text_width("5", 16) + 1);  // never touching
}

// Each case lists just the words it cares about; other header items are neither required nor
// refused.
TEST(SheetLayout, HeaderNamesKeyMetreTempoAndCredits) {
    struct Case {
        Piece p;
        std::vector<std::pair<Role, std::string>> want;
    };
    Case cases[] = {
        {tbtest::two_verses_chinese(),
         {{Role::Title, "茉莉花"}, {Role::Subtitle, "江苏民歌"}, {Role::Credit, "作词：佚名"},
          {Role::Credit, "何仿 整理"}, {Role::KeyMetre, "1=F  2/4"}, {Role::Tempo, "中速  ♩ = 72"}}},
        {tbtest::pickup_flat_b(),
         {{Role::Title, "Happy Birthday to You"}, {Role::Credit, "Words: Patty Hill"},
          {Role::Credit, "Music: Mildred J. Hill"}, {Role::KeyMetre, "1=♭B  3/4"}, {Role::Tempo, "♩ = 100"}}},
        {tbtest::compound_six_eight(), {{Role::KeyMetre, "1=C  6/8"}, {Role::Tempo, "Andante  ♩· = 60"}}},
        // a minor song: its tonic (the major's 6) beside 1=, in the title's script
        {minor(tbtest::two_verses_chinese(), 0), {{Role::KeyMetre, "1=C (a小调)  2/4"}}},
        {minor(tbtest::two_verses_chinese(), 4), {{Role::KeyMetre, "1=E (♯c小调)  2/4"}}},
        {minor(tbtest::pickup_flat_b(), -2), {{Role::KeyMetre, "1=♭B (G minor)  3/4"}}},
        {minor(tbtest::compound_six_eight(), 3), {{Role::KeyMetre, "1=A (F♯ minor)  6/8"}}},
        {minor(tbtest::compound_six_eight(), -6), {{Role::KeyMetre, "1=♭G (E♭ minor)  6/8"}}},
        {other(tbtest::two_verses_chinese(), "徵调式"), {{Role::KeyMetre, "1=F (徵调式)  2/4"}}},
        {other(tbtest::compound_six_eight(), "dorian"), {{Role::KeyMetre, "1=C (dorian)  6/8"}}},
        {dotted_eighth(tbtest::compound_six_eight()), {{Role::Tempo, "Andante  ♪·· = 60"}}},
    };
    for (auto& c : cases) {
        Layout l = layout_sheet(c.p);
        for (auto& [role, text] : c.want) {
            const Item* found = nullptr;
            // Joins the pieces in item order: the first is copied whole, later ones add their text
            // and move the right end. The left end stays that of the first piece, which is what
            // the margin check needs.
            Item key;  // the key and the tempo may be set in pieces (a smaller sign, a dot)
            for (auto& it : l.pages[0].items) {
                if (it.role == role && it.text == text) found = &it;
                if (it.role == role && (role == Role::KeyMetre || role == Role::Tempo)) {
                    if (key.text.empty()) key = it;
                    else key.text += it.text, key.x1 = it.x1;
                }
            }
            // The joined text is tried as well as the single items, so the test doesn't depend on
            // how many pieces a sign is set in.
            if ((role == Role::KeyMetre || role == Role::Tempo) && key.text == text) found = &key;
            ASSERT_TRUE(found) << text;
            // Title centred, credits flush with the right margin, key and tempo flush with the
            // left one.
            if (role == Role::Title) { EXPECT_NEAR((found->x0 + found->x1) / 2, kPageW / 2, 0.01); }
            if (role == Role::Credit) { EXPECT_NEAR(found->x1, kPageW - 56, 0.01); }
            if (role == Role::KeyMetre || role == Role::Tempo) { EXPECT_NEAR(found->x0, 56, 0.01); }
        }
    }
}

// A change of key on the way names its mode as the header does.
TEST(SheetLayout, AKeyChangeNamesItsMode) {
    Piece p = tbtest::seven_eight();
    // From measure 4 to the end, so that the key changes once and doesn't change back. One sharp
    // in the minor mode reads 1=G (E minor).
    for (size_t i = 4; i < p.measures.size(); ++i) p.measures[i].key = key_of(1, Mode::Minor);
    Layout l = layout_sheet(p);
    int found = 0;
    for (auto& pg : l.pages)
        for (auto& it : pg.items) found += it.role == Role::Words && it.measure == 4 && it.text == "1=G (E minor)";
    EXPECT_EQ(found, 1);
}

// A dotted metronome mark: each dot close after the note sign's head
// (its ink ends at 0.55 em of the sign's advance), low by the head, apart.
TEST(SheetLayout, MetronomeDotsStandByTheNoteSign) {
    Piece p = tbtest::compound_six_eight();
    p.measures[3].metronome = {kQuarter, 2, 50};  // a change on the way: ♩·· = 50
    Layout l = layout_sheet(p);
    const Page& page = l.pages[0];
    {
        // The header's mark has the role Tempo, a change on the way has Words. Both go through the
        // same checks, with one dot expected in the first and two in the second.
        for (Role role : {Role::Tempo, Role::Words}) {
            const Item* sign = nullptr;
            std::vector<const Item*> dots;
            for (auto& it : page.items) {
                if (it.role != role) continue;
                // The sign may be the end of a longer text, such as a tempo word before it, so its
                // last three bytes are compared: ♩ takes three bytes in UTF-8.
                if (it.kind == Kind::Text && it.text.size() >= 3 && it.text.compare(it.text.size() - 3, 3, "♩") == 0)
                    sign = &it;
                if (it.kind == Kind::Dot) dots.push_back(&it);
            }
            ASSERT_TRUE(sign) << int(role);
            ASSERT_EQ(dots.size(), role == Role::Tempo ? 1u : 2u);
            // For a dot, x0 is the centre and size the radius, so the gap runs from the end of the
            // sign's ink to the dot's left edge.
            double ink_r = sign->x1 - 0.45 * sign->size, gap = dots[0]->x0 - dots[0]->size - ink_r;
            EXPECT_GT(gap, 0.5) << int(role);
            EXPECT_LT(gap, 0.2 * sign->size) << int(role) << ": the dot stands off the sign";
            EXPECT_LT(dots[0]->y0, sign->y0);                     // above the baseline,
            EXPECT_GT(dots[0]->y0, sign->y0 - 0.25 * sign->size);  // by the note's head
            // Centres more than two radii plus 0.5 apart leave visible space between the dots.
            if (dots.size() == 2) { EXPECT_GT(dots[1]->x0 - dots[0]->x0, 2 * dots[0]->size + 0.5); }
        }
    }
}

TEST(SheetLayout, LongHeaderWordsStayOnThePageApart) {
    Piece p = tbtest::pickup_flat_b();
    p.header.title = "A Very Long Title of a Song That Goes On and On Past the Width of Any Page";
    p.header.subtitle = "with a subtitle that is also rather longer than a subtitle should be, by far";
    p.header.composer = "Johann Somebody Withaverylongname and his Orchestra of Many Players";
    p.header.tempo_text = "Allegro ma non troppo, un poco maestoso e con brio";
    Layout l = layout_sheet(p);
    const auto& items = l.pages[0].items;
    for (size_t i = 0; i < items.size(); ++i) {
        // Relies on the order of the Role enum: the header's roles must not come after Tempo. A
        // new header role placed later would go unchecked here.
        if (items[i].role > Role::Tempo) continue;  // the header's words only
        Box a = item_box(items[i]);
        // The margin of 56, less 0.1 for rounding.
        EXPECT_GE(a.x0, 55.9) << items[i].text;
        EXPECT_LE(a.x1, kPageW - 55.9) << items[i].text;
        for (size_t j = i + 1; j < items.size(); ++j) {
            // An item in a group is not compared with those after it, since the pieces of one sign
            // may touch.
            if (items[j].role > Role::Tempo || items[i].group >= 0) continue;
            Box b = item_box(items[j]);
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                << items[i].text << " / " << items[j].text;
        }
    }
}

TEST(SheetLayout, MarksOfStructureAreSet) {
    Piece p = tbtest::repeats_two_endings();
    Layout l = layout_sheet(p);
    std::multiset<std::string> texts;
    int repeat_dots = 0, thick = 0;
    bool circle = false;
    for (auto& pg : l.pages)
        for (auto& it : pg.items) {
            // Restricted to the roles of structure, so the "2" and "4" looked for below must come
            // from the time signature and can't be met by digits of the melody.
            if (it.kind == Kind::Text && (it.role == Role::Volta || it.role == Role::Jump || it.role == Role::Words ||
                                          it.role == Role::TimeSig))
                texts.insert(it.text);
            repeat_dots += it.role == Role::RepeatDot;
            // A width above 2 marks the thick stroke of a compound bar line; thin strokes are not
            // counted.
            thick += it.role == Role::BarLine && it.width > 2;
            circle = circle || it.kind == Kind::Circle;
        }
    for (const char* t : {"1.", "2.", "S", "Fine", "D.S.", "rit.", "2", "4"}) EXPECT_EQ(texts.count(t) > 0, true) << t;
    EXPECT_EQ(repeat_dots, 4);  // |: and :|
    EXPECT_EQ(thick, 3);        // the repeats' and the final bar's
    EXPECT_FALSE(circle);       // no coda in this piece
    int fermata = 0, breath = 0, grace = 0;
    for (auto& it : l.pages[0].items)
        fermata += it.role == Role::Fermata, breath += it.role == Role::Breath, grace += it.role == Role::Grace;
    EXPECT_EQ(fermata, 2);  // arc and dot
    EXPECT_EQ(breath, 1);
    EXPECT_EQ(grace, 3);  // one, and two at the end of a measure before the next one's first note
}

// A printed song ends on the final bar line, also where its source closes
// on a plain one (a .MUS has no other).
TEST(SheetLayout, EverySongEndsOnTheFinalBarLine) {
    for (auto& [name, p] : pieces()) {
        Layout l = layout_sheet(p);
        // Picks the lowest bar line on the last page and, among those within 1 of the same height,
        // the rightmost. That is the thick stroke when the piece closes on a final bar.
        const Item* last = nullptr;
        for (auto& it : l.pages.back().items)
            if (it.role == Role::BarLine &&
                (!last || it.y0 > last->y0 + 1 || (std::fabs(it.y0 - last->y0) <= 1 && it.x0 > last->x0)))
                last = &it;  // the last row's rightmost line
        ASSERT_NE(last, nullptr) << name;
        EXPECT_GT(last->width, 2) << name << ": the last bar line is not the final one";
    }
}

TEST(SheetLayout, LongMelodiesBreakIntoPagesWithNumbers) {
    std::string m;
    for (int i = 0; i < 400; ++i) m += "1 2_ 3_ 5 6__ 5__ 3_ | ";
    Piece p = tbtest::melody(m, {3, 4});
    Layout l = layout_sheet(p);
    // Makes sure that the tune really runs over many pages, as the checks below would prove little
    // on one.
    ASSERT_GT(l.pages.size(), 5u);
    for (size_t i = 0; i < l.pages.size(); ++i) {
        int numbers = 0;
        for (auto& it : l.pages[i].items) {
            if (it.role == Role::PageNumber) {
                ++numbers;
                // Page number and total, counted from 1: the third of eight pages reads "3 / 8".
                // The total can be known only after all rows have been set.
                EXPECT_EQ(it.text, std::to_string(i + 1) + " / " + std::to_string(l.pages.size()));
            } else {
                Box b = item_box(it);
                // Everything but the page number keeps 40 clear at the top and bottom of the page.
                EXPECT_GT(b.y0, 40);
                EXPECT_LT(b.y1, kPageH - 40);
            }
        }
        EXPECT_EQ(numbers, 1);
    }
}

TEST(SheetLayout, SvgTextHoldsEveryItem) {
    Layout l = layout_sheet(tbtest::pickup_flat_b());
    std::string svg = svg_of_pages(l, 0);
    size_t texts = 0, want = 0;
    for (auto& it : l.pages[0].items) want += it.kind == Kind::Text;
    // Each search starts one character after the last hit, so every opening text tag is counted
    // once.
    for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) ++texts;
    EXPECT_EQ(texts, want);
    // The syllable must be a text element of its own, without its hyphen, or it couldn't be
    // centred under its note.
    EXPECT_NE(svg.find(">Hap</text>"), std::string::npos);
    // The size of an A4 page in points, so SVG units match the layout's coordinates one to one.
    EXPECT_NE(svg.find("viewBox=\"0 0 595.28 841.89\""), std::string::npos);
}

}  // namespace
