/*
 * Sets a numbered-notation (jianpu) score as positioned text, lines, dots and arcs on pages, and
 * writes those pages out as SVG. Builder does one song: it cuts notes into columns, shares the
 * columns out to rows, gives each an x, and then fills every row with items measured from a
 * baseline at y 0. The emit steps run in a fixed order because they share Col::ceil, the highest
 * ink so far over a column, which later marks read to stay clear of earlier ones. set_song drives
 * these steps and stacks the finished rows on pages below the header. layout_sheet numbers the
 * pages of one song, and layout_book puts contents pages before many. svg_of_pages needs only the
 * finished Layout.
 */
#include "convert/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "convert/sheet_metrics.h"

namespace tbscore::sheet {

namespace {

// The page.
constexpr double kMarginX = 56, kTop = 48, kBottom = 48;
// The room a row has between the margins: break_rows fills rows up to it, place_rows stretches
// them to it, and the header shrinks wide text to it.
constexpr double kWidth = kPageW - 2 * kMarginX;
constexpr double kRowGap = 8;
// Builder counts its groups up from 0, so the header's ids start far above them and the two cannot
// be mixed up within a song.
constexpr int kHeaderGroup = 1 << 30;  // the key's pieces in the header

// The notes, relative to a row's baseline (y down).
constexpr double kDigit = 16;                  // digit size
// This gives -11.92. item_box uses the same 0.745 for digits, so change both together.
constexpr double kDigitTop = -0.745 * kDigit;  // the digits' ink top
constexpr double kAccSize = 10, kAccBase = -6.4;
constexpr double kGraceSize = 9, kGraceBase = -7.5;
// The lines of a thirty-second note stand at 3.0, 5.6 and 8.2 below the baseline.
constexpr double kLineY = 3.0, kLineStep = 2.6, kLineW = 0.9;  // duration lines
constexpr double kGraceLineY = kGraceBase + 1.8, kGraceLineStep = 1.8, kGraceLineW = 0.6;
constexpr double kDotR = 1.3, kDotStep = 3.4, kGraceDotR = 0.9;
constexpr double kBarTop = -13.0, kBarBottom = 5.0, kThin = 0.8, kThick = 2.4;
constexpr double kArcW = 0.9;
constexpr double kQuarterW = 24;  // a quarter's natural width
constexpr double kLyricSize = 12, kLyricTop = 28, kVerseStep = 17;
// The hyphen's width as a fixed share of the lyric size, so that build_cols can keep room for one
// without measuring it.
constexpr double kHyphenW = 0.346 * kLyricSize;
constexpr double kMarkSize = 10;  // words, jumps, volta numbers, tuplet numbers

// Digits are given the width of a 5, so a column's room does not depend on which degree it shows.
double digit_w(double size = kDigit) { return text_width("5", size); }

// One slot of a row: a digit with its signs, or a further beat of a long note. Ids index
// Builder::cols and rise in score order. ceil_over, raise and the melisma search in emit_lyrics
// walk id ranges and depend on that order.
struct Col {
    int m = 0, n = 0;       // the note it shows
    bool dash = false;      // a further beat of a long note
    bool digit = true;      // the note's own digit (not a dash or a repeated rest)
    Ratio t, dur;           // where it starts in its measure, and how long it stands for
    int lines = 0, dots = 0;
    double dw = 0;          // the width its duration asks for
    double half = 0;        // half the digit (or dash)
    // The room needed either side of x, lyrics included, and the natural width, which place_rows
    // multiplies by the row's factor.
    double left = 0, right = 0, w = 0;
    double ink_l = 0, ink_r = 0;  // the note's own signs either side of x (no lyrics)
    std::vector<std::pair<int, int>> graces;  // grace notes before it (measure, note)
    // Set when placed:
    int row = 0;
    // x is the middle of the digit or dash. ceil is the top of the ink above the column, and as y
    // runs down, a smaller value is higher.
    double x = 0, ceil = 0;
};

// One measure's place in the rows. Its natural width is lead, the widths of its cols, and tail.
// break_rows compares that with the page to decide whether the measure may be split.
struct MLay {
    std::vector<int> cols;  // global col ids
    // lead is the room before the first note for a bar line, repeat sign or metre, and tail is the
    // room after the last note for the closing bar line.
    double lead = 0, tail = 0, natural = 0;
    double x0 = 0, x1 = 0;  // placed: x0 on its first row, x1 on its last
    int row = 0, row_end = 0;  // a measure wider than the page goes on over rows
    bool time_change = false, repeat_start = false;
};

// Swaps a leading ASCII b or # for the music sign, so bE becomes ♭E. The header later cuts the
// sign off as three bytes, so it must stay at the front.
std::string key_text(int fifths) {
    std::string k = key_letter(fifths);
    if (!k.empty() && k[0] == 'b') return "\u266D" + k.substr(1);
    if (!k.empty() && k[0] == '#') return "\u266F" + k.substr(1);
    return k;
}

// Without a positive speed of its own the mark falls back to the caller's number, and with neither
// it is empty, which callers take as nothing to print.
std::string metronome_text(const Metronome& m, int fallback) {
    if (m.per_minute <= 0) return fallback > 0 ? "\u2669 = " + std::to_string(fallback) : "";
    std::string unit = m.base == kEighth ? "\u266A" : "\u2669";
    int per = m.per_minute;
    // A plain half note at 60 is printed as a quarter at 120, and a plain whole note at 60 as a
    // quarter at 240.
    if (m.base == kHalf) per *= 2;  // the font has no half-note sign: counted in quarters
    if (m.base == kWhole) per *= 4;
    // Sixteenths are counted in eighths, with the odd one rounded up: 121 becomes 61.
    if (m.base == k16th) unit = "\u266A", per = (per + 1) / 2;
    for (int i = 0; i < m.dots && (m.base == kQuarter || m.base == kEighth); ++i) unit += "\u00B7";
    return unit + " = " + std::to_string(per);
}

// The key's mode beside 1=: a minor song's tonic (the major's 6) named in
// parentheses, lower case before 小调 as Chinese songbooks write it, else
// "A minor"; another mode by its name. A major key has nothing.
std::string mode_text(const Key& k, bool chinese) {
    if (k.mode == Mode::Other) return k.mode_name.empty() ? "" : " (" + k.mode_name + ")";
    if (k.mode != Mode::Minor) return "";
    // One fifth more for counting from F rather than C, and three more from the major's tonic to
    // the minor's. With no signs f is 4, which picks A. With three sharps it is 7, which wraps
    // round to F with a sharp.
    int f = std::clamp(k.fifths, -7, 7) + 3 + 1;  // the tonic's place in the circle from F
    // Each full turn of seven letters adds a sign. Integer division truncates toward zero, so
    // negative places need their own form to round down: five flats give f = -1, sign -1 and the
    // letter B, so B♭ minor.
    int sign = f >= 0 ? f / 7 : -((6 - f) / 7);
    // The second + 7 keeps the index in 0 to 6, since % gives a negative result for a negative f.
    char letter = "FCGDAEB"[((f % 7) + 7) % 7];
    std::string acc = sign < 0 ? "\u266D" : sign == 1 ? "\u266F" : sign > 1 ? "\u266F\u266F" : "";
    if (chinese) return " (" + acc + char(letter - 'A' + 'a') + "小调)";
    return " (" + std::string(1, letter) + acc + " minor)";
}

// A text item at x, aligned by its left end (align < 0), its middle (0) or
// its right end (> 0), its baseline at y.
Item text_item(Role r, const std::string& s, double x, double y, double size, int align, bool bold = false) {
    Item it;
    it.kind = Kind::Text, it.role = r, it.text = s, it.size = size, it.bold = bold;
    double w = text_width(s, size, bold);
    it.x0 = align < 0 ? x : align == 0 ? x - w / 2 : x - w;
    it.x1 = it.x0 + w;
    it.y0 = it.y1 = y;
    return it;
}

// A metronome mark's text set in pieces: each augmentation dot after a
// note sign is a dot close by the sign's head (the font's middle dot stands
// half an em off, past the sign's whole advance).
std::vector<Item> tempo_items(Role role, const std::string& s, double x, double y, double size) {
    std::vector<Item> out;
    constexpr double kSignInkR = 0.55;  // the ink of \u2669 and \u266A ends here in their em
    const std::string dot = "\u00B7";
    size_t from = 0;
    // Sets a piece at the running x and moves x past it. An empty piece adds nothing, which
    // happens when two dots stand side by side.
    auto put = [&](const std::string& t) {
        if (t.empty()) return;
        Item it;
        it.kind = Kind::Text, it.role = role, it.text = t, it.size = size;
        it.x0 = x, it.x1 = x + text_width(t, size), it.y0 = it.y1 = y;
        x = it.x1;
        out.push_back(it);
    };
    for (size_t at = s.find(dot); at != std::string::npos; at = s.find(dot, at + dot.size())) {
        // The signs take three bytes in UTF-8, so at least three must stand before the dot. The
        // last case is a second dot directly after one already drawn, where nothing has been left
        // unflushed between them.
        bool after_sign = at >= 3 && (s.compare(at - 3, 3, "\u2669") == 0 || s.compare(at - 3, 3, "\u266A") == 0 ||
                                      (!out.empty() && out.back().kind == Kind::Dot && at == from));
        // Since from is not moved, a middle dot elsewhere in the words stays part of the running
        // text.
        if (!after_sign) continue;
        put(s.substr(from, at - from));
        double r = 0.07 * size;
        // A first dot is measured back from the end of the sign's advance: at size 10 it is
        // centred 2.6 before x. A further dot stands 0.2 em after the one before. out cannot be
        // empty here, because either a sign was just set or the last item is a dot.
        double cx = out.back().kind == Kind::Dot ? out.back().x0 + 0.2 * size : x - (1 - kSignInkR) * size + 0.12 * size + r;
        Item d;
        d.kind = Kind::Dot, d.role = role, d.x0 = d.x1 = cx, d.y0 = d.y1 = y - 0.12 * size, d.size = r;
        d.text = dot;
        out.push_back(d);
        // Text after the dot goes on from the dot's edge, not from the sign's full advance, so the
        // equals sign moves in with it.
        x = cx + r + 0.05 * size;
        from = at + dot.size();
    }
    put(s.substr(from));
    return out;
}

const char* accidental_glyph(Accidental a) {
    switch (a) {
    case Accidental::Sharp: return "\u266F";
    case Accidental::Flat: return "\u266D";
    case Accidental::Natural: return "\u266E";
    case Accidental::DoubleSharp: return "\u266F\u266F";
    case Accidental::DoubleFlat: return "\u266D\u266D";
    default: return "";
    }
}
// The ink of the music signs within their em (measured from the font).
constexpr double kAccInkL = 0.233, kAccInkR = 0.765, kAccInkTop = -0.813, kAccInkBottom = 0.05;

// The ink, not the advance: 5.32 for a single sign. A double one is two glyphs side by side, so it
// adds one whole em and comes to 15.32.
double acc_ink_width(Accidental a) {
    if (a == Accidental::None) return 0;
    bool twice = a == Accidental::DoubleSharp || a == Accidental::DoubleFlat;
    return kAccSize * ((twice ? 1.0 : 0.0) + kAccInkR - kAccInkL);
}

// Holds one song's layout in progress. The steps must run as set_song calls them: build_cols,
// break_rows, place_rows, emit_notes, then the rest. Each one indexes what the step before has
// filled.
struct Builder {
    // Only a reference is kept, so the piece must outlive the Builder. Pointers to its syllables
    // are also held while lyrics are set.
    const Piece& p;
    Options opt;
    std::vector<Col> cols;
    std::vector<MLay> ms;
    // Where each note's digit is: col id, or -1 for grace notes (graces hold their x).
    std::vector<std::vector<int>> col_of;
    // Filled by emit_notes, so curves that start or end on a grace note must be drawn after it.
    std::vector<std::vector<double>> grace_x;
    // This stays -1 for a grace note with no later note in the piece to stand before. Such a note
    // is not drawn and is left out of the layout's notes.
    std::vector<std::vector<int>> grace_owner;  // the col a grace note stands before
    std::vector<std::vector<Item>> rows;          // items of each row, baseline 0
    std::vector<std::pair<int, int>> row_span;    // measures of each row
    // the cols of each row (ids, first..last; -1 for none): a row of a wide
    // measure holds a part of its cols
    std::vector<std::pair<int, int>> row_cols;
    // The next free group id. Items that make up one sign, such as the strokes of a bar line, take
    // the same id.
    int group = 0;

