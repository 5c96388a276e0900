// Jianpu text in: a text of cells is read as the editor's grid (today's
// reader, jianpu_text.cpp), any other text as music (the README's grammar).
#include <algorithm>
#include <cstring>

#include "convert/formats.h"
#include "convert/jianpu_text.h"
#include "convert/text.h"
#include "convert/text_scan.h"

namespace tbscore {

namespace {

using text_scan::column_of;
using text_scan::is_space;
using text_scan::trim;
using text_scan::utf8_at;

// Takes n as the length of a valid character and checks nothing itself; feed() has tested the
// whole line by then. The three bytes E8 8C 89 give 8 << 12 | 0x0C << 6 | 9 = 0x8309.
uint32_t code_point(std::string_view s, size_t i, size_t n) {
    auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[i + k])); };
    if (n == 1) return b(0);
    if (n == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (n == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// A character that is a syllable by itself: CJK ideographs, kana, hangul.
bool syllable_char(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x312F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}
// CJK punctuation: kept with the syllable before it.
bool cjk_punctuation(uint32_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65); }

// The position in this list is the number that header() switches on and the index into
// header_seen, so a change of order or length must be made in those places too.
const char* kHeaders[] = {"title", "subtitle", "composer", "lyricist", "arranger", "tempo", "metronome", "speed"};

// From the written denominator to the model's base value; -1 for any other number, which the
// callers test for.
int value_base(int v) {
    switch (v) {
        case 1: return kWhole;
        case 2: return kHalf;
        case 4: return kQuarter;
        case 8: return kEighth;
        case 16: return k16th;
        case 32: return k32nd;
    }
    return -1;
}

Ratio dot_factor(int dots) { return dots == 0 ? Ratio(1) : dots == 1 ? Ratio(3, 2) : Ratio(7, 4); }

// A length as written values: the one value that is it, else the longest
// values that fit, one after the other (tied).
std::vector<std::pair<int, int>> values_of(Ratio len) {
    std::vector<std::pair<int, int>> out;  // base, dots
    // One value is tried first, so 3/4 comes back as a single dotted half and not as a half tied
    // to a quarter.
    for (int b = kWhole; b <= k32nd; ++b)
        for (int d = 0; d <= 2; ++d)
            if (base_length(b) * dot_factor(d) == len) return {{b, d}};
    // Takes the longest value that still fits, again and again: 5/4 gives a whole (1), then a
    // quarter (1/4). A remainder shorter than a 32nd ends the loop and is left out.
    while (len > Ratio(0) && out.size() < 64) {
        bool found = false;
        for (int b = kWhole; b <= k32nd && !found; ++b)
            for (int d = 2; d >= 0 && !found; --d)
                if (base_length(b) * dot_factor(d) <= len) {
                    out.push_back({b, d});
                    len -= base_length(b) * dot_factor(d);
                    found = true;
                }
        if (!found) break;
    }
    return out;
}

// The default number of notes a tuplet of `actual` stands in the time of.
int default_normal(int actual) {
    if (actual == 2 || actual == 4) return 3;
    // The largest power of two below the count: 3 gives 2, while 5, 6 and 7 give 4, and 9 gives 8.
    int n = 1;
    while (n * 2 < actual) n *= 2;
    return n;
}

bool parse_int(std::string_view s, int& out, int max) {
    // Four digits at most keep the sum far from overflow. On failure out keeps its old value.
    if (s.empty() || s.size() > 4) return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

// "88", "4=88", "4.=60", "8=120": a metronome mark.
bool parse_metronome(std::string_view s, Metronome& m) {
    m = Metronome{};
    auto eq = s.find('=');
    int per = 0;
    if (eq == std::string_view::npos) {
        if (!parse_int(s, per, 999) || per < 1) return false;
        m.per_minute = per;
        return true;
    }
    std::string_view unit = s.substr(0, eq);
    int dots = 0;
    while (!unit.empty() && unit.back() == '.') unit.remove_suffix(1), ++dots;
    int v = 0;
    // For "4.=60" the dots have been stripped from the end by now, so unit is "4" and dots is 1.
    if (!parse_int(unit, v, 32) || value_base(v) < 0 || dots > 2) return false;
    if (!parse_int(s.substr(eq + 1), per, 999) || per < 1) return false;
    m.base = value_base(v), m.dots = dots, m.per_minute = per;
    return true;
}

// "F", "bB", "Bb", "#F", "F#", with an optional octave digit of the
// unmarked 1 ("G3"). False when no signature has that tonic.
bool parse_key_letter(std::string_view s, Key& k) {
    int alter = 0;
    size_t i = 0;
    if (i < s.size() && (s[i] == '#' || s[i] == 'b')) alter = s[i] == '#' ? 1 : -1, ++i;
    if (i >= s.size() || s[i] < 'A' || s[i] > 'G') return false;
    static const int pcs[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int pc = pcs[s[i] - 'A'];
    char letter = s[i];
    ++i;
    // The sign may stand before or after the letter, not on both sides: with one already read, a
    // second stays unread and the length test below refuses the text.
    if (alter == 0 && i < s.size() && (s[i] == '#' || s[i] == 'b')) alter = s[i] == '#' ? 1 : -1, ++i;
    int octave = -100;
    if (i < s.size() && s[i] >= '0' && s[i] <= '8') octave = s[i++] - '0';
    if (i != s.size()) return false;
    // The signature whose tonic is spelled so.
    static const char* names[15] = {"bC", "bG", "bD", "bA", "bE", "bB", "F", "C", "G", "D", "A", "E", "B", "#F", "#C"};
    // Both spellings are brought to the table's form with the sign first, so "Bb" and "bB" look up
    // the same name. A tonic outside the fifteen, such as #G, is not found and gives false.
    std::string want = alter == 1 ? "#" : alter == -1 ? "b" : "";
    want += letter;
    for (int f = -7; f <= 7; ++f)
        if (want == names[f + 7]) {
            // key_of builds a new Key, so the mode and its name, set by the caller from the
            // brackets, are saved and put back.
            Mode mode = k.mode;
            std::string name = k.mode_name;
            k = key_of(f, mode);
            k.mode_name = name;
            // An octave that was written replaces the tonic with a MIDI note number: G4 is 12 * 5
            // + 7 = 67.
            if (octave != -100) k.tonic = 12 * (octave + 1) + ((pc + alter + 12) % 12);
            return true;
        }
    return false;
}

// The last note read, held back from its measure because holds, ties, slur ends, a fermata or a
// breath may still follow as tokens of their own. flush_note() stores it when the next note, a bar
// line, a lyrics line or the end of the text comes.
struct PendingNote {
    bool on = false;
    Note note;
    int holds = 0, last_hold_dots = 0;
    bool plain_quarter = false;  // the head is an undotted quarter: holds may follow
};

// Reads line by line through feed(), which sends each to header(), lyrics() or music(). Music is
// cut into tokens that fill pn, then cur, then p.measures: a note is final when it is flushed, a
// measure when its bar line comes. Each step returns false after fail() has set the place and
// message, and reading stops there. finish() must run once after the last line, since tuplet
// units, pickups, measure numbers and warnings need the whole piece.
struct MusicReader {
    explicit MusicReader(Piece& piece) : p(piece) {}
    Piece& p;
    TextResult r;
    int line_no = 0;
    std::string_view line{};
    bool in_music = false;
    bool header_seen[8] = {};

    Key key = key_of(0);
    // Free until a metre is written, so a text without one gets no warnings about the length of
    // its measures.
    TimeSig time{4, 4, true, {}};
    Measure cur;
    bool cur_has = false;  // the measure under way holds a note or a sign
    // Whether a key or a metre was written since the last closed measure. An empty bar leaves them
    // set, so the sign is shown on the next measure that has notes.
    bool key_token = false, time_token = false;
    // The left bar of the next measure: "|:" is read as the end of one measure but belongs to the
    // start of the one after it.
    BarStyle next_left = BarStyle::None;
    std::vector<int> endings;
    bool in_ending = false;

    // The open tuplets, outermost first, as indices into p.tuplets. finish() relies on this order
    // when it works out nested lengths.
    std::vector<int> tuplet_stack;
    std::vector<int> tuplet_notes;  // the notes read so far in each open tuplet
    // Slurs opened by a "(" that stands apart from its note; the next note takes them all.
    int pending_slurs = 0;
    PendingNote pn;
    // Kept over bar lines, so a note tied from the measure before takes no syllable either.
    bool prev_tied = false;

    // Lyrics: the notes that take a syllable since the last lyrics lines.
    std::vector<std::pair<size_t, size_t>> eligible;
    bool after_lyrics = false;
    int next_verse = 1;
    // Where each verse's last syllable went. It outlives a block of music, so that a melisma or a
    // broken word on a later line can still reach it.
    std::vector<std::pair<size_t, size_t>> last_text;  // per verse; SIZE_MAX: none
    std::vector<size_t> used;                          // per verse: syllables used in this block
    std::vector<bool> word_open;                       // per verse: the last syllable ended with a hyphen

    // The byte counts from the start of the line, not of the token, which is why callers add the
    // token's own position. Returning false lets them report and leave in one statement.
    bool fail(size_t byte, const std::string& what) {
        r.ok = false;
        r.line = line_no;
        r.column = column_of(line, byte);
        r.error = "line " + std::to_string(r.line) + ", column " + std::to_string(r.column) + ": " + what;
        return false;
    }

    // Notes are named by indices because pointers would go stale as the vectors grow. The index of
    // the measure under way equals p.measures.size(), so the same pair finds the note in cur now
    // and in p.measures once the measure is closed.
    Note& note_at(std::pair<size_t, size_t> at) {
        return at.first < p.measures.size() ? p.measures[at.first].notes[at.second] : cur.notes[at.second];
    }

    void push_part(Note n) {
        // Worked out before the note is moved away. Rests, grace notes and the continuation of a
        // tie take no syllable.
        bool takes = !n.rest() && !n.grace && !prev_tied;
        cur.notes.push_back(std::move(n));
        if (takes) eligible.push_back({p.measures.size(), cur.notes.size() - 1});
        // A grace note leaves the tie state alone, so one standing between two tied notes does not
        // make the second take a syllable.
        if (!cur.notes.back().grace) prev_tied = cur.notes.back().tie_next;
    }

    // The note under way into the measure: a length that holds give and no
    // one value writes is tied values, longest first.
    void flush_note() {
        if (!pn.on) return;
        pn.on = false;
        Note n = pn.note;
        if (pn.holds == 0) {
            push_part(n);
            return;
        }
        // The head and every hold but the last are plain quarters, which makes as many quarters as
        // there are holds; the last one may carry dots. "5 - -." has two holds: 2/4 + 1/4 * 3/2 =
        // 7/8, a double-dotted half.
        Ratio len = Ratio(pn.holds, 4) + base_length(kQuarter) * dot_factor(pn.last_hold_dots);
        std::vector<std::pair<int, int>> parts = values_of(len);
        for (size_t i = 0; i < parts.size(); ++i) {
            Note part = n;
            part.base = parts[i].first, part.dots = parts[i].second;
            bool last = i + 1 == parts.size();
            // When one length becomes several notes, the slur starts stay on the first part, while
            // slur ends, fermata, breath and the tie to the following note stay on the last.
            // Between the parts notes are tied and rests are not.
            if (i > 0) part.slur_starts = 0;
            if (!last) {
                part.tie_next = !n.rest();
                part.slur_ends = 0, part.fermata = false, part.breath_after = false;
            }
            push_part(part);
        }
    }

    bool measure_token_first(size_t at, const char* what) {
        // The first note may still wait in pn while cur.notes is empty, so both are tested.
        if (pn.on || !cur.notes.empty())
            return fail(at, std::string(what) + " stands at the start of a measure, before its first note");
        return true;
    }

    void close_measure(BarStyle style, BarStyle left_after) {
        flush_note();
        // Tested after the flush, since the measure's one note may have been waiting. Key, metre,
        // words and other signs remain in place for the next measure, which is how a "|:" at the
        // very start reaches the first one.
        if (cur.notes.empty()) {
            // An empty bar holds no music; its signs wait for the next one.
            if (left_after != BarStyle::None) next_left = left_after;
            return;
        }
        cur.right = style;
        cur.left = next_left;
        next_left = left_after;
        cur.key = key, cur.time = time;
        // The first measure shows its key and metre even when neither was written.
        cur.key_shown = key_token || p.measures.empty();
        cur.time_shown = time_token || p.measures.empty();
        key_token = time_token = false;
        if (in_ending) cur.endings = endings;
        // A repeat end, a double or a final bar ends an open ending by itself; a single bar lets
        // it run on into the next measure, until "]" or a new ending.
        if (in_ending && (style == BarStyle::RepeatEnd || style == BarStyle::RepeatBoth || style == BarStyle::Double ||
                          style == BarStyle::Final))
            cur.ending_ends = true;
        if (cur.ending_ends) in_ending = false;
        p.measures.push_back(std::move(cur));
        cur = Measure{};
        cur_has = false;
    }

    bool bar_line(std::string_view tok, size_t at) {
        // Neither a waiting slur nor a tuplet may cross a bar line, so after the last line just
        // the final measure can have one open.
        if (pending_slurs) return fail(at, "\"(\" opens a slur on the note after it: a bar line came first");
        if (!tuplet_stack.empty()) return fail(at, "a tuplet's \"{\" is still open at the bar line: close it with }");
        BarStyle style = BarStyle::Single, left = BarStyle::None;
        if (tok == "||") style = BarStyle::Double;
        else if (tok == "|]") style = BarStyle::Final;
        else if (tok == "|:") left = BarStyle::RepeatStart;
        else if (tok == ":|") style = BarStyle::RepeatEnd;
        else if (tok == ":|:") style = BarStyle::RepeatBoth;
        else if (tok == "!") style = BarStyle::Dashed;
        close_measure(style, left);
        return true;
    }

    // A note, rest, hold or the signs around them.
    bool note_token(std::string_view t, size_t at) {
        size_t i = 0;
        int slurs = 0;
        bool grace = false;
        // Tuplets opened by this token wait here until the note is read: the note gets them behind
        // those already open, and they join the stack below with that note counted.
        std::vector<int> opened;
        int opened_notes = 0;
        // prefixes
        for (;;) {
            if (i < t.size() && t[i] == '(') {
                ++slurs, ++i;
                continue;
            }
            size_t j = i;
            while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
            // Digits are a tuplet's count if "{" or ":" follows them; otherwise i stays put and
            // the first digit is read as the note.
            if (j > i && j < t.size() && (t[j] == '{' || t[j] == ':')) {
                int actual = 0, normal = 0;
                if (!parse_int(t.substr(i, j - i), actual, 64) || actual < 2)
                    return fail(at + i, "a tuplet is 2 to 64 notes: 3{ ... } for a triplet");
                if (t[j] == ':') {
                    size_t k = j + 1;
                    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
                    if (k >= t.size() || t[k] != '{' || !parse_int(t.substr(j + 1, k - j - 1), normal, 64) || normal < 1)
                        return fail(at + i, "expected a tuplet such as 3{ or 5:4{ (5 notes in the time of 4)");
                    j = k;
                } else {
                    normal = default_normal(actual);
                }
                if (tuplet_stack.size() >= 8) return fail(at + i, "tuplets nest at most eight deep");
                opened.push_back(int(p.tuplets.size()));
                // The eighth is provisional; finish() replaces it when the tuplet's notes are
                // known.
                p.tuplets.push_back({actual, normal, kEighth});
                i = j + 1;
                continue;
            }
            if (i < t.size() && t[i] == 'g' && i + 1 < t.size() && t[i + 1] != 'g') {
                grace = true, ++i;
                continue;
            }
            break;
        }
        // the core
        bool core = false;
        if (i < t.size() && t[i] == '-') {
            if (slurs || grace || !opened.empty())
                return fail(at + i, "\"-\" holds the note before it; a slur, a tuplet or a grace note opens on a note");
            // A bar line flushes the waiting note, so a hold cannot reach back over it.
            if (!pn.on || !pn.plain_quarter)
                return fail(at + i, "\"-\" holds a plain quarter note of its measure (5 - is a half note; a dotted "
                                    "note is 5. and a tie across the bar line 5 ~ | 5)");
            if (pn.last_hold_dots) return fail(at + i, "a dotted hold \"-.\" is the last of its note");
            ++i;
            int dots = 0;
            while (i < t.size() && t[i] == '.') ++dots, ++i;
            if (dots > 2) return fail(at + i - 1, "a note has at most two dots");
            // Holds are merely counted; flush_note() turns them into a length.
            pn.holds++, pn.last_hold_dots = dots;
            core = true;
        } else {
            size_t s = i;
            int alter = 0;
            Accidental acc = Accidental::None;
            // Double signs are tried before single ones, or "##4" would be taken as one sharp
            // followed by a stray "#".
            if (t.substr(i, 2) == "##") alter = 2, acc = Accidental::DoubleSharp, i += 2;
            else if (t.substr(i, 2) == "bb") alter = -2, acc = Accidental::DoubleFlat, i += 2;
            else if (i < t.size() && t[i] == '#') alter = 1, acc = Accidental::Sharp, ++i;
            else if (i < t.size() && t[i] == 'b') alter = -1, acc = Accidental::Flat, ++i;
            else if (i < t.size() && t[i] == 'n') acc = Accidental::Natural, ++i;
            if (i < t.size() && t[i] >= '0' && t[i] <= '7') {
                int degree = t[i] - '0';
                ++i;
                if (degree == 0 && acc != Accidental::None) return fail(at + s, "a rest has no sharp or flat");
                if (degree == 0 && grace) return fail(at + s, "a grace note is a note, not a rest");
                int octave = 0;
                while (i < t.size() && (t[i] == '\'' || t[i] == ',')) octave += t[i] == '\'' ? 1 : -1, ++i;
                if (degree == 0 && octave) return fail(at + s, "a rest has no octave dots");
                if (octave > 4 || octave < -4) return fail(at + s, "at most four octaves up or down");
                int lines = 0, dots = 0;
                while (i < t.size() && t[i] == '_') ++lines, ++i;
                while (i < t.size() && t[i] == '.') ++dots, ++i;
                if (lines > 3) return fail(at + s, "at most three underlines: 5___ is a 32nd");
                if (dots > 2) return fail(at + s, "a note has at most two dots");
                // The note before must go into the measure now, as pn is overwritten next. An
                // error found earlier in the token leaves it waiting.
                flush_note();
                pn = PendingNote{};
                pn.on = true;
                Note& n = pn.note;
                n.degree = degree, n.alter = alter, n.accidental = acc, n.octave = octave;
                // Depends on the base values being numbered in order of halving: "3_" is one step
                // past the quarter, an eighth.
                n.base = kQuarter + lines, n.dots = dots;
                n.grace = grace;
                n.tuplets = tuplet_stack;
                for (int id : opened) n.tuplets.push_back(id);
                // The note counts for each tuplet already open, and opened_notes carries the count
                // for those its own token opens. Grace notes do not count, so a tuplet that holds
                // nothing else is refused at its "}".
                if (!grace)
                    for (auto& c : tuplet_notes) ++c;
                if (!grace) opened_notes = 1;
                // Slurs from a separate "(" and from this token start together, capped at what
                // eight bits hold.
                n.slur_starts = uint8_t(std::min(pending_slurs + slurs, 255));
                pending_slurs = 0;
                pn.plain_quarter = lines == 0 && dots == 0 && !grace;
                core = true;
                cur_has = true;
            } else if (i != s || grace) {
                return fail(at + s, "expected a digit 0-7 after the sign");
            }
        }
        for (int id : opened) tuplet_stack.push_back(id), tuplet_notes.push_back(opened_notes);
        // A "(" or "3{" may be a token of its own. Its slurs wait for the next note; a note read
        // here has already taken them.
        if (!core) pending_slurs += slurs;
        // suffixes
        while (i < t.size()) {
            char c = t[i];
            if (c != '~' && c != ')' && c != '}' && c != '^' && c != ']') break;
            // An ending belongs to the measure and not to the note, so it is handled before the
            // test for a waiting note.
            if (c == ']') {
                if (!in_ending) return fail(at + i, "\"]\" ends a first or second ending, and none is open");
                cur.ending_ends = true;
                ++i;
                continue;
            }
            // The waiting note may come from an earlier token, so "5 )" closes the slur on the 5
            // just as "5)" does.
            if (!pn.on) return fail(at + i, std::string("\"") + c + "\" follows the note it belongs to");
            if (c == '~') {
                if (pn.note.rest()) return fail(at + i, "a rest is not tied");
                pn.note.tie_next = true;
            } else if (c == ')') {
                if (pn.note.slur_ends < 255) ++pn.note.slur_ends;
            } else if (c == '}') {
                if (tuplet_stack.empty()) return fail(at + i, "\"}\" closes a tuplet, and none is open");
                if (tuplet_notes.back() == 0) return fail(at + i, "a tuplet holds notes: 3{5_ 6_ 7_}");
                tuplet_stack.pop_back();
                tuplet_notes.pop_back();
                // A hold after the closing brace would lengthen a note inside the tuplet, so none
                // may follow.
                pn.plain_quarter = false;
            } else {
                pn.note.fermata = true;
            }
            ++i;
        }
        // Anything left unread refuses the whole token, and so does a token that brought no note,
        // slur or tuplet.
        if (i != t.size() || (!core && slurs == 0 && opened.empty() && i == 0))
            return fail(at, "unknown token \"" + std::string(t) +
                                "\": expected a note such as 5 #4 b7' 3_ 6. 1'__, a rest 0, a hold -, a bar line, "
                                "a key 1=F or a metre 2/4 (the README lists every sign)");
        return true;
    }

    bool word_token(std::string_view t, size_t at) {
        auto lower = [](std::string_view s) {
            std::string o(s);
            for (auto& c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
            return o;
        };
        // The lower-case copy serves "free" and the jump words. Keys, V and T are compared as
        // written, because in a key "b" is a flat and "B" a note.
        std::string lw = lower(t);
        if (t == ".")
            return fail(at, "\".\" alone is an empty cell of the editor's grid, which a text of music has no "
                            "use for: a dotted note is 5. (no space)");
        if (t.size() >= 3 && t[0] == '{' && (t[1] == '0') && (t[2] == 'x' || t[2] == 'X'))
            return fail(at, "a cell value " + std::string(t) + " belongs to a text of cells only; write the note");
        if (t.substr(0, 2) == "1=") {
            if (!measure_token_first(at, "a key")) return false;
            std::string_view rest = t.substr(2);
            Key k;
            auto paren = rest.find('(');
            if (paren != std::string_view::npos) {
                // Also refuses empty brackets: in "C()" the bracket is at 1 and the size is 3, and
                // 3 > 2.
                if (rest.back() != ')' || paren + 2 > rest.size() - 1)
                    return fail(at, "expected a mode in brackets after the key: 1=C(minor)");
                std::string mode(rest.substr(paren + 1, rest.size() - paren - 2));
                if (mode == "major") k.mode = Mode::Major;
                else if (mode == "minor") k.mode = Mode::Minor;
                else k.mode = Mode::Other, k.mode_name = mode;
                rest = rest.substr(0, paren);
            }
            if (!parse_key_letter(rest, k))
                return fail(at, "expected a key such as 1=C 1=F 1=bB 1=#F (one of the 15 signatures), "
                                "with its octave if not the nearest to middle C (1=G4)");
            key = k;
            key_token = true;
            cur_has = true;
            return true;
        }
        if (lw == "free") {
            if (!measure_token_first(at, "a metre")) return false;
            time = TimeSig{4, 4, true, {}};
            time_token = true;
            cur_has = true;
            return true;
        }
        auto slash = t.find('/');
        if (slash != std::string_view::npos && slash > 0 && t[0] >= '1' && t[0] <= '9') {
            if (!measure_token_first(at, "a metre")) return false;
            // "7/8(2+2+3)" splits into num "7", den "8" and groups "2+2+3", whose sum must be the
            // 7 beats.
            std::string_view num = t.substr(0, slash), den = t.substr(slash + 1), groups;
            auto paren = den.find('(');
            if (paren != std::string_view::npos) {
                if (den.back() != ')') return fail(at, "expected beat groups such as 7/8(2+2+3)");
                groups = den.substr(paren + 1, den.size() - paren - 2);
                den = den.substr(0, paren);
            }
            TimeSig ts;
            ts.free = false;
            if (!parse_int(num, ts.beats, 64) || ts.beats < 1 || !parse_int(den, ts.beat_type, 64) ||
                value_base(ts.beat_type) < 0)
                return fail(at, "expected a metre such as 2/4 3/4 6/8 (beats 1-64 over 1 2 4 8 16 32), or free");
            int sum = 0;
            while (!groups.empty()) {
                auto plus = groups.find('+');
                int g = 0;
                if (!parse_int(groups.substr(0, plus), g, 64) || g < 1)
                    return fail(at, "expected beat groups such as 7/8(2+2+3)");
                ts.groups.push_back(g);
                sum += g;
                groups = plus == std::string_view::npos ? std::string_view{} : groups.substr(plus + 1);
            }
            if (!ts.groups.empty() && sum != ts.beats)
                return fail(at, "the beat groups add up to " + std::to_string(sum) + ", the metre has " +
                                    std::to_string(ts.beats));
            time = ts;
            time_token = true;
            cur_has = true;
            return true;
        }
        if (t.size() >= 3 && t[0] == '[' && t[1] >= '1' && t[1] <= '9') {
            std::vector<int> nums;
            size_t i = 1;
            while (i < t.size()) {
                if (t[i] < '1' || t[i] > '9' || i + 1 >= t.size() || t[i + 1] != '.')
                    return fail(at, "expected an ending such as [1. [2. or [1.2.");
                nums.push_back(t[i] - '0');
                i += 2;
            }
            if (!measure_token_first(at, "an ending")) return false;
            // A new ending closes one still open, and its last measure is already stored. Without
            // this, "[1. 5 | [2. 6 |" would leave the first ending without an end.
            if (in_ending && !cur.ending_starts && !p.measures.empty() && !p.measures.back().endings.empty())
                p.measures.back().ending_ends = true;
            endings = nums;
            in_ending = true;
            cur.ending_starts = true;
            cur_has = true;
            return true;
        }
        if (t == "]") {
            if (!in_ending) return fail(at, "\"]\" ends a first or second ending, and none is open");
            cur.ending_ends = true;
            return true;
        }
        static const struct { const char* word; uint16_t flag; } jumps[] = {
            {"segno", kSegno}, {"coda", kCoda}, {"tocoda", kToCoda}, {"d.c.", kDaCapo}, {"d.s.", kDalSegno}, {"fine", kFine}};
        for (auto& j : jumps)
            if (lw == j.word) {
                // Flags are combined, so one measure can carry several jump signs.
                cur.jumps |= j.flag;
                cur_has = true;
                return true;
            }
        if (t == "V") {
            if (!pn.on) return fail(at, "a breath mark V follows the note it comes after");
            pn.note.breath_after = true;
            return true;
        }
        if (t == "~") {
            if (!pn.on || pn.note.rest()) return fail(at, "a tie ~ follows the note it ties");
            // Set on the waiting note, so "5 - ~" ties the last value that the held length turns
            // into.
            pn.note.tie_next = true;
            return true;
        }
        if (t.size() >= 2 && t[0] == 'T' && t[1] == '=') {
            if (!parse_metronome(t.substr(2), cur.metronome))
                return fail(at, "expected a metronome mark such as T=96 or T4.=60");
            cur_has = true;
            return true;
        }
        if (t.size() >= 3 && t[0] == 'T' && t[1] >= '1' && t[1] <= '9') {
            // The "=" is required, because "T96" would otherwise pass as the bare number 96.
            if (!parse_metronome(t.substr(1), cur.metronome) || t.find('=') == std::string_view::npos)
                return fail(at, "expected a metronome mark such as T=96 or T4.=60");
            cur_has = true;
            return true;
        }
        return note_token(t, at);
    }

    // A quoted text from i (at its opening quote); the text unescaped.
    bool quoted(std::string_view l, size_t& i, std::string& out) {
        size_t start = i++;
        out.clear();
        while (i < l.size() && l[i] != '"') {
            // A backslash is dropped and the character behind it is taken as it is, which is how a
            // quote gets into the text.
            if (l[i] == '\\' && i + 1 < l.size()) ++i;
            out += l[i++];
        }
        if (i >= l.size()) return fail(start, "the text in quotes is not closed: expected \"");
        ++i;
        return true;
    }

    // A word broken off before its next syllable: its last syllable ends it.
    void end_word(size_t v) {
        // Repairs a syllable stored in the belief that more would follow: a Begin becomes a Single
        // and a Middle an End, so no drawn or written hyphen leads nowhere.
        if (!word_open[v]) return;
        word_open[v] = false;
        if (v >= last_text.size() || last_text[v].first == SIZE_MAX) return;
        Syllable& s = note_at(last_text[v]).lyrics[v];
        if (s.kind == Syllable::Begin) s.kind = Syllable::Single;
        if (s.kind == Syllable::Middle) s.kind = Syllable::End;
    }

    // Music after lyrics starts the notes that the next lyrics are for.
    void new_block() {
        // A word goes on over the lines only from the last note of one to
        // the first of the next: notes left without a syllable end it.
        for (size_t v = 0; v < word_open.size(); ++v)
            if ((v < used.size() ? used[v] : 0) < eligible.size()) end_word(v);
        // last_text, word_open and prev_tied are left as they are: words and ties may run on from
        // the line above, while notes and syllables are counted anew.
        eligible.clear();
        after_lyrics = false;
        next_verse = 1;
        used.clear();
    }

    bool music(std::string_view l) {
        size_t i = 0;
        while (i < l.size()) {
            if (is_space(l[i])) {
                ++i;
                continue;
            }
            if (l[i] == '%') break;
            size_t start = i;
            in_music = true;
            // Done at the first token and not at the start of the line, so blank and comment lines
            // between music and further verses do not start a new block.
            if (after_lyrics) new_block();
            if (l[i] == '"' || (l[i] == 'T' && i + 1 < l.size() && l[i + 1] == '"')) {
                bool tempo = l[i] == 'T';
                if (tempo) ++i;
                std::string text;
                if (!quoted(l, i, text)) return false;
                if (tempo) cur.tempo_text = text;
                else cur.words = cur.words.empty() ? text : cur.words + " " + text;
                cur_has = true;
                continue;
            }
            // Longer signs stand before those they begin with; with "|" first, "||" would be read
            // as two bar lines.
            static const char* bars[] = {":|:", ":|", "|:", "||", "|]", "|"};
            bool bar = false;
            for (const char* b : bars) {
                size_t n = std::strlen(b);
                if (l.substr(i, n) == b) {
                    if (!bar_line(b, start)) return false;
                    i += n;
                    bar = true;
                    break;
                }
            }
            if (bar) continue;
            if (l[i] == '!') {
                if (!bar_line("!", start)) return false;
                ++i;
                continue;
            }
            // A token stops before ":|", so "5:|" is a note and a bar line, while the colon of
            // "5:4{" stays inside. "!" does not end a token and needs a space before it.
            while (i < l.size() && !is_space(l[i]) && l[i] != '|' && l[i] != '"' && l[i] != '%' &&
                   !(l[i] == ':' && i + 1 < l.size() && l[i + 1] == '|'))
                ++i;
            if (!word_token(l.substr(start, i - start), start)) return false;
        }
        return true;
    }

    // A lyrics line: syllables for the notes of the music lines above it.
    bool lyrics(std::string_view l, size_t from, int verse) {
        // The last note must be among the eligible ones before syllables are handed out. It is
        // final from here on: a hold or a tie after the lyrics line no longer reaches it.
        flush_note();
        after_lyrics = true;
        // A plain "w:" takes the verse after the previous lyrics line's: three in a row are verses
        // 1, 2 and 3, and one after "w3:" is verse 4.
        if (verse == 0) verse = next_verse;
        if (verse > 99) return fail(from, "at most 99 verses");
        next_verse = verse + 1;
        size_t v = size_t(verse - 1);
        if (used.size() <= v) used.resize(v + 1, 0);
        if (last_text.size() <= v) last_text.resize(v + 1, {SIZE_MAX, 0});
        if (word_open.size() <= v) word_open.resize(v + 1, false);
        struct Unit {
            std::string text;
            bool hyphen_after = false;
            char mark = 0;  // '_' melisma, '*' no syllable
            size_t at = 0;
        };
        std::vector<Unit> units;
        Unit u;
        bool open = false;
        // Ends the unit being collected and is harmless when none is open, so each separator below
        // can call it freely.
        auto end_unit = [&] {
            if (open && u.text.empty()) u.mark = '*';  // {}: no syllable
            if (open) units.push_back(u);
            u = Unit{};
            open = false;
        };
        size_t i = from;
        while (i < l.size()) {
            char c = l[i];
            if (c == '%') break;
            if (is_space(c)) {
                end_unit();
                ++i;
                continue;
            }
            if (c == '-') {
                // The hyphen may touch the syllable or follow after a space: "mo-li" and "mo - li"
                // give the same two units. After a mark it has no effect.
                if (open) u.hyphen_after = true;
                else if (!units.empty() && !units.back().mark) units.back().hyphen_after = true;
                end_unit();
                ++i;
                continue;
            }
            if (c == '_' || c == '*') {
                end_unit();
                Unit m;
                m.mark = c, m.at = i;
                units.push_back(m);
                ++i;
                continue;
            }
            if (c == '{') {
                end_unit();
                size_t s = i++;
                u.at = s;
                // Braces make one syllable of text that spaces, hyphens or CJK characters would
                // split. The unit stays open afterwards, so letters right behind the brace join
                // it.
                while (i < l.size() && l[i] != '}') {
                    if (l[i] == '\\' && i + 1 < l.size()) ++i;
                    u.text += l[i++];
                }
                if (i >= l.size()) return fail(s, "a syllable in braces is not closed: expected }");
                ++i;
                open = true;
                continue;
            }
            if (c == '\\' && i + 1 < l.size()) {
                // the character after it as it is
                if (!open) u.at = i, open = true;
                // The full length of the character is taken, so an escaped CJK character is not
                // cut in two; the minimum of 1 keeps the loop moving.
                size_t n = std::max<size_t>(1, utf8_at(l, i + 1));
                u.text.append(l.substr(i + 1, n));
                i += 1 + n;
                continue;
            }
            size_t n = std::max<size_t>(1, utf8_at(l, i));
            uint32_t cp = code_point(l, i, n);
            if (syllable_char(cp)) {
                // Closed both before and after, so "好一朵" needs no spaces to become three units.
                end_unit();
                u.at = i;
                u.text.assign(l.substr(i, n));
                open = true;
                i += n;
                end_unit();
                continue;
            }
            // With no finished syllable to join, the sign falls through and is read as ordinary
            // text.
            if (cjk_punctuation(cp) && !open && !units.empty() && !units.back().mark) {
                units.back().text.append(l.substr(i, n));
                i += n;
                continue;
            }
            if (!open) u.at = i, open = true;
            u.text.append(l.substr(i, n));
            i += n;
        }
        end_unit();
        for (auto& un : units) {
            if (used[v] >= eligible.size())
                return fail(un.at, "more syllables than notes in the music above (verse " + std::to_string(verse) +
                                       "; a rest, a grace note or a tied note takes none)");
            // Each unit uses up a note, the marks "*" and "_" included.
            auto at = eligible[used[v]++];
            if (un.mark == '*') {
                end_word(v);
                continue;
            }
            if (un.mark == '_') {
                // The extension goes on the last syllable sung in this verse, even one from an
                // earlier line. An open word stays open, so "mo- _ li" is still one word over
                // three notes.
                if (last_text[v].first != SIZE_MAX) note_at(last_text[v]).lyrics[v].extend = true;
                continue;
            }
            Note& n = note_at(at);
            // The position in the list is the verse, so lower verses that are silent on this note
            // get empty entries.
            if (n.lyrics.size() <= v) n.lyrics.resize(v + 1);
            Syllable& s = n.lyrics[v];
            s.text = un.text;
            // "mo- li- hua" gives Begin, Middle and End: the first opens a word, the second finds
            // it open and keeps it so, the third closes it.
            s.kind = word_open[v] ? (un.hyphen_after ? Syllable::Middle : Syllable::End)
                                  : (un.hyphen_after ? Syllable::Begin : Syllable::Single);
            word_open[v] = un.hyphen_after;
            last_text[v] = at;
            if (p.verses < verse) p.verses = verse;
        }
        return true;
    }

    bool header(std::string_view body, size_t offset, int which) {
        const char* name = kHeaders[which];
        size_t colon = std::strlen(name);
        std::string_view value = trim(body.substr(colon + 1));
        // in_music is set by the first music token, not by a bar line, and stays set for the rest
        // of the text.
        if (in_music)
            return fail(offset, std::string("a header line after the first bar: \"") + name + ":\" lines come first");
        if (header_seen[which]) return fail(offset, std::string("a second ") + name + ": line");
        header_seen[which] = true;
        Header& h = p.header;
        std::string v(value);
        for (char& c : v)
            if (c == '\r') c = ' ';  // a line of its own, as the writer keeps it
        size_t value_at = offset + colon + 1;
        while (value_at < line.size() && is_space(line[value_at])) ++value_at;
        switch (which) {
            case 0: h.title = v; break;
            case 1: h.subtitle = v; break;
            case 2: h.composer = v; break;
            case 3: h.lyricist = v; break;
            case 4: h.arranger = v; break;
            case 5: h.tempo_text = v; break;
            case 6:
                // Just the metronome and speed lines drop a "%" comment; in a title or a name the
                // sign is kept as text.
                if (!parse_metronome(trim(value.substr(0, value.find('%'))), h.metronome))
                    return fail(value_at, "expected a metronome mark such as 88 (quarters a minute), 4.=60 or 8=120");
                break;
            case 7: {
                int n = 0;
                if (!parse_int(trim(value.substr(0, value.find('%'))), n, 99) || n < 1)
                    return fail(value_at, "expected a speed from 1 to 99 after \"speed:\"");
                h.speed = n;
                break;
            }
        }
        return true;
    }

    bool feed(std::string_view l) {
        line = l;
        for (size_t i = 0; i < l.size();) {
            // The whole line is checked before anything is read from it, because the lyrics reader
            // decodes characters without testing their bytes.
            size_t n = utf8_at(l, i);
            if (!n) return fail(i, "the text is not UTF-8 here (save it as UTF-8)");
            i += n;
        }
        size_t lead = 0;
        while (lead < l.size() && is_space(l[lead])) ++lead;
        std::string_view rest = l.substr(lead);
        for (int k = 0; k < 8; ++k) {
            size_t n = std::strlen(kHeaders[k]);
            if (rest.size() > n && rest.substr(0, n) == kHeaders[k] && rest[n] == ':') return header(rest, lead, k);
        }
        if (rest.substr(0, 2) == "w:") return lyrics(l, lead + 2, 0);
        size_t digits = 1;
        while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        int verse = 0;
        // "w2:" names its verse. A number starting with 0 or above 99 does not match, and the line
        // is then read as music.
        if (!rest.empty() && rest[0] == 'w' && digits > 1 && digits < rest.size() && rest[digits] == ':' && rest[1] != '0' &&
            parse_int(rest.substr(1, digits - 1), verse, 99))
            return lyrics(l, lead + digits + 1, verse);
        if (trim(l.substr(0, l.find('%'))) == "page") return true;  // the grid's pages: no music
        return music(l);
    }

    void finish() {
        flush_note();
        // Comes after the flush, so that the last note counts when deciding whether a verse
        // stopped short of the end and its open word must be closed.
        new_block();  // the notes after the last lyrics end their words too
        // Music after the last bar line becomes a measure of its own with a single bar; signs
        // without a note are left out.
        if (!cur.notes.empty()) close_measure(BarStyle::Single, BarStyle::None);
        if (in_ending && !p.measures.empty() && !p.measures.back().endings.empty()) p.measures.back().ending_ends = true;
        // A tuplet's written value: what its notes add up to over its count.
        std::vector<Ratio> sum(p.tuplets.size(), Ratio(0));
        std::vector<int> first(p.tuplets.size(), -1);
        for (auto& m : p.measures)
            for (auto& n : m.notes) {
                if (n.grace) continue;
                for (size_t k = 0; k < n.tuplets.size(); ++k) {
                    int id = n.tuplets[k];
                    Ratio len = base_length(n.base) * dot_factor(n.dots);
                    // The tuplets behind k lie inside it and shrink the note for it: an eighth in
                    // an inner triplet counts 1/8 * 2/3 = 1/12 towards the outer one. The tuplet's
                    // own ratio is left out, as its written value is wanted.
                    for (size_t q = k + 1; q < n.tuplets.size(); ++q)
                        len = len * Ratio(p.tuplets[size_t(n.tuplets[q])].normal, p.tuplets[size_t(n.tuplets[q])].actual);
                    sum[size_t(id)] += len;
                    if (first[size_t(id)] < 0) first[size_t(id)] = n.base;
                }
            }
        for (size_t t = 0; t < p.tuplets.size(); ++t) {
            // For "3{5 6_}" the sum is 1/4 + 1/8 = 3/8, and a third of it is 1/8: the unit is an
            // eighth although the first note is a quarter. If no plain value fits, the first
            // note's base remains.
            Ratio unit = sum[t] / Ratio(p.tuplets[t].actual);
            p.tuplets[t].unit = first[t] < 0 ? kEighth : first[t];
            for (int b = kWhole; b <= k32nd + 2; ++b)
                if (unit == base_length(b)) p.tuplets[t].unit = b;
        }
        // Measures: a first one shorter than its metre is a pickup (measure 0);
        // any other but the last that does not hold its metre is said.
        for (size_t i = 0; i < p.measures.size(); ++i) {
            Measure& m = p.measures[i];
            mark_accidentals(m);
            if (m.time.free) continue;
            Ratio have = measure_filled(p, m), want = measure_length(m.time);
            // A piece of one short measure is not a pickup, since nothing follows it.
            if (i == 0 && have < want && p.measures.size() > 1) m.pickup = true;
        }
        // With a pickup the numbers start at 0, so the first full measure is number 1.
        int number = !p.measures.empty() && p.measures[0].pickup ? 0 : 1;
        for (size_t i = 0; i < p.measures.size(); ++i) {
            Measure& m = p.measures[i];
            m.number = number++;
            if (m.time.free || m.pickup) continue;
            Ratio have = measure_filled(p, m), want = measure_length(m.time);
            // The last measure may be short without a warning, as pieces with a pickup often end
            // so; too long a one is still reported.
            if (have == want || (i + 1 == p.measures.size() && have < want)) continue;
            r.warnings.push_back({m.number, "holds " + length_words(have) + ", its metre " + std::to_string(m.time.beats) +
                                                "/" + std::to_string(m.time.beat_type) + " " + length_words(want)});
        }
    }
};

}  // namespace

TextResult parse_music_text(std::string_view text, Piece& out) {
    out = Piece{};
    MusicReader rd(out);
    // Set before the first line, because fail() is what turns it to false.
    rd.r.ok = true;
    if (!text_scan::each_line(text, &rd.line_no, [&](std::string_view l) { return rd.feed(l); })) return rd.r;
    // Checked before finish(), which would store the measure as if it were complete. The place
    // given is the end of the last line read.
    if (rd.pending_slurs || !rd.tuplet_stack.empty()) {
        rd.fail(rd.line.size(), rd.pending_slurs ? "\"(\" opens a slur on a note, and none follows"
                                                 : "a tuplet's \"{\" is not closed: expected }");
        return rd.r;
    }
    rd.finish();
    return rd.r;
}

Outcome read_text(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A text of cells is the editor's grid and keeps its cells exactly.
    TextReadResult cells = parse_jianpu_text(text, out.score);
    // The grid reader goes first. Its own errors are not passed on: a text it refuses is tried as
    // music, and the message the user sees is that of the music reader.
    if (cells.ok) {
        if (cells.headers.title) out.title = *cells.headers.title;
        if (cells.headers.speed) out.speed = *cells.headers.speed;
        // Copies the title and speed from the song into the piece's header, so both must be set
        // before it.
        song_of_grid(out);
        Outcome r;
        r.ok = true;
        r.warnings = cells.warnings;
        return r;
    }
    // Clears whatever the grid attempt left in the song before the text is read again as music.
    out = Song{};
    TextResult music = parse_music_text(text, out.piece);
    Outcome r;
    r.ok = music.ok;
    r.error = music.error;
    r.warnings = music.warnings;
    if (!r.ok) return r;
    out.title = out.piece.header.title;
    out.speed = out.piece.header.speed;
    return r;
}

}  // namespace tbscore