    explicit Builder(const Piece& piece, const Options& o) : p(piece), opt(o) {}

    // The reference returned holds only until the next add to the same row, since the vector may
    // then move its items.
    Item& add(int row, Item it) {
        rows[size_t(row)].push_back(std::move(it));
        return rows[size_t(row)].back();
    }
    // Only builds the item. The caller fills in measure and note and then passes it to add.
    Item text(Role r, const std::string& s, double x, double y, double size, int align, bool bold = false) {
        return text_item(r, s, x, y, size, align, bold);
    }
    static Item line(Role r, double x0, double y0, double x1, double y1, double w) {
        Item it;
        it.kind = Kind::Line, it.role = r, it.x0 = x0, it.y0 = y0, it.x1 = x1, it.y1 = y1, it.width = w;
        return it;
    }
    static Item dot(Role r, double x, double y, double rad) {
        Item it;
        it.kind = Kind::Dot, it.role = r, it.x0 = it.x1 = x, it.y0 = it.y1 = y, it.size = rad;
        return it;
    }
    // Both ends lie at y0 and y1, and h is how far the curve rises above them.
    static Item arc(Role r, double x0, double y0, double x1, double y1, double h) {
        Item it;
        it.kind = Kind::Arc, it.role = r, it.x0 = x0, it.y0 = y0, it.x1 = x1, it.y1 = y1, it.h = h, it.width = kArcW;
        return it;
    }

    // The beats of a measure as boundaries from its start.
    std::vector<Ratio> beat_bounds(const Measure& m) const {
        std::vector<Ratio> b{Ratio(0)};
        for (Ratio g : beat_groups(m.time)) b.push_back(b.back() + g);
        Ratio filled = measure_filled(p, m);
        Ratio shift(0);
        // A pickup counts from the end of a full bar. With one quarter in 4/4 the shift is 3/4, so
        // quarter bounds run from -3/4 to 1/4 and the note at 0 falls in the last beat.
        if (m.pickup && measure_length(m.time) > filled) shift = measure_length(m.time) - filled;
        // quarters past the metre (and for a free measure)
        while (b.back() < filled + shift) b.push_back(b.back() + Ratio(1, 4));
        for (auto& v : b) v -= shift;  // a pickup's beats are those of the end of a full measure
        return b;
    }
    // The beat whose start is at or before t. With bounds 0, 1/4 and 1/2, a note at 1/8 is in beat
    // 0 and one at exactly 1/4 is in beat 1. A time before the first bound counts as beat 0.
    static int beat_of(const std::vector<Ratio>& b, Ratio t) {
        auto it = std::upper_bound(b.begin(), b.end(), t);  // the first bound past t
        return it == b.begin() ? 0 : int(it - b.begin()) - 1;
    }

    // Works in three passes: notes to columns, columns to widths, then measures to natural widths.
    // A column's width depends on its grace notes, which are known only once the note after them
    // has been reached, so the passes cannot be merged.
    void build_cols() {
        col_of.resize(p.measures.size());
        grace_x.resize(p.measures.size());
        grace_owner.resize(p.measures.size());
        ms.resize(p.measures.size());
        // Declared outside the measure loop on purpose: grace notes at the end of a bar wait here
        // and go to the first full note of a later one.
        std::vector<std::pair<int, int>> pending_graces;  // (measure, note) before the next note
        for (size_t mi = 0; mi < p.measures.size(); ++mi) {
            const Measure& m = p.measures[mi];
            col_of[mi].assign(m.notes.size(), -1);
            grace_x[mi].assign(m.notes.size(), 0);
            grace_owner[mi].assign(m.notes.size(), -1);
            MLay& ml = ms[mi];
            Ratio t(0);
            for (size_t ni = 0; ni < m.notes.size(); ++ni) {
                const Note& n = m.notes[ni];
                if (n.grace) {
                    pending_graces.push_back({int(mi), int(ni)});
                    continue;
                }
                Ratio len = note_length(p, n);
                // Adds a column starting at t and moves t on by its length, so columns must be
                // added in time order. The id it returns is the index in cols.
                auto add_col = [&](Ratio dur, bool dash, bool digit, int lines, int dots) {
                    Col c;
                    c.m = int(mi), c.n = int(ni), c.dash = dash, c.digit = digit, c.t = t, c.dur = dur;
                    c.lines = lines, c.dots = dots;
                    cols.push_back(c);
                    ml.cols.push_back(int(cols.size()) - 1);
                    t += dur;
                    return int(cols.size()) - 1;
                };
                int first;
                // A plain note of a half or longer is cut into quarter beats. A whole note gives
                // its digit and three dashes, a dotted half its digit and two. Notes in tuplets
                // keep one column, as their beats do not fall on quarters.
                if (n.tuplets.empty() && n.base <= kHalf && len >= Ratio(1, 2)) {
                    Ratio q(1, 4);
                    // The division drops the remainder: a double-dotted half is 7/8, which is 3
                    // 1/2 quarters, so whole_q is 3 and 1/8 is left over.
                    int64_t whole_q = (len / q).num / (len / q).den;
                    Ratio rest_len = len - q * Ratio(whole_q);
                    first = add_col(q, false, true, 0, 0);
                    // A rest has no dash: each further beat repeats its 0. Such a column is
                    // neither dash nor digit, which keeps signs, grace notes, lyrics and duration
                    // lines off it.
                    for (int64_t k = 1; k < whole_q; ++k) add_col(q, !n.rest(), false, 0, 0);
                    if (rest_len > Ratio(0)) {  // a double-dotted half: a dot after the last beat
                        cols.back().dots = 1;
                        cols.back().dur += rest_len;
                        // The start time must take in the leftover too, or the following notes
                        // would be put in the wrong beat.
                        t += rest_len;
                    }
                } else {
                    // One duration line for each halving below a quarter: an eighth has one, a
                    // sixteenth two. Longer notes in tuplets would come out negative, so the count
                    // stops at 0.
                    first = add_col(len, false, true, std::max(0, n.base - kQuarter), std::clamp(n.dots, 0, 3));
                }
                col_of[mi][ni] = first;
                for (auto [gm, gn] : pending_graces) {  // (a grace note at a measure's end: before the next note)
                    cols[size_t(first)].graces.push_back({gm, gn});
                    grace_owner[size_t(gm)][size_t(gn)] = first;
                }
                pending_graces.clear();
            }
            // The first measure's metre stands in the header, so it is not a change. A metre equal
            // to the one before is shown again only after a free measure.
            ml.time_change = mi > 0 && m.time_shown && !m.time.free &&
                             !(m.time == p.measures[mi - 1].time && !p.measures[mi - 1].time.free);
            ml.repeat_start = m.left == BarStyle::RepeatStart || m.left == BarStyle::RepeatBoth;
        }
        // Widths.
        const double dwid = digit_w();
        for (Col& c : cols) {
            const Note& n = p.measures[size_t(c.m)].notes[size_t(c.n)];
            // The length in quarters: an eighth gives 0.5.
            double q = double(c.dur.num) / double(c.dur.den) * 4;
            // From a quarter up, width grows in step with length. Below that it shrinks more
            // slowly, so that short notes stay readable: an eighth gets about 16.4 and not 12, a
            // sixteenth about 11.2 and not 6.
            c.dw = q >= 1 ? kQuarterW * q : kQuarterW * std::pow(q, 0.55);
            c.half = c.dash ? 4.5 : dwid / 2;
            double l = c.half, r = c.half;
            if (c.digit) {
                if (n.accidental != Accidental::None) l += acc_ink_width(n.accidental) + 0.8;
                for (auto [gm, g] : c.graces) {
                    const Note& gn = p.measures[size_t(gm)].notes[size_t(g)];
                    // The same steps that emit_notes takes when it walks left from the digit. If
                    // the spacing of grace notes changes there, it must change here, or they will
                    // run into the note before.
                    l += digit_w(kGraceSize) + 0.6 + acc_ink_width(gn.accidental) * 0.8;
                }
                if (!c.graces.empty()) l += 1.0;
            }
            // 3.2 is the step between augmentation dots in emit_notes.
            r += c.dots * 3.2;
            // A syllable is centred under its digit, so half its width is needed on each side. The
            // widest verse decides, and a syllable that goes on keeps room for a hyphen after it.
            double lyr_l = 0, lyr_r = 0;
            if (c.digit)
                for (auto& s : n.lyrics) {
                    if (s.text.empty()) continue;
                    double sw = text_width(s.text, kLyricSize);
                    lyr_l = std::max(lyr_l, sw / 2 + 1.0);
                    double after = (s.kind == Syllable::Begin || s.kind == Syllable::Middle) ? kHyphenW + 3 : 3;
                    lyr_r = std::max(lyr_r, sw / 2 + after);
                }
            // Taken before the lyrics are counted in, because place_rows centres bar lines between
            // the notes' own ink and not between their words.
            c.ink_l = l, c.ink_r = r;
            c.left = std::max(l, lyr_l);
            c.right = std::max(r, lyr_r);
            // A quarter with a syllable 30 wide needs 16 on the left and 18 on the right, so with
            // the gap of 2.5 it gets 36.5 and not the 24 of its duration.
            c.w = std::max(c.dw, c.left + c.right + 2.5);
        }
        for (size_t mi = 0; mi < ms.size(); ++mi) {
            MLay& ml = ms[mi];
            const Measure& m = p.measures[mi];
            // 5 clears the bar line before, 15 holds a new metre and 9 a repeat start. emit_bars
            // places the metre with the same 9.
            ml.lead = 5 + (ml.time_change ? 15 : 0) + (ml.repeat_start ? 9 : 0);
            ml.tail = 4;
            if (m.right == BarStyle::Double || m.right == BarStyle::Final) ml.tail += 4;
            // A closing repeat reaches 9.9 left of the bar's end with its dots, so the tail of 14
            // leaves about 4 to the last note.
            if (m.right == BarStyle::RepeatEnd || m.right == BarStyle::RepeatBoth) ml.tail += 10;
            double sum = 0;
            for (int c : ml.cols) sum += cols[size_t(c)].w;
            if (ml.cols.empty()) sum = kQuarterW;  // an empty measure still takes a beat's room
            ml.natural = ml.lead + ml.tail + sum;
        }
    }

    // Rows broken at bar lines: the least sum of squared slack, so that the
    // rows are evenly full and no short bar is left alone at the end. A
    // measure wider than the page (a long free measure, a cadenza) goes on
    // over rows as a paragraph does: broken between its notes, at a beat
    // where it can, not inside a tuplet nor before a long note's dash.
    void break_rows() {
        // The smallest piece that a row break may not cut.
        struct Atom {
            int m, c0, c1;    // a measure, or one col of a wide one (ids; -1: none)
            double w, pen;    // its width; what a break before it costs
        };
        std::vector<Atom> atoms;
        for (size_t mi = 0; mi < ms.size(); ++mi) {
            const MLay& ml = ms[mi];
            const auto& ids = ml.cols;
            // A measure that fits stays whole, and so does one with no place inside it to break.
            // Breaking before it costs nothing extra.
            if (ml.natural <= kWidth || ids.size() < 2) {
                atoms.push_back({int(mi), ids.empty() ? -1 : ids.front(), ids.empty() ? -1 : ids.back(), ml.natural, 0});
                continue;
            }
            // Column starts are exact fractions, so the test below for a start on a beat can ask
            // for equality.
            auto bounds = beat_bounds(p.measures[mi]);
            for (size_t k = 0; k < ids.size(); ++k) {
                const Col& c = cols[size_t(ids[k])];
                // The lead goes with the measure's first column and the tail with its last,
                // matching what place_rows counts on each row.
                double w = c.w + (k == 0 ? ml.lead : 0) + (k + 1 == ids.size() ? ml.tail : 0);
                double pen = 0;
                if (k > 0) {
                    const Col& b = cols[size_t(ids[k - 1])];
                    const Note& nc = p.measures[mi].notes[size_t(c.n)];
                    const Note& nb = p.measures[mi].notes[size_t(b.n)];
                    // The costs add up: a break on a beat costs 50, one off the beat 450, and one
                    // before a dash that falls on a beat 350.
                    pen = 50;  // a bar line is the better place
                    if (!std::binary_search(bounds.begin(), bounds.end(), c.t)) pen += 400;
                    if (!c.digit) pen += 300;  // a long note's dash starting a row
                    if (!nc.tuplets.empty() && !nb.tuplets.empty() && nc.tuplets[0] == nb.tuplets[0] && c.n != b.n)
                        pen += 200;  // inside a tuplet
                }
                atoms.push_back({int(mi), ids[k], ids[k], w, pen});
            }
        }
        size_t n = atoms.size();
        std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
        std::vector<size_t> from(n + 1, 0);
        best[0] = 0;
        for (size_t j = 1; j <= n; ++j) {
            double sum = 0;
            // Tries each atom i as the first of the row that ends at j - 1. Testing before the
            // decrement lets the unsigned i reach 0 without wrapping.
            for (size_t i = j; i-- > 0;) {
                sum += atoms[i].w;
                double cost;
                if (sum > kWidth) {
                    // Adding earlier atoms only makes the row wider, so the search can stop here.
                    if (i + 1 != j) break;
                    // A high cost rather than a refusal keeps every best[j] finite, so there is
                    // always a way through.
                    cost = 1e6;  // a bar (or a note) wider than the page: alone, squeezed
                } else {
                    double slack = (kWidth - sum) / kWidth;
                    // Squaring favours even rows: two rows each a quarter empty cost 72.5 apiece,
                    // 145 together, while a full row and a half-empty one cost 10 and 260. The 10
                    // for each row counts against using more rows than needed.
                    cost = slack * slack * 1000 + 10;
                }
                // The penalty belongs to the break before atom i, and there is none before the
                // first atom.
                cost += i > 0 ? atoms[i].pen : 0;
                if (best[i] + cost < best[j]) best[j] = best[i] + cost, from[j] = i;
            }
        }
        std::vector<std::pair<size_t, size_t>> spans;
        // Follows the breaks back from the end, so the spans come out last row first and are
        // turned round after.
        for (size_t j = n; j > 0; j = from[j]) spans.push_back({from[j], j - 1});
        std::reverse(spans.begin(), spans.end());
        row_span.clear();
        row_cols.clear();
        for (auto [a, b] : spans) {
            // A wide measure appears in the span of each row it touches, so code that loops over a
            // span must check which of its columns stand on the row.
            row_span.push_back({atoms[a].m, atoms[b].m});
            // Empty measures have no columns, so a row made up only of them keeps -1 for both.
            int first = -1, last = -1;
            for (size_t k = a; k <= b; ++k)
                if (atoms[k].c0 >= 0) {
                    if (first < 0) first = atoms[k].c0;
                    last = atoms[k].c1;
                }
            row_cols.push_back({first, last});
        }
        // Every add indexes rows, so the rows must be made here before any item is emitted.
        rows.assign(row_span.size(), {});
    }

    // Gives each row its positions. Leads, tails and empty measures keep their size, and only the
    // note columns are stretched or squeezed to fill what is left.
    void place_rows() {
        for (size_t r = 0; r < row_span.size(); ++r) {
            auto [a, b] = row_span[r];
            int c0 = row_cols[r].first, c1 = row_cols[r].second;
            // a wide measure's part: its lead on its first row, its tail on its last
            auto in_row = [&](int c) { return c0 >= 0 && c >= c0 && c <= c1; };
            // An empty measure is never split, so it both begins and ends on its one row.
            auto begins = [&](const MLay& ml) { return ml.cols.empty() || in_row(ml.cols.front()); };
            auto ends = [&](const MLay& ml) { return ml.cols.empty() || in_row(ml.cols.back()); };
            double fixed = 0, flex = 0;
            for (int mi = a; mi <= b; ++mi) {
                MLay& ml = ms[size_t(mi)];
                // This changes lead for good, so place_rows must run only once after build_cols. A
                // measure with a repeat start keeps the room, because its sign is drawn at the
                // row's start.
                if (mi == a && !ml.repeat_start && begins(ml)) ml.lead -= 5;  // no bar line at a row's start
                fixed += (begins(ml) ? ml.lead : 0) + (ends(ml) ? ml.tail : 0);
                if (ml.cols.empty()) fixed += kQuarterW;
                for (int c : ml.cols)
                    if (in_row(c)) flex += cols[size_t(c)].w;
            }
            // With 400 left after the fixed parts and columns that ask for 250, each column gets
            // 1.6 times its width. A row too wide for the page gets a factor below 1.
            double factor = flex > 0 ? (kWidth - fixed) / flex : 1;
            bool last = size_t(r) + 1 == row_span.size();
            // A short last row is left ragged instead of being pulled out to the margin with wide
            // gaps.
            if (last && row_span.size() > 1) factor = std::min(factor, 2.0);
            if (last && row_span.size() == 1) factor = std::min(factor, 2.5);
            double x = kMarginX;
            for (int mi = a; mi <= b; ++mi) {
                MLay& ml = ms[size_t(mi)];
                if (begins(ml)) {
                    ml.row = int(r);
                    ml.x0 = x;
                    x += ml.lead;
                }
                // Set again on each row the measure reaches, so it ends up as the last one.
                ml.row_end = int(r);
                if (ml.cols.empty()) x += kQuarterW;
                for (int ci : ml.cols) {
                    if (!in_row(ci)) continue;
                    Col& c = cols[size_t(ci)];
                    c.row = int(r);
                    // the note in the middle of its room, so that the gaps
                    // around a bar line are those between notes
                    double w = c.w * factor;
                    // The middle of the room, moved as far as needed to keep left and right inside
                    // it: with w 40, left 10 and right 24 the middle 20 becomes 16. In a squeezed
                    // row left may exceed w - right, so min and max put the limits in the order
                    // std::clamp requires.
                    c.x = x + std::clamp(w / 2, std::min(c.left, w - c.right), std::max(c.left, w - c.right));
                    x += w;
                }
                if (ends(ml)) x += ml.tail;
                ml.x1 = x;
            }
            // A bar line between two measures stands midway between the
            // notes either side of it, as the gaps between notes do.
            for (int mi = a; mi < b; ++mi) {
                MLay& ml = ms[size_t(mi)];
                MLay& next = ms[size_t(mi + 1)];
                BarStyle st = p.measures[size_t(mi)].right;
                // A new metre or a repeat start needs its room after the line, and an empty
                // measure has no note to measure from, so these lines stay where the widths put
                // them.
                if (ml.cols.empty() || next.cols.empty() || next.time_change || next.repeat_start) continue;
                if (st != BarStyle::Single && st != BarStyle::Dashed && st != BarStyle::Double) continue;
                const Col& l = cols[size_t(ml.cols.back())];
                const Col& f = cols[size_t(next.cols.front())];
                // The middle of the gap between the inks. barline draws a double bar's first
                // stroke 3.2 to the left of x, so half of that is added to centre the pair.
                double mid = (l.x + l.ink_r + f.x - f.ink_l) / 2 + (st == BarStyle::Double ? 1.6 : 0);
                // Both measures take the same x, so whatever is placed from either edge agrees
                // with the line drawn.
                ml.x1 = next.x0 = mid;
            }
        }
    }

    // The notes themselves: digits, signs, dots, dashes, grace notes.
    void emit_notes() {
        const double gw = digit_w(kGraceSize);
        for (size_t ci = 0; ci < cols.size(); ++ci) {
            Col& c = cols[ci];
            const Note& n = p.measures[size_t(c.m)].notes[size_t(c.n)];
            c.ceil = kDigitTop;
            if (c.dash) {
                Item d = line(Role::Dash, c.x - c.half, -4.6, c.x + c.half, -4.6, 1.2);
                d.measure = c.m, d.note = c.n;
                add(c.row, d);
                // A dash is lower than a digit, so a curve over nothing but dashes may lie closer.
                c.ceil = -6;
                if (c.dots) {
                    Item a = dot(Role::AugDot, c.x + c.half + 2.6, -4.6, kDotR);
                    a.measure = c.m, a.note = c.n;
                    add(c.row, a);
                }
                continue;
            }
            // The clamp keeps the degree to a single character. A rest is shown as 0.
            Item d = text(Role::Digit, std::string(1, char('0' + (n.rest() ? 0 : std::clamp(n.degree, 0, 9)))), c.x,
                          0, kDigit, 0);
            d.measure = c.m, d.note = c.n;
            // in reading order: grace notes, the sign, the digit (added below)
            std::vector<Item> before;
            // The left edge of what is set so far. The accidental moves it left, and the grace
            // notes start from it.
            double digit_l = d.x0;
            if (c.digit && !n.rest() && n.accidental != Accidental::None) {
                std::string g = accidental_glyph(n.accidental);
                double ink_w = acc_ink_width(n.accidental);
                double ink_r = digit_l - 0.6;
                Item a = text(Role::Accidental, g, 0, kAccBase, kAccSize, -1);
                // The sign is first set at 0 to learn its width, then shifted so that its ink, and
                // not its em, ends 0.6 before the digit.
                double shift = ink_r - (a.x1 - (1 - kAccInkR) * kAccSize);
                a.x0 += shift, a.x1 += shift;
                a.measure = c.m, a.note = c.n;
                before.push_back(a);
                digit_l = ink_r - ink_w;
            }
            std::vector<Item> after;
            for (int k = 0; k < c.dots; ++k) {
                // The dots follow the digit's measured end, 3.2 apart.
                Item a = dot(Role::AugDot, d.x1 + 2.4 + 3.2 * k, -4.4, kDotR);
                a.measure = c.m, a.note = c.n;
                after.push_back(a);
            }
            if (c.digit && !n.rest()) {
                int oct = std::clamp(n.octave, -3, 3);
                for (int k = 0; k < oct; ++k) {
                    // The first dot above is centred at -14.52 and the next at -17.92. Each one
                    // raises ceil to its upper edge.
                    double y = kDigitTop - 2.6 - kDotStep * k;
                    Item o = dot(Role::OctaveDot, c.x, y, kDotR);
                    o.measure = c.m, o.note = c.n;
                    after.push_back(o);
                    c.ceil = y - kDotR;
                }
                for (int k = 0; k < -oct; ++k) {
                    // Low dots hang beneath the duration lines: with two lines, the last of them
                    // at 5.6, the first dot is centred at 9.0.
                    double y = kLineY + kLineStep * c.lines + 0.8 - (c.lines ? 0 : 0) + kDotStep * k;
                    Item o = dot(Role::OctaveDot, c.x, y, kDotR);
                    o.measure = c.m, o.note = c.n;
                    after.push_back(o);
                }
            }
            // Grace notes, small, raised, right to left before the digit.
            double gx = digit_l - 1.0;
            std::vector<double> gxs(c.graces.size());
            // Positions are worked out from the digit leftward, but stored by index, so that the
            // next loop can emit the notes in reading order.
            for (size_t g = c.graces.size(); g-- > 0;) {
                const Note& gn = p.measures[size_t(c.graces[g].first)].notes[size_t(c.graces[g].second)];
                double cx = gx - gw / 2;
                gxs[g] = cx;
                gx -= gw + 0.6;
                if (gn.accidental != Accidental::None) gx -= acc_ink_width(gn.accidental) * 0.8;
            }
            for (size_t g = 0; g < c.graces.size(); ++g) {
                auto [gm, gi] = c.graces[g];
                const Note& gn = p.measures[size_t(gm)].notes[size_t(gi)];
                // Kept under the grace note's own measure, which may be the one before this
                // column's.
                grace_x[size_t(gm)][size_t(gi)] = gxs[g];
                Item t = text(Role::Grace, std::string(1, char('0' + std::clamp(gn.degree, 0, 9))), gxs[g], kGraceBase,
                              kGraceSize, 0);
                t.measure = gm, t.note = gi;
                add(c.row, t);
                if (gn.accidental != Accidental::None) {
                    double sz = kAccSize * 0.8;
                    Item a = text(Role::Accidental, accidental_glyph(gn.accidental), 0, kGraceBase - 3.5, sz, -1);
                    double ink_r = t.x0 - 0.4;
                    // The same shift by ink as for a full-size sign, here at 0.8 of the size.
                    double shift = ink_r - (a.x1 - (1 - kAccInkR) * sz);
                    a.x0 += shift, a.x1 += shift;
                    a.measure = gm, a.note = gi;
                    add(c.row, a);
                }
                int oct = std::clamp(gn.octave, -2, 2);
                for (int k = 0; k < oct; ++k) {
                    Item o = dot(Role::GraceDot, gxs[g], kGraceBase - 0.745 * kGraceSize - 1.8 - 2.4 * k, kGraceDotR);
                    o.measure = gm, o.note = gi;
                    add(c.row, o);
                }
                int gl = std::max(0, gn.base - kQuarter);
                for (int k = 0; k < -oct; ++k) {  // under its lines
                    // With two grace lines, at -5.7 and -3.9, the first low dot is centred at
                    // -2.0. Without lines it stands at -5.1.
                    double y = kGraceLineY + kGraceLineStep * std::max(0, gl - 1) + (gl ? 1.9 : 0.6) + 2.2 * k;
                    Item o = dot(Role::GraceDot, gxs[g], y, kGraceDotR);
                    o.measure = gm, o.note = gi;
                    add(c.row, o);
                }
            }
            // grace lines: joined over the grace notes of one note, level by level
            for (int level = 1; level <= 3; ++level) {
                size_t g = 0;
                while (g < c.graces.size()) {
                    auto lines_of = [&](size_t k) {
                        return std::max(0, p.measures[size_t(c.graces[k].first)].notes[size_t(c.graces[k].second)].base -
                                               kQuarter);
                    };
                    if (lines_of(g) < level) {
                        ++g;
                        continue;
                    }
                    size_t e = g;
                    while (e + 1 < c.graces.size() && lines_of(e + 1) >= level) ++e;
                    double y = kGraceLineY + kGraceLineStep * (level - 1);
                    Item l = line(Role::GraceLine, gxs[g] - gw / 2 - 0.3, y, gxs[e] + gw / 2 + 0.3, y, kGraceLineW);
                    l.measure = c.graces[g].first, l.note = c.graces[g].second;
                    l.measure2 = c.graces[e].first, l.note2 = c.graces[e].second;
                    add(c.row, l);
                    g = e + 1;
                }
            }
            for (auto& it : before) add(c.row, it);
            add(c.row, d);
            for (auto& it : after) add(c.row, it);
            // The top of the small digits plus 1, about -15.2, which is higher than the bare
            // digit's -11.92.
            if (!c.graces.empty()) c.ceil = std::min(c.ceil, kGraceBase - 0.745 * kGraceSize - 1.0);
        }
    }

    // Duration lines, joined only within a beat; the lines of shorter notes under the longer.
    void emit_lines() {
        for (size_t mi = 0; mi < ms.size(); ++mi) {
            auto bounds = beat_bounds(p.measures[mi]);
            const auto& ids = ms[mi].cols;
            for (int level = 1; level <= 3; ++level) {
                size_t i = 0;
                while (i < ids.size()) {
                    const Col& c = cols[size_t(ids[i])];
                    if (c.lines < level || !c.digit) {
                        ++i;
                        continue;
                    }
                    int beat = beat_of(bounds, c.t);
                    size_t e = i;
                    while (e + 1 < ids.size()) {
                        const Col& d = cols[size_t(ids[e + 1])];
                        // The line ends at a shallower note, a dash or repeated rest, the next
                        // beat, or a row break inside a wide measure.
                        if (d.lines < level || !d.digit || beat_of(bounds, d.t) != beat || d.row != c.row) break;
                        ++e;
                    }
                    const Col& last = cols[size_t(ids[e])];
                    double y = kLineY + kLineStep * (level - 1);
                    double x0 = c.x - c.half - 0.6, x1 = last.x + last.half + 0.6;
                    // After a dotted note the line reaches under the last dot, whose place is
                    // worked out as in emit_notes.
                    if (last.dots) x1 = last.x + last.half + 2.4 + 3.2 * (last.dots - 1) + kDotR + 0.4;
                    Item l = line(Role::DurationLine, x0, y, x1, y, kLineW);
                    l.measure = int(mi), l.note = c.n, l.note2 = last.n;
                    add(c.row, l);
                    i = e + 1;
                }
            }
        }
    }

    // Draws one bar line as strokes and dots sharing a group. For a closing line x is its right
    // edge, and at_left makes x the left edge, so a repeat start can open a row.
    void barline(int row, double x, BarStyle s, int mi, bool at_left) {
        int g = group++;
        auto put = [&](Item it) {
            it.group = g;
            it.measure = mi;
            add(row, it);
        };
        auto thin = [&](double xx) { put(line(Role::BarLine, xx, kBarTop, xx, kBarBottom, kThin)); };
        auto thick = [&](double xx) { put(line(Role::BarLine, xx, kBarTop, xx, kBarBottom, kThick)); };
        auto dots = [&](double xx) {
            put(dot(Role::RepeatDot, xx, -8.6, 1.3));
            put(dot(Role::RepeatDot, xx, -3.4, 1.3));
        };
        switch (s) {
        case BarStyle::None: break;
        case BarStyle::Single: thin(x); break;
        case BarStyle::Dashed:
            // Six dashes of 1.8, starting every 3 from -13 to 2.
            for (double y = kBarTop; y < kBarBottom - 0.5; y += 3)
                put(line(Role::BarLine, x, y, x, std::min(kBarBottom, y + 1.8), kThin));
            break;
        case BarStyle::Double: thin(x - 3.2), thin(x); break;
        // The thick stroke is centred half its width before x, so its right edge ends exactly at
        // x.
        case BarStyle::Final: thin(x - 4.2), thick(x - kThick / 2); break;
        case BarStyle::RepeatStart:
            if (at_left) thick(x + kThick / 2), thin(x + 4.6), dots(x + 8.0);
            else thin(x - 2), thick(x + 1.2), dots(x + 4.8);
            break;
        case BarStyle::RepeatEnd: dots(x - 8.6), thin(x - 5.2), thick(x - kThick / 2); break;
        // The right-hand dots reach 4.9 past x, into the lead of 5 that the next measure keeps.
        case BarStyle::RepeatBoth: dots(x - 8.6), thin(x - 5.2), thick(x - kThick / 2), dots(x + 3.6); break;
        }
    }

    void emit_bars() {
        for (size_t mi = 0; mi < ms.size(); ++mi) {
            const Measure& m = p.measures[mi];
            const MLay& ml = ms[mi];
            bool row_start = int(mi) == row_span[size_t(ml.row)].first;
            if (ml.repeat_start) {
                // On the same row, the line closing the measure before has already drawn the dots
                // for this one. At a row's start that line was cut down to a plain repeat end, so
                // this measure draws its own.
                bool prev_both = mi > 0 && p.measures[mi - 1].right == BarStyle::RepeatBoth && !row_start;
                if (!prev_both) barline(ml.row, ml.x0, BarStyle::RepeatStart, int(mi), true);
            }
            BarStyle right = m.right;
            bool row_end = int(mi) == row_span[size_t(ml.row_end)].second;
            // The opening half of a double repeat would fall outside the right margin.
            if (right == BarStyle::RepeatBoth && row_end) right = BarStyle::RepeatEnd;
            // a repeat start drawn on the next measure's left replaces this line
            if (mi + 1 < ms.size() && !row_end && ms[mi + 1].repeat_start && right == BarStyle::Single)
                right = BarStyle::None;
            if (mi + 1 < ms.size() && row_end && right == BarStyle::RepeatBoth) right = BarStyle::RepeatEnd;
            barline(ml.row_end, ml.x1, right, int(mi), false);
            if (ml.time_change) {
                // Follows the parts of lead: past the bar line, past a repeat sign if there is
                // one, then 6 to the middle of the figures. A row's start has no bar line before
                // it, so less is skipped.
                double x = ml.x0 + (row_start ? 2 : 5) + (ml.repeat_start ? 9 : 0) + 6;
                int g = group++;
                Item a = text(Role::TimeSig, std::to_string(m.time.beats), x, -6.4, kMarkSize, 0, true);
                Item b = text(Role::TimeSig, std::to_string(m.time.beat_type), x, 4.2, kMarkSize, 0, true);
                // The stroke between the figures spans the wider one, so 12 over 8 is covered as
                // well.
                double hw = std::max(a.x1 - a.x0, b.x1 - b.x0) / 2 + 0.5;
                Item l = line(Role::TimeSig, x - hw, -4.9, x + hw, -4.9, 0.7);
                for (Item* it : {&a, &b, &l}) it->group = g, it->measure = int(mi), add(ml.row, *it);
            }
        }
    }

    // The top of what is set over the columns from a to b (col ids, in order).
    double ceil_over(int a, int b) const {
        double c = 0;
        for (int i = std::min(a, b); i <= std::max(a, b); ++i) c = std::min(c, cols[size_t(i)].ceil);
        return c;
    }
    // Moves the tops up only, never down, so marks drawn later clear this one and the taller marks
    // already there.
    void raise(int a, int b, double y) {
        for (int i = std::min(a, b); i <= std::max(a, b); ++i) cols[size_t(i)].ceil = std::min(cols[size_t(i)].ceil, y);
    }

    struct Spot {
        int col = 0;    // the col it stands in (a grace note: its note's)
        double x = 0;   // its centre
        double top = 0; // its ink top
    };
    // col is -1 for a grace note with no owner, and callers must test it before indexing cols.
    Spot spot(int mi, int ni) const {
        Spot s;
        const Note& n = p.measures[size_t(mi)].notes[size_t(ni)];
        if (n.grace) {
            s.col = grace_owner[size_t(mi)][size_t(ni)];
            s.x = grace_x[size_t(mi)][size_t(ni)];
            s.top = kGraceBase - 0.745 * kGraceSize - 1;
        } else {
            s.col = col_of[size_t(mi)][size_t(ni)];
            if (s.col >= 0) s.x = cols[size_t(s.col)].x, s.top = cols[size_t(s.col)].ceil;
        }
        return s;
    }

    // An arc from one note to another above the notes between; split in
    // two at a row break.
    void curve(Role role, int ma, int na, int mb, int nb) {
        Spot a = spot(ma, na), b = spot(mb, nb);
        if (a.col < 0 || b.col < 0) return;
        int ra = cols[size_t(a.col)].row, rb = cols[size_t(b.col)].row;
        auto one = [&](double x0, double x1, int c0, int c1, int row) {
            // The ends sit 2.2 above the highest ink between them, so an arc clears octave dots
            // and any arcs drawn earlier.
            double y = ceil_over(c0, c1) - 2.2;
            double len = std::max(2.0, x1 - x0);
            // Longer arcs rise more, within limits: 20 wide gives 3.4, while 100 would give 9 and
            // is held at 7.
            double h = std::clamp(2.0 + 0.07 * len, 2.5, 7.0);
            Item it = arc(role, x0, y, x1, y, h);
            it.measure = ma, it.note = na, it.measure2 = mb, it.note2 = nb;
            add(row, it);
            // Raising the whole span makes a later, outer curve stack above this one.
            raise(c0, c1, y - h - kArcW);
        };
        bool grace_a = p.measures[size_t(ma)].notes[size_t(na)].grace;
        // A grace digit is small, so the arc may start closer to its middle.
        double off = grace_a ? 1.0 : 2.0;
        if (ra == rb) {
            one(a.x + off, b.x - 1.5, a.col, b.col, ra);
            return;
        }
        // the first half to the end of its row, the second from the start of the next
        int end_col = row_cols[size_t(ra)].second < 0 ? a.col : row_cols[size_t(ra)].second;
        int start_col = row_cols[size_t(rb)].first < 0 ? b.col : row_cols[size_t(rb)].first;
        one(a.x + off, kMarginX + kWidth + 3, a.col, std::max(a.col, end_col), ra);
        // Rows strictly between the two ends; a row holding only empty measures has no columns and
        // gets no arc.
        for (int r = ra + 1; r < rb; ++r) {  // a row wholly under a long slur: an arc over all of it
            auto [f, l] = row_cols[size_t(r)];
            if (f >= 0) one(kMarginX - 3, kMarginX + kWidth + 3, f, l, r);
        }
        one(kMarginX - 3, b.x - 1.5, std::min(start_col, b.col), b.col, rb);
    }

    // Ties are drawn before slurs, so a slur over tied notes goes above the tie.
    void emit_curves() {
        // ties: to the next note that has a length
        std::vector<std::pair<int, int>> seq;
        for (size_t mi = 0; mi < p.measures.size(); ++mi)
            for (size_t ni = 0; ni < p.measures[mi].notes.size(); ++ni) seq.push_back({int(mi), int(ni)});
        auto note = [&](std::pair<int, int> k) -> const Note& { return p.measures[size_t(k.first)].notes[size_t(k.second)]; };
        for (size_t i = 0; i < seq.size(); ++i) {
            const Note& n = note(seq[i]);
            if (!n.tie_next || n.grace) continue;
            // Grace notes are passed over, and the search may cross bar lines. A tie on the last
            // full note of the piece finds no partner and draws nothing.
            for (size_t j = i + 1; j < seq.size(); ++j)
                if (!note(seq[j]).grace) {
                    curve(Role::Tie, seq[i].first, seq[i].second, seq[j].first, seq[j].second);
                    break;
                }
        }
        // Open slurs are kept as a stack: an end closes the one opened last. Nested slurs are thus
        // drawn from the inside out, each above the one before.
        std::vector<std::pair<int, int>> open;
        for (auto k : seq) {
            const Note& n = note(k);
            // Ends come before starts, so a note that closes one slur and opens the next links
            // them properly. An end with nothing open is ignored, and a slur never closed is not
            // drawn.
            for (int e = 0; e < n.slur_ends && !open.empty(); ++e) {
                auto s = open.back();
                open.pop_back();
                if (s != k) curve(Role::Slur, s.first, s.second, k.first, k.second);
            }
            for (int s = 0; s < n.slur_starts; ++s) open.push_back(k);
        }
    }

    // Finds runs of notes in the same outermost tuplet and draws a bracket with its number. The
    // nesting below the first level is not looked at here.
    void emit_tuplets() {
        for (size_t mi = 0; mi < ms.size(); ++mi) {
            const Measure& m = p.measures[mi];
            size_t ni = 0;
            while (ni < m.notes.size()) {
                const Note& n = m.notes[ni];
                // An id outside the piece's tuplet list is treated as no tuplet.
                if (n.grace || n.tuplets.empty() || n.tuplets[0] < 0 || n.tuplets[0] >= int(p.tuplets.size())) {
                    ++ni;
                    continue;
                }
                int id = n.tuplets[0];
                const Tuplet& tu = p.tuplets[size_t(id)];
                // The time one full group takes: for a triplet of eighths, two eighths, or 1/4.
                Ratio span = base_length(tu.unit) * Ratio(tu.normal);
                Ratio got(0);
                size_t e = ni;
                for (size_t k = ni; k < m.notes.size(); ++k) {
                    const Note& o = m.notes[k];
                    if (o.grace) continue;
                    if (o.tuplets.empty() || o.tuplets[0] != id) break;
                    got += note_length(p, o);
                    e = k;
                    // Closes the bracket once the group is full, so that notes going on under the
                    // same id start a new bracket.
                    if (got >= span) break;
                }
                Spot a = spot(int(mi), int(ni)), b = spot(int(mi), int(e));
                if (a.col >= 0 && b.col >= 0) {
                    int last = b.col;
                    while (last + 1 < int(cols.size()) && cols[size_t(last + 1)].m == int(mi) &&
                           cols[size_t(last + 1)].n == int(e))
                        ++last;
                    // over a row break (a wide measure's): two halves as a tie's, the
                    // number over the first, each open at the break
                    int ra = cols[size_t(a.col)].row, rb = cols[size_t(last)].row;
                    for (int row = ra; row <= rb; ++row) {
                        int c0 = row == ra ? a.col : row_cols[size_t(row)].first;
                        int c1 = row == rb ? last : row_cols[size_t(row)].second;
                        if (c0 < 0 || c1 < 0) continue;
                        bool open_l = row != ra, open_r = row != rb;
                        double x0 = open_l ? kMarginX - 3 : cols[size_t(c0)].x - cols[size_t(c0)].half;
                        double x1 = open_r ? kMarginX + kWidth + 3 : cols[size_t(c1)].x + cols[size_t(c1)].half;
                        double y = ceil_over(c0, c1) - 4.0;
                        int g = group++;
                        std::vector<Item> parts;
                        // Without a number the gap lies at the right end, so the first line below
                        // runs the whole way and the second is left out.
                        double gap0 = x1, gap1 = x1;
                        if (row == ra) {
                            // When the bracket runs on to the next row, the number is centred over
                            // the notes here and not over the stretch out to the margin.
                            double mid = open_r ? (x0 + cols[size_t(c1)].x + cols[size_t(c1)].half) / 2 : (x0 + x1) / 2;
                            Item num = text(Role::Tuplet, std::to_string(tu.actual), mid, y + 3.0, 9, 0);
                            // Leaves 1.2 clear on either side of the number.
                            gap0 = num.x0 - 1.2, gap1 = num.x1 + 1.2;
                            parts.push_back(num);
                        }
                        if (gap0 > x0 + 1) parts.push_back(line(Role::Tuplet, x0, y, std::min(gap0, x1), y, 0.6));
                        if (x1 > gap1 + 1) parts.push_back(line(Role::Tuplet, gap1, y, x1, y, 0.6));
                        if (!open_l) parts.push_back(line(Role::Tuplet, x0, y, x0, y + 2.5, 0.6));
                        if (!open_r) parts.push_back(line(Role::Tuplet, x1, y, x1, y + 2.5, 0.6));
                        for (auto& it : parts) it.group = g, it.measure = int(mi), it.note = int(ni), add(row, it);
                        // Raises the tops to 1 above the number's ink, which comes to y - 4.75, so
                        // a fermata or volta goes above it.
                        raise(c0, c1, y + 3.0 - 0.75 * 9 - 1.0);
                    }
                }
                ni = e + 1;
            }
        }
    }

    // Fermatas and breath marks go over whatever curves and brackets have already raised. On one
    // note the fermata comes first, and the breath mark then starts from the raised top.
    void emit_marks() {
        for (size_t ci = 0; ci < cols.size(); ++ci) {
            Col& c = cols[ci];
            if (!c.digit) continue;
            const Note& n = p.measures[size_t(c.m)].notes[size_t(c.n)];
            if (n.fermata) {
                int g = group++;
                double y = c.ceil - 2.4;
                Item a = arc(Role::Fermata, c.x - 6, y, c.x + 6, y, 6.0);
                a.width = 1.0;
                Item d = dot(Role::Fermata, c.x, y - 1.9, 1.3);
                for (Item* it : {&a, &d}) it->group = g, it->measure = c.m, it->note = c.n, add(c.row, *it);
                // The arc's height of 6 and a small gap.
                c.ceil = y - 6.0 - 1.2;
            }
            if (n.breath_after) {
                double x = c.x + c.half + 3.5;
                // Midway between the two notes when the next one is on the same row; otherwise
                // just right of the digit.
                if (ci + 1 < cols.size() && cols[ci + 1].row == c.row) x = (c.x + c.half + cols[ci + 1].x - cols[ci + 1].half) / 2;
                double top = c.ceil;
                // The mark stands between two columns, so it must clear the higher of them.
                if (ci + 1 < cols.size() && cols[ci + 1].row == c.row) top = std::min(top, cols[ci + 1].ceil);
                Item b = text(Role::Breath, "V", x, top - 1.0, 10, 0);
                b.measure = c.m, b.note = c.n;
                add(c.row, b);
                c.ceil = std::min(c.ceil, top - 1.0 - 8.0);
                if (ci + 1 < cols.size()) cols[ci + 1].ceil = std::min(cols[ci + 1].ceil, top - 9.0);
            }
        }
    }

    // Voltas, navigation, words and changes of key and tempo above the row.
    void emit_row_marks() {
        for (size_t r = 0; r < row_span.size(); ++r) {
            auto [a, b] = row_span[r];
            // One height serves the whole row, at least 16 above the baseline, so the marks line
            // up however low the notes are.
            double top = -16;
            for (int mi = a; mi <= b; ++mi)
                for (int c : ms[size_t(mi)].cols)
                    if (cols[size_t(c)].row == int(r)) top = std::min(top, cols[size_t(c)].ceil);
            bool any_volta = false;
            for (int mi = a; mi <= b; ++mi) any_volta = any_volta || !p.measures[size_t(mi)].endings.empty();
            // The volta line stands 12 over the highest ink, with the words 3 above it. For a top
            // of -16 that is -28 and -31; without voltas the words sit at -19.
            double vy = top - 12;
            double ty = any_volta ? vy - 3 : top - 3;
            // voltas: runs of measures with the same endings
            int mi = a;
            while (mi <= b) {
                const Measure& m = p.measures[size_t(mi)];
                if (m.endings.empty()) {
                    ++mi;
                    continue;
                }
                int e = mi;
                // A run goes on while the endings are the same, the next measure does not open a
                // new one and this one does not close it.
                while (e < b && p.measures[size_t(e + 1)].endings == m.endings && !p.measures[size_t(e + 1)].ending_starts &&
                       !p.measures[size_t(e)].ending_ends)
                    ++e;
                // The opening hook and label belong to the first measure of an ending, recognised
                // by its own flag or by a difference from the measure before.
                bool starts = m.ending_starts || mi == 0 || p.measures[size_t(mi - 1)].endings != m.endings ||
                              (mi > 0 && p.measures[size_t(mi - 1)].ending_ends);
                if (ms[size_t(mi)].row != int(r)) starts = false;  // a wide measure's later row
                if (mi == a && !m.ending_starts && mi > 0 && p.measures[size_t(mi - 1)].endings == m.endings &&
                    !p.measures[size_t(mi - 1)].ending_ends)
                    starts = false;  // goes on from the row before
                const Measure& me = p.measures[size_t(e)];
                // The closing hook is drawn only at a repeat, double or final bar line. An ending
                // that stops on a plain line stays open on the right.
                bool closes = me.ending_ends && (me.right == BarStyle::RepeatEnd || me.right == BarStyle::RepeatBoth ||
                                                 me.right == BarStyle::Final || me.right == BarStyle::Double);
                double x0 = ms[size_t(mi)].row != int(r) ? kMarginX
                                                         : ms[size_t(mi)].x0 + (mi == a && !ms[size_t(mi)].repeat_start ? 0 : 2);
                // An ending whose last measure goes on to the next row runs out to the margin.
                double x1 = ms[size_t(e)].row_end != int(r) ? kMarginX + kWidth : ms[size_t(e)].x1 - 2;
                if (ms[size_t(e)].row_end != int(r)) closes = false;
                int g = group++;
                std::vector<Item> parts;
                parts.push_back(line(Role::Volta, x0, vy, x1, vy, 0.7));
                if (starts) {
                    parts.push_back(line(Role::Volta, x0, vy, x0, vy + 8, 0.7));
                    std::string label;
                    // Endings 1 and 2 together read "1.2.".
                    for (int k : m.endings) label += std::to_string(k) + ".";
                    parts.push_back(text(Role::Volta, label, x0 + 3, vy + 9.2, kMarkSize, -1));
                }
                if (closes) parts.push_back(line(Role::Volta, x1, vy, x1, vy + 8, 0.7));
                for (auto& it : parts) it.group = g, it.measure = mi, add(int(r), it);
                mi = e + 1;
            }
            // words and signs at a measure's start, navigation at its end
            for (int k = a; k <= b; ++k) {
                const Measure& m = p.measures[size_t(k)];
                const MLay& ml = ms[size_t(k)];
                double x = ml.x0 + (k == a ? 0 : 4);
                std::vector<std::string> start;
                bool first_row = ml.row == int(r), last_row = ml.row_end == int(r);  // of a wide measure
                // The empty branch keeps a key change off the later rows of a wide measure. The
                // first measure's key is in the header, so it is not repeated here.
                if (!first_row) {
                } else if (k > 0 && m.key_shown && !(m.key == p.measures[size_t(k - 1)].key))
                    start.push_back("1=" + key_text(m.key.fifths) +
                                    mode_text(m.key, has_cjk(opt.title.empty() ? p.header.title : opt.title)));
                if (first_row && !m.tempo_text.empty()) start.push_back(m.tempo_text);
                if (first_row && m.metronome.per_minute > 0) start.push_back(metronome_text(m.metronome, 0));
                if (first_row && !m.words.empty()) start.push_back(m.words);
                // A segno or coda is set first and moves x on, so the words follow it.
                if (first_row && (m.jumps & kSegno)) x = segno(int(r), x + 4, ty - 4, k) + 3;
                if (first_row && (m.jumps & kCoda)) x = coda(int(r), x + 5, ty - 4, k) + 3;
                std::string s;
                for (auto& w : start) s += (s.empty() ? "" : "  ") + w;
                if (!s.empty()) {
                    // Metronome text may be among the words, so its dots must be set by
                    // tempo_items.
                    auto parts = tempo_items(Role::Words, s, x, ty, kMarkSize);
                    // Only a text cut into several pieces needs a group; -1 marks a single one as
                    // ungrouped.
                    int g = parts.size() > 1 ? group++ : -1;
                    for (Item& t : parts) t.measure = k, t.group = g, add(int(r), t);
                }
                std::string end;
                if (!last_row) continue;
                if (m.jumps & kFine) end = "Fine";
                if (m.jumps & kDalSegno) end += std::string(end.empty() ? "" : "  ") + "D.S.";
                if (m.jumps & kDaCapo) end += std::string(end.empty() ? "" : "  ") + "D.C.";
                double xe = ml.x1 - 1;
                if (m.jumps & kToCoda) {
                    // The coda sign takes the far right, and the words are then aligned to end
                    // left of its arm with a gap of 2.5.
                    double cx = xe - 6;
                    coda(int(r), cx, ty - 4, k);
                    xe = cx - 5.5 - 2.5;
                }
                if (m.jumps & kToCoda) end = end.empty() ? "To Coda" : end + "  To Coda";
                if (!end.empty()) {
                    Item t = text(Role::Jump, end, xe, ty, kMarkSize, 1, true);
                    t.measure = k;
                    add(int(r), t);
                }
            }
        }
    }
    // The segno: an S with its slash and two dots; returns its right end.
    double segno(int row, double x, double y, int mi) {
        int g = group++;
        Item s = text(Role::Jump, "S", x, y + 4.5, 12, 0, true);
        Item l = line(Role::Jump, x - 4.5, y + 4, x + 4.5, y - 6, 0.8);
        Item d1 = dot(Role::Jump, x - 4.2, y - 1.5, 0.9), d2 = dot(Role::Jump, x + 4.2, y + 0.3, 0.9);
        for (Item* it : {&s, &l, &d1, &d2}) it->group = g, it->measure = mi, add(row, *it);
        return x + 5;
    }
    // The coda: a circle crossed; returns its right end.
    double coda(int row, double x, double y, int mi) {
        int g = group++;
        Item c;
        c.kind = Kind::Circle, c.role = Role::Jump, c.x0 = c.x1 = x, c.y0 = c.y1 = y, c.size = 3.6, c.width = 0.8;
        Item h = line(Role::Jump, x - 5.5, y, x + 5.5, y, 0.8), v = line(Role::Jump, x, y - 5.5, x, y + 5.5, 0.8);
        for (Item* it : {&c, &h, &v}) it->group = g, it->measure = mi, add(row, *it);
        return x + 5.5;
    }

    // The first col set on a row (a measure may be empty), -1 for none.
    int first_col_of_row(int r) const { return row_cols[size_t(r)].first; }

    // Sets each verse on its own line in two passes: first the syllables, then the hyphens and
    // melisma lines, which need to know where the next syllable stands.
    void emit_lyrics() {
        if (p.verses <= 0) return;
        struct Syl {
            int col;
            double x0, x1;
            const Syllable* s;
        };
        for (int v = 0; v < p.verses; ++v) {
            // The third verse lies at 28 + 2 * 17 = 62 below the baseline.
            double y = kLyricTop + kVerseStep * v;
            std::vector<Syl> syls;
            std::vector<int> note_cols;  // every note's digit col in order (for melismas)
            for (size_t mi = 0; mi < p.measures.size(); ++mi)
                for (size_t ni = 0; ni < p.measures[mi].notes.size(); ++ni) {
                    int c = col_of[mi][ni];
                    if (c < 0) continue;
                    const Note& n = p.measures[mi].notes[ni];
                    // Rests are left out, so a melisma line ends under a sounding note. The ids
                    // come in rising order, which the search below needs.
                    if (!n.rest()) note_cols.push_back(c);
                    // A note may carry fewer verses than the piece has, or an empty syllable;
                    // either way it gets no text here.
                    if (size_t(v) >= n.lyrics.size() || n.lyrics[size_t(v)].text.empty()) continue;
                    const Syllable& s = n.lyrics[size_t(v)];
                    Item t = text(Role::Lyric, s.text, cols[size_t(c)].x, y, kLyricSize, 0);
                    t.measure = int(mi), t.note = int(ni);
                    add(cols[size_t(c)].row, t);
                    syls.push_back({c, t.x0, t.x1, &s});
                }
            // verse numbers at the left of the first row that holds the verse
            if (!syls.empty()) {
                Item t = text(Role::VerseNumber, std::to_string(v + 1) + ".", kMarginX - 4, y, kLyricSize, 1);
                add(cols[size_t(syls[0].col)].row, t);
            }
            for (size_t i = 0; i < syls.size(); ++i) {
                const Syl& a = syls[i];
                int row = cols[size_t(a.col)].row;
                const Syl* b = i + 1 < syls.size() ? &syls[i + 1] : nullptr;
                bool same_row = b && cols[size_t(b->col)].row == row;
                if (a.s->kind == Syllable::Begin || a.s->kind == Syllable::Middle) {
                    if (b && same_row) {
                        double gap = b->x0 - a.x1;
                        // Syllables closer than about 5.65 get no hyphen, as it would touch them.
                        if (gap > kHyphenW + 1.5) {
                            Item h = text(Role::Hyphen, "-", (a.x1 + b->x0) / 2, y, kLyricSize, 0);
                            add(row, h);
                        }
                    } else if (b) {
                        // The word goes on in a later row, so the hyphen follows its syllable
                        // closely, unless it would stick out more than 6 past the right margin.
                        Item h = text(Role::Hyphen, "-", a.x1 + 1 + kHyphenW / 2, y, kLyricSize, 0);
                        if (h.x1 < kMarginX + kWidth + 6) add(row, h);
                    }
                }
                if (a.s->extend) {
                    // to the last note before the next syllable
                    auto it = std::lower_bound(note_cols.begin(), note_cols.end(), a.col);  // in order
                    int last = a.col;
                    for (auto j = it; j != note_cols.end(); ++j) {
                        // With no later syllable in the verse, the line runs on to the last
                        // sounding note.
                        if (b && *j >= b->col) break;
                        last = *j;
                    }
                    // The syllable covers no further note, so there is nothing to extend under.
                    if (last == a.col) continue;
                    const Col& lc = cols[size_t(last)];
                    double ly = y + 1.2;
                    if (lc.row == row) {
                        double x1 = lc.x + lc.half;
                        // Skips a line that would be 1 long or less, where the syllable itself
                        // already reaches that far.
                        if (x1 > a.x1 + 2) add(row, line(Role::Melisma, a.x1 + 1, ly, x1, ly, 0.6));
                    } else {
                        add(row, line(Role::Melisma, a.x1 + 1, ly, kMarginX + kWidth, ly, 0.6));
                        for (int r = row + 1; r < lc.row; ++r) {  // rows wholly under it: all of each
                            int f = first_col_of_row(r);
                            if (f < 0) continue;
                            const Col& fc = cols[size_t(f)];
                            add(r, line(Role::Melisma, fc.x - fc.half, ly, kMarginX + kWidth, ly, 0.6));
                        }
                        int fc = first_col_of_row(lc.row);
                        if (fc < 0) fc = last;
                        double x0 = cols[size_t(fc)].x - cols[size_t(fc)].half;
                        if (lc.x + lc.half > x0 + 2) add(lc.row, line(Role::Melisma, x0, ly, lc.x + lc.half, ly, 0.6));
                    }
                }
            }
        }
    }
};

struct Extent {
    double top = 0, bottom = 0;
};
// The bounds start from 0, so the baseline is within them even for an empty row.
Extent extent_of(const std::vector<Item>& items) {
    Extent e;
    for (auto& it : items) {
        Box b = item_box(it);
        e.top = std::min(e.top, b.y0);
        e.bottom = std::max(e.bottom, b.y1);
    }
    return e;
}

// An arc's h is relative to its ends, so moving the two y values moves the whole item.
void shift(Item& it, double dy) { it.y0 += dy, it.y1 += dy; }

// Adds a label to a name, with a full-width colon in Chinese. A listed word found anywhere in the
// text counts as a label already there.
std::string credit(const std::string& who, const char* zh, const char* en, bool chinese) {
    // the input may say it already ("词：…", "Music by …")
    for (const char* w : {"词", "曲", "编", "整理", "Words", "Music", "Lyrics", "by ", "arr", "Arr", "trad", "Trad"})
        if (who.find(w) != std::string::npos) return who;
    return chinese ? std::string(zh) + "\uFF1A" + who : std::string(en) + " " + who;
}

// The header's items from y = kTop; returns the y below it.
double header(const Piece& p, const Options& o, std::vector<Item>& out) {
    const Header& h = p.header;
    std::string title = !o.title.empty() ? o.title : h.title;
    bool chinese = has_cjk(title);
    auto text = [&](Role r, const std::string& s, double x, double y, double size, int align, bool bold = false) {
        out.push_back(text_item(r, s, x, y, size, align, bold));
    };
    double y = kTop + 20;
    // a title or subtitle wider than the page is set smaller to fit
    auto fit = [&](const std::string& t, double size, bool bold) {
        // Text twice as wide as the page is set at half its size.
        double w = text_width(t, size, bold);
        return w > kWidth ? size * kWidth / w : size;
    };
    if (!title.empty()) text(Role::Title, title, kPageW / 2, y, fit(title, 22, true), 0, true);
    // The subtitle moves y down, and the lines below are measured from it, so they make room only
    // when there is one.
    if (!h.subtitle.empty()) y += 20, text(Role::Subtitle, h.subtitle, kPageW / 2, y, fit(h.subtitle, 13, false), 0);
    std::vector<std::string> right;
    if (!h.lyricist.empty()) right.push_back(credit(h.lyricist, "作词", "Words:", chinese));
    if (!h.composer.empty()) right.push_back(credit(h.composer, "作曲", "Music:", chinese));
    if (!h.arranger.empty()) right.push_back(credit(h.arranger, "编配", "Arr.:", chinese));
    std::vector<std::string> left;
    std::string km;
    if (!p.measures.empty()) {
        const Measure& m = p.measures[0];
        km = "1=" + key_text(m.key.fifths) + mode_text(m.key, chinese);
        if (!m.time.free) km += "  " + std::to_string(m.time.beats) + "/" + std::to_string(m.time.beat_type);
    } else {
        // There is always a key line, even without measures, so left[0] below exists.
        km = "1=C";
    }
    left.push_back(km);
    // The caller's speed, used when the header has no metronome mark of its own.
    int fallback = o.per_minute;
    std::string tempo = h.tempo_text;
    std::string mm = metronome_text(h.metronome, fallback);
    if (!mm.empty()) tempo += (tempo.empty() ? "" : "  ") + mm;
    if (!tempo.empty()) left.push_back(tempo);
    double ly = y + 24;
    // the credits beside the key and tempo, or under them where a line would meet
    size_t first_right = 0;
    // If one line would have its two halves closer than 12, the credits as a whole move below the
    // left column, so they stay together.
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i)
        if (text_width(left[i], 11) + 12 + text_width(right[i], 11) > kWidth) first_right = left.size();
    // Blank entries push the credits down by that many lines. The loop draws nothing for them.
    std::vector<std::string> r2(first_right, "");
    r2.insert(r2.end(), right.begin(), right.end());
    right = r2;
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        double yy = ly + 15 * double(i);
        // rfind at position 0 tests the start of the string only.
        if (i == 0 && (left[0].rfind("1=\u266D", 0) == 0 || left[0].rfind("1=\u266F", 0) == 0)) {
            // the key's sign smaller and raised, as before a digit
            text(Role::KeyMetre, "1=", kMarginX, yy, 11, -1);
            double x = out.back().x1;
            // Bytes 2 to 4 are the sign, which takes three bytes in UTF-8, and the rest starts at
            // byte 5. The shift by its left bearing brings the ink close to the equals sign.
            text(Role::KeyMetre, left[0].substr(2, 3), x - kAccInkL * 7.5 + 0.4, yy - 3.6, 7.5, -1);
            x = out.back().x1 - (1 - kAccInkR) * 7.5 + 0.6;
            text(Role::KeyMetre, left[0].substr(5), x, yy, 11, -1);
            // The three pieces just added read as one mark, so they share a group.
            for (size_t k = out.size() - 3; k < out.size(); ++k) out[k].group = kHeaderGroup;
        } else if (i < left.size()) {
            auto parts = tempo_items(i == 0 ? Role::KeyMetre : Role::Tempo, left[i], kMarginX, yy, 11);
            for (Item& t : parts) {
                if (parts.size() > 1) t.group = kHeaderGroup + 1 + int(i);  // a sign and its dots
                out.push_back(t);
            }
        }
        if (i < right.size() && !right[i].empty())
            text(Role::Credit, right[i], kPageW - kMarginX, yy, fit(right[i], 11, false), 1);
    }
    return ly + 15 * double(std::max(left.size(), right.size()) - 1) + 14;
}

// total is read only when with_total is set. The number stands 28 above the page's foot, inside
// the bottom margin that set_song keeps free of rows.
Item page_number(int number, int total, bool with_total) {
    Item it;
    it.kind = Kind::Text, it.role = Role::PageNumber, it.size = 10;
    it.text = with_total ? std::to_string(number) + " / " + std::to_string(total) : std::to_string(number);
    double w = text_width(it.text, 10);
    it.x0 = kPageW / 2 - w / 2, it.x1 = it.x0 + w, it.y0 = it.y1 = kPageH - 28;
    return it;
}

}  // namespace

// Estimates an item's ink, from which set_song spaces the rows. The factors are in ems of the
// item's size and are measured from the baseline.
Box item_box(const Item& it) {
    switch (it.kind) {
    case Kind::Text: {
        bool cjk = has_cjk(it.text);
        double top = cjk ? 0.84 : 0.80, bottom = cjk ? 0.08 : 0.02;
        if (it.role == Role::Digit || it.role == Role::Grace || it.role == Role::TimeSig || it.role == Role::Tuplet)
            top = 0.745, bottom = 0.016;
        // One letter or sign that hangs below the line is enough to deepen the box for the whole
        // text.
        for (char ch : it.text)
            if (std::string("gjpqy,;()Q_").find(ch) != std::string::npos) bottom = 0.22;
        // A hyphen floats, so its lower edge is above the baseline, hence the negative bottom.
        if (it.role == Role::Hyphen) top = 0.30, bottom = -0.24;
        double x0 = it.x0, x1 = it.x1;
        // For a doubled sign x1 is the end of the second glyph, so trimming both ends still gives
        // the ink of the pair.
        if (it.role == Role::Accidental) {  // the sign's ink within its em
            double em = it.size;
            x0 = it.x0 + kAccInkL * em, x1 = it.x1 - (1 - kAccInkR) * em;
            top = -kAccInkTop, bottom = kAccInkBottom;
        }
        if (it.role == Role::Digit || it.role == Role::Grace) {  // side bearings
            x0 += 0.06 * it.size, x1 -= 0.06 * it.size;
        }
        return {x0, it.y0 - top * it.size, x1, it.y0 + bottom * it.size};
    }
    case Kind::Line: {
        double hw = it.width / 2;
        // Half the stroke's width is added across the line only: a level line grows up and down,
        // an upright one to the sides, and a slanted one both ways.
        return {std::min(it.x0, it.x1) - (it.y0 == it.y1 ? 0 : hw), std::min(it.y0, it.y1) - (it.x0 == it.x1 ? 0 : hw),
                std::max(it.x0, it.x1) + (it.y0 == it.y1 ? 0 : hw), std::max(it.y0, it.y1) + (it.x0 == it.x1 ? 0 : hw)};
    }
    case Kind::Arc: {
        double hw = it.width / 2;
        // The curve bulges upward, so h counts at the top only.
        return {std::min(it.x0, it.x1), std::min(it.y0, it.y1) - it.h - hw, std::max(it.x0, it.x1),
                std::max(it.y0, it.y1) + hw};
    }
    case Kind::Dot: return {it.x0 - it.size, it.y0 - it.size, it.x0 + it.size, it.y0 + it.size};
    case Kind::Circle: {
        double r = it.size + it.width / 2;
        return {it.x0 - r, it.y0 - r, it.x0 + r, it.y0 + r};
    }
    }
    return {0, 0, 0, 0};
}

namespace {

// Lays a song's rows onto pages from `first` (index into l.pages, appended as needed).
void set_song(const Piece& song, const Options& o, Layout& l) {
    // A printed song ends with the final bar line even where its source
    // closes on a plain one (the editor's grid has no other).
    const Piece* pp = &song;
    // Declared before the Builder, which keeps a reference to it. The caller's piece is left
    // unchanged.
    Piece ended;
    if (!song.measures.empty() && song.measures.back().right == BarStyle::Single) {
        ended = song;
        ended.measures.back().right = BarStyle::Final;
        pp = &ended;
    }
    const Piece& p = *pp;
    Builder b(p, o);
    b.build_cols();
    size_t first_page = l.pages.size();
    l.pages.emplace_back();
    double y = header(p, o, l.pages.back().items);
    // A piece without measures still gets a page with its header.
    if (!p.measures.empty()) {
        b.break_rows();
        b.place_rows();
        b.emit_notes();
        b.emit_lines();
        b.emit_bars();
        b.emit_curves();
        b.emit_tuplets();
        b.emit_marks();
        b.emit_row_marks();
        b.emit_lyrics();
    }
    std::vector<double> baseline(b.rows.size());
    std::vector<int> page_of(b.rows.size());
    // With two verses this is 49. Each row keeps at least this depth, so rows that lack a verse
    // are spaced like the others.
    double min_bottom = p.verses > 0 ? kLyricTop + kVerseStep * (p.verses - 1) + 4 : 12;
    for (size_t r = 0; r < b.rows.size(); ++r) {
        Extent e = extent_of(b.rows[r]);
        // Rows with nothing high above them still keep 24 over the baseline.
        e.top = std::min(e.top, -24.0);
        e.bottom = std::max(e.bottom, min_bottom);
        // The baseline would be y - e.top, with the lowest ink e.bottom under it. If that passes
        // the bottom margin, the whole row moves to a new page.
        if (y - e.top + e.bottom > kPageH - kBottom && !(r == 0 && l.pages.size() == first_page + 1 && y < kTop + 1)) {
            l.pages.emplace_back();
            y = kTop;
        }
        baseline[r] = y - e.top;
        page_of[r] = int(l.pages.size()) - 1;
        for (auto& it : b.rows[r]) {
            // Turns the row's own coordinates, with the baseline at 0, into page coordinates. It
            // must happen before the item is moved away.
            shift(it, baseline[r]);
            l.pages.back().items.push_back(std::move(it));
        }
        y = baseline[r] + e.bottom + kRowGap;
        Row row;
        // Counted from the song's first page, unlike page_of, which indexes l.pages.
        row.page = page_of[r] - int(first_page);
        row.left = kMarginX, row.right = kMarginX + kWidth, row.baseline = baseline[r];
        row.first = b.row_span[r].first, row.last = b.row_span[r].second;
        l.rows.push_back(row);
    }
    // where each note was set
    for (size_t mi = 0; mi < p.measures.size(); ++mi)
        for (size_t ni = 0; ni < p.measures[mi].notes.size(); ++ni) {
            const Note& n = p.measures[mi].notes[ni];
            // A grace note is found through the column it stands before, and takes its row and
            // page from there.
            int c = n.grace ? b.grace_owner[mi][ni] : b.col_of[mi][ni];
            if (c < 0) continue;
            Placed pl;
            pl.measure = int(mi), pl.note = int(ni);
            pl.row = b.cols[size_t(c)].row;
            pl.page = page_of[size_t(pl.row)];
            pl.x = n.grace ? b.grace_x[mi][ni] : b.cols[size_t(c)].x;
            // Grace digits stand 7.5 above the baseline, and the placed position follows them.
            pl.y = baseline[size_t(pl.row)] + (n.grace ? kGraceBase : 0);
            l.notes.push_back(pl);
        }
}

}  // namespace

Layout layout_sheet(const Piece& p, const Options& o) {
    Layout l;
    set_song(p, o, l);
    int total = int(l.pages.size());
    // Numbers are added last, because the total is known only once every row is set. Four pages
    // starting from 3 read "3 / 6" to "6 / 6" when totals are wanted.
    for (int i = 0; i < total; ++i)
        l.pages[size_t(i)].items.push_back(page_number(o.first_page + i, o.first_page + total - 1, o.page_total));
    return l;
}

// Lays out every song first, to learn its page count, and then builds the contents from the
// starting pages. progress may be null; it is called after each song with the count done so far.
Layout layout_book(const std::vector<BookSong>& songs, void (*progress)(size_t, size_t, const std::string&)) {
    constexpr int kPerPage = 34;
    // Rounds up: 35 songs take two contents pages, and an empty book still has one. This must be
    // known before the songs, whose numbers start after it.
    int contents_pages = std::max(1, int((songs.size() + kPerPage - 1) / kPerPage));
    Layout book;
    std::vector<std::string> titles;
    std::vector<int> starts;
    bool chinese = false;
    std::vector<Layout> parts;
    int next = contents_pages + 1;
    for (auto& s : songs) {
        Layout one;
        // set_song and not layout_sheet, since the pages are numbered through the whole book
        // below.
        set_song(*s.piece, s.options, one);
        std::string t = !s.options.title.empty() ? s.options.title : s.piece->header.title;
        chinese = chinese || has_cjk(t);
        titles.push_back(t);
        starts.push_back(next);
        // next is a page number counted from 1, while page is an index counted from 0, hence the -
        // 1. This must come before next moves on to the following song.
        for (auto& pl : one.notes) pl.page += next - 1;
        next += int(one.pages.size());
        parts.push_back(std::move(one));
        if (progress) progress(titles.size(), songs.size(), t);
    }
    for (int c = 0; c < contents_pages; ++c) {
        Page pg;
        Item head;
        head.kind = Kind::Text, head.role = Role::Contents, head.size = 20, head.bold = true;
        head.text = chinese ? "目录" : "Contents";
        double w = text_width(head.text, 20, true);
        head.x0 = kPageW / 2 - w / 2, head.x1 = head.x0 + w, head.y0 = head.y1 = kTop + 24;
        pg.items.push_back(head);
        for (int i = c * kPerPage; i < std::min(int(songs.size()), (c + 1) * kPerPage); ++i) {
            double y = kTop + 70 + 20 * (i - c * kPerPage);
            Item t;
            t.kind = Kind::Text, t.role = Role::Contents, t.size = 12, t.text = titles[size_t(i)];
            t.x0 = kMarginX, t.x1 = kMarginX + text_width(t.text, 12), t.y0 = t.y1 = y;
            // Starts as a copy of the title for its baseline and size; the text and both ends are
            // then replaced.
            Item n = t;
            n.text = std::to_string(starts[size_t(i)]);
            double nw = text_width(n.text, 12);
            n.x1 = kPageW - kMarginX, n.x0 = n.x1 - nw;
            pg.items.push_back(t);
            // leaders between the title and its page
            double dx = text_width(". ", 12);
            std::string dots;
            // What is left between the title and the number, with 6 clear on each side. For a long
            // title this can be negative, and then no leaders are set.
            double room = n.x0 - 6 - (t.x1 + 6);
            for (double u = 0; u + dx <= room; u += dx) dots += ". ";
            if (!dots.empty()) {
                Item d = t;
                d.text = dots;
                // Aligned to the right, so that the dots end at the same distance from the number
                // in every line.
                d.x1 = n.x0 - 6, d.x0 = d.x1 - text_width(dots, 12);
                pg.items.push_back(d);
            }
            pg.items.push_back(n);
        }
        pg.items.push_back(page_number(c + 1, 0, false));
        book.pages.push_back(std::move(pg));
    }
    // Goes on from the contents pages, as next did above, so each song begins on the page printed
    // beside its title.
    int number = contents_pages + 1;
    for (auto& part : parts) {
        for (auto& pg : part.pages) {
            pg.items.push_back(page_number(number++, 0, false));
            book.pages.push_back(std::move(pg));
        }
        // The part's pages are already in the book, and part.pages keeps its count although its
        // items were moved out, so the difference is the number of pages before this song.
        for (auto& r : part.rows) r.page += int(book.pages.size() - part.pages.size());
        book.notes.insert(book.notes.end(), part.notes.begin(), part.notes.end());
        book.rows.insert(book.rows.end(), part.rows.begin(), part.rows.end());
    }
    return book;
}

namespace {
// Works byte by byte, and UTF-8 text passes through unchanged because the four characters replaced
// are plain ASCII.
void xml_escape(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}
// Two decimals without trailing zeros: 12.50 becomes 12.5, and 100.00 becomes 100, because the
// point stops the trimming. A tiny negative value would leave "-0", which is written as 0.
std::string num(double v) {
    char b[32];
    snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}
}  // namespace

// Writes one page, or all of them one below another when page is negative.
std::string svg_of_pages(const Layout& l, int page) {
    size_t first = page < 0 ? 0 : size_t(page), last = page < 0 ? l.pages.size() : size_t(page) + 1;
    // A page past the end selects nothing, and the result is a valid image of one page's height
    // with no content.
    if (first >= l.pages.size()) first = last = 0;
    size_t n = last - first;
    // The case of no pages is split off because n - 1 on an unsigned count would wrap.
    double tall = n == 0 ? kPageH : kPageH * double(n) + kPageGap * double(n - 1);
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" width=\"" + num(kPageW) + "pt\" height=\"" + num(tall) +
         "pt\" viewBox=\"0 0 " + num(kPageW) + " " + num(tall) + "\">\n";
    // The grey shows only in the gaps between pages, since each page paints its own white ground
    // over it.
    if (n > 1) s += "<rect width=\"100%\" height=\"100%\" fill=\"#999\"/>\n";
    for (size_t pg = first; pg < last; ++pg) {
        // Measured from the first page written, so a single page starts at the top whatever its
        // index.
        double dy = (kPageH + kPageGap) * double(pg - first);
        s += "<g transform=\"translate(0 " + num(dy) + ")\" font-family=\"" + std::string(kFontFamily) +
             "\" font-kerning=\"none\">\n";
        s += "<rect width=\"" + num(kPageW) + "\" height=\"" + num(kPageH) + "\" fill=\"#fff\"/>\n";
        for (auto& it : l.pages[pg].items) {
            switch (it.kind) {
            case Kind::Text:
                s += "<text x=\"" + num(it.x0) + "\" y=\"" + num(it.y0) + "\" font-size=\"" + num(it.size) + "\"";
                if (it.bold) s += " font-weight=\"bold\"";
                // Holds the text to the width the layout measured, so another renderer's font
                // cannot shift it against its neighbours.
                s += " textLength=\"" + num(it.x1 - it.x0) + "\" lengthAdjust=\"spacingAndGlyphs\">";
                xml_escape(s, it.text);
                s += "</text>\n";
                break;
            case Kind::Line:
                s += "<line x1=\"" + num(it.x0) + "\" y1=\"" + num(it.y0) + "\" x2=\"" + num(it.x1) + "\" y2=\"" +
                     num(it.y1) + "\" stroke=\"#000\" stroke-width=\"" + num(it.width) + "\"/>\n";
                break;
            case Kind::Arc: {
                // In the middle, a cubic curve with both control points lifted equally reaches 3/4
                // of that lift, so 4/3 of h makes it rise exactly h: for 6 the points are lifted
                // by 8.
                double dx = (it.x1 - it.x0) / 5, up = it.h * 4 / 3;
                s += "<path d=\"M" + num(it.x0) + " " + num(it.y0) + "C" + num(it.x0 + dx) + " " + num(it.y0 - up) +
                     " " + num(it.x1 - dx) + " " + num(it.y1 - up) + " " + num(it.x1) + " " + num(it.y1) +
                     "\" fill=\"none\" stroke=\"#000\" stroke-width=\"" + num(it.width) + "\"/>\n";
                break;
            }
            case Kind::Dot:
                s += "<circle cx=\"" + num(it.x0) + "\" cy=\"" + num(it.y0) + "\" r=\"" + num(it.size) + "\"/>\n";
                break;
            case Kind::Circle:
                s += "<circle cx=\"" + num(it.x0) + "\" cy=\"" + num(it.y0) + "\" r=\"" + num(it.size) +
                     "\" fill=\"none\" stroke=\"#000\" stroke-width=\"" + num(it.width) + "\"/>\n";
                break;
            }
        }
        s += "</g>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace tbscore::sheet
