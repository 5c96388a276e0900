// MusicXML out: the piece as a part-wise MusicXML 3.1 document, one part,
// one voice, at concert pitch.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <pugixml.hpp>
#include <sstream>
#include <zip.h>

#include "convert/musicxml.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

// Builds the score as an XML tree in memory and returns it as text, and packs such text into a zip
// container on request. musicxml_of() first settles the tempo and a divisions value, then writes
// the header, the credits, the part list and the measures from first to last. Within a measure the
// order is attributes, left bar line, directions, notes, closing directions, right bar line. One
// Writer serves the whole piece and carries open slurs, open tuplets and a pending tie from note
// to note, so notes must reach it in score order and its divisions must be final before the first
// duration is written.
constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
const char* const kSteps[7] = {"C", "D", "E", "F", "G", "A", "B"};
const char* const kTypes[8] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th"};

void text_child(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// The second modulo brings a negative remainder back into 0 to m - 1, which flat keys need: -1 in
// 7 gives 6.
int mod(int a, int m) { return ((a % m) + m) % m; }

// The alteration a key signature gives a letter (0 C .. 6 B).
int signature_alter(int fifths, int letter) {
    // Letters in the order a signature takes them up, so the first |fifths| entries are the
    // altered ones. With fifths = -1 only letter 6 (B) is flat; with 2, letters 3 and 0 (F and C)
    // are sharp.
    static const int sharps[7] = {3, 0, 4, 1, 5, 2, 6}, flats[7] = {6, 2, 5, 1, 4, 0, 3};
    for (int i = 0; i < fifths && i < 7; ++i)
        if (sharps[i] == letter) return 1;
    for (int i = 0; i < -fifths && i < 7; ++i)
        if (flats[i] == letter) return -1;
    return 0;
}

// The letter indexes kSteps and kNatural, and the alteration is in semitones from the natural
// letter.
struct Written {
    int letter, alter, octave;
};

// The written spelling of a note: the letter is the degree's in the key
// (1=F's 4 is B flat), the alteration and octave what make its pitch.
Written written(const Key& k, const Note& n) {
    // Each fifth moves the tonic four letters up. For 1=F (fifths -1) and degree 4 this is -4 + 3
    // = -1, which wraps to 6, the letter B.
    int letter = mod(4 * k.fifths + n.degree - 1, 7);
    int p = midi_pitch(k, n);
    int best = 0, best_d = 1 << 30;
    for (int o = -2; o <= 10; ++o) {
        // The distance in semitones from the natural letter in octave o, where octave 4 holds MIDI
        // 60 to 71. The octave with the smallest distance wins and that distance becomes the
        // alteration: B flat at 70 is 71 - 1 in octave 4, so alter is -1. Taking the octave from
        // the pitch alone would go wrong for a C flat or a B sharp, which sound across the octave
        // line.
        int d = p - (12 * (o + 1) + kNatural[letter]);
        if (std::abs(d) < std::abs(best_d)) best_d = d, best = o;
    }
    return {letter, best_d, best};
}

const char* accidental_name(int alter) {
    switch (alter) {
        case 0: return "natural";
        case 1: return "sharp";
        case -1: return "flat";
        case 2: return "double-sharp";
        case -2: return "flat-flat";
    }
    // Beyond two sharps or flats there is no name; the caller then leaves out the sign but still
    // writes the alteration in the pitch.
    return nullptr;
}

std::string number(double v) {
    char buf[32];
    // Whole values go out without decimals, so 90.0 becomes 90 and 92.5 becomes 92.50.
    if (v == double(int64_t(v))) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string endings_text(const std::vector<int>& e) {
    std::string s;
    // The separator goes before every entry but the first: {1, 2} gives "1, 2", and an empty list
    // gives an empty string.
    for (size_t i = 0; i < e.size(); ++i) s += (i ? ", " : "") + std::to_string(e[i]);
    return s;
}

const char* bar_style(BarStyle b) {
    switch (b) {
        case BarStyle::Double: return "light-light";
        case BarStyle::Final: return "light-heavy";
        case BarStyle::RepeatStart: return "heavy-light";
        case BarStyle::RepeatEnd: return "light-heavy";
        case BarStyle::RepeatBoth: return "heavy-heavy";
        case BarStyle::Dashed: return "dashed";
        case BarStyle::None: return "none";
        default: return "regular";
    }
}

// Holds a reference to the piece, which must outlive it. The slurs, tuplets and tied_in fields are
// the state left by the notes written so far, and note() both reads and updates them.
struct Writer {
    explicit Writer(const Piece& piece) : p(piece) {}
    const Piece& p;
    // Units to a quarter note, the scale of every duration written. musicxml_of() raises it before
    // any note is written and it must not change after that, since the document states it once, in
    // the first measure.
    int64_t divisions = 2;
    std::vector<int> slurs;  // the numbers of the slurs open, the last started last
    struct OpenTuplet {
        int id;
        Ratio filled;  // written length inside it so far
        int number;
    };
    // A stack with the outermost tuplet first, so the index is the nesting depth and the bracket
    // number is the index plus one.
    std::vector<OpenTuplet> tuplets;

    int64_t duration(Ratio len) const {
        // Lengths are fractions of a whole note, hence four quarters' worth of divisions. With 6
        // divisions a triplet eighth of 1/12 becomes 24/12 = 2. A length that still does not come
        // out whole is rounded to the nearest unit, halves upward.
        Ratio d = len * Ratio(4 * divisions);
        return d.den == 1 ? d.num : (d.num + d.den / 2) / d.den;
    }

    // The written length of a note inside the tuplet at depth `depth` (the
    // ratios of the tuplets deeper than it applied).
    Ratio inside(const Note& n, size_t depth) const {
        Note plain = n;
        // Drops the ratio at this depth and those outside it. An eighth in a plain triplet then
        // counts 1/8 rather than its sounding 1/12, the same measure in which note() works out
        // when the tuplet is full.
        plain.tuplets.assign(n.tuplets.begin() + long(depth) + 1, n.tuplets.end());
        plain.grace = false;
        return note_length(p, plain);
    }

    // A positive speed, the length setting quarter_ms() understands, takes precedence over the
    // mark. Callers must supply words, a speed or a mark with a positive rate, because MusicXML
    // wants at least one direction-type in a direction.
    void metronome_direction(pugi::xml_node m, const std::string& words, const Metronome& mark, int speed) {
        auto d = m.append_child("direction");
        d.append_attribute("placement") = "above";
        if (!words.empty()) text_child(d.append_child("direction-type"), "words", words);
        if (speed > 0) {
            // Shown as a whole number of quarters a minute, played exactly.
            char bpm[32], shown[32];
            // Two texts from one value: at 700 ms to the quarter the sound element gets 85.71 and
            // the reader sees 86.
            std::snprintf(bpm, sizeof bpm, "%.2f", 60000.0 / quarter_ms(speed));
            std::snprintf(shown, sizeof shown, "%.0f", 60000.0 / quarter_ms(speed));
            auto mt = d.append_child("direction-type").append_child("metronome");
            text_child(mt, "beat-unit", "quarter");
            text_child(mt, "per-minute", shown);
            d.append_child("sound").append_attribute("tempo") = bpm;
        } else if (mark.per_minute > 0) {
            auto mt = d.append_child("direction-type").append_child("metronome");
            // The clamp keeps an out-of-range base inside the eight names of kTypes.
            text_child(mt, "beat-unit", kTypes[std::clamp(mark.base, 0, 7)]);
            for (int i = 0; i < mark.dots; ++i) mt.append_child("beat-unit-dot");
            text_child(mt, "per-minute", std::to_string(mark.per_minute));
            Note beat;
            beat.base = mark.base, beat.dots = mark.dots;
            // The sound tempo counts quarters, while the mark may count another beat, so the rate
            // is scaled by the quarters in one beat. A dotted quarter at 60 is 3/8 * 4 = 3/2
            // quarters, giving a tempo of 90.
            Ratio q = note_length(p, beat) * Ratio(4);
            d.append_child("sound").append_attribute("tempo") = number(mark.per_minute * double(q.num) / double(q.den)).c_str();
        }
    }

    // A sign replaces the words, so words may be null only when a sign is given. A null sound_attr
    // leaves out the sound element and its value is then not read.
    void words_direction(pugi::xml_node m, const char* words, const char* sign, const char* sound_attr,
                         const char* sound_value) {
        auto d = m.append_child("direction");
        d.append_attribute("placement") = "above";
        auto dt = d.append_child("direction-type");
        if (sign) dt.append_child(sign);
        else text_child(dt, "words", words);
        if (sound_attr) d.append_child("sound").append_attribute(sound_attr) = sound_value;
    }

    void note(pugi::xml_node m, const Measure& meas, const Note& n) {
        // The children below are appended in the sequence the MusicXML schema prescribes for a
        // note: grace, pitch or rest, duration, tie, voice, type, dots, accidental,
        // time-modification, notations, lyrics. Moving a block changes the output order and can
        // make the document invalid.
        auto x = m.append_child("note");
        if (n.grace) x.append_child("grace");
        Written w{};
        if (n.rest()) {
            x.append_child("rest");
        } else {
            w = written(meas.key, n);
            auto pi = x.append_child("pitch");
            text_child(pi, "step", kSteps[w.letter]);
            if (w.alter) text_child(pi, "alter", std::to_string(w.alter));
            text_child(pi, "octave", std::to_string(w.octave));
        }
        // A grace note takes no time from the measure, and MusicXML gives it no duration element.
        if (!n.grace) text_child(x, "duration", std::to_string(duration(note_length(p, n))));
        // The incoming tie comes from tied_in, left by an earlier note; the outgoing one is the
        // note's own flag. Both are written twice, as tie for the sound here and as tied for the
        // drawing under notations.
        bool tie_in = !n.rest() && tied_in, tie_out = !n.rest() && n.tie_next;
        if (tie_in) x.append_child("tie").append_attribute("type") = "stop";
        if (tie_out) x.append_child("tie").append_attribute("type") = "start";
        text_child(x, "voice", "1");
        text_child(x, "type", kTypes[std::clamp(n.base, 0, 7)]);
        for (int i = 0; i < n.dots; ++i) x.append_child("dot");
        if (!n.rest()) {
            // The sign the model marks; and every alteration outside the
            // key signature (as tbconv always wrote sharps).
            // (the staff's sign for the written pitch: #4 in 1=F is B natural)
            int a = n.accidental != Accidental::None || w.alter != signature_alter(meas.key.fifths, w.letter) ? w.alter : 99;
            if (a != 99 && accidental_name(a)) text_child(x, "accidental", accidental_name(a));
        }
        if (!n.tuplets.empty()) {
            // Nested ratios multiply into one: a 3:2 inside a 5:4 is written as 15 in the time of
            // 8. Ids outside the piece's table add no factor.
            int64_t actual = 1, normal = 1;
            for (int id : n.tuplets)
                if (id >= 0 && id < int(p.tuplets.size())) actual *= p.tuplets[size_t(id)].actual, normal *= p.tuplets[size_t(id)].normal;
            auto tm = x.append_child("time-modification");
            text_child(tm, "actual-notes", std::to_string(actual));
            text_child(tm, "normal-notes", std::to_string(normal));
            // The normal type is needed only when the note's value differs from the tuplet's unit,
            // such as a quarter within a triplet of eighths; without it the note's own type would
            // be taken as the unit.
            if (n.tuplets.size() == 1 && n.tuplets[0] >= 0 && n.tuplets[0] < int(p.tuplets.size()) &&
                p.tuplets[size_t(n.tuplets[0])].unit != n.base)
                text_child(tm, "normal-type", kTypes[std::clamp(p.tuplets[size_t(n.tuplets[0])].unit, 0, 7)]);
        }
        // Notations: ties, slurs, tuplet brackets, fermata, breath.
        pugi::xml_node nt;
        // Creates the notations element at its first use, so a note without any gets no empty
        // element and the others share one.
        auto notations = [&] {
            if (!nt) nt = x.append_child("notations");
            return nt;
        };
        if (tie_in) notations().append_child("tied").append_attribute("type") = "stop";
        if (tie_out) notations().append_child("tied").append_attribute("type") = "start";
        // Ends come before starts, so a note that closes one slur and opens another can use the
        // same number again. The slur opened last closes first, and ends with no slur open are
        // ignored.
        for (int i = 0; i < n.slur_ends && !slurs.empty(); ++i) {
            auto s = notations().append_child("slur");
            s.append_attribute("type") = "stop";
            s.append_attribute("number") = slurs.back();
            slurs.pop_back();
        }
        for (int i = 0; i < n.slur_starts; ++i) {
            // Takes the lowest number no open slur has: with slur 1 open, the next is 2.
            int num = 1;
            while (std::find(slurs.begin(), slurs.end(), num) != slurs.end()) ++num;
            auto s = notations().append_child("slur");
            s.append_attribute("type") = "start";
            s.append_attribute("number") = num;
            slurs.push_back(num);
        }
        // Tuplets: a bracket starts where the note's tuplet is not the one
        // open at its depth, and stops when the tuplet is full.
        if (!n.grace) {
            while (tuplets.size() > n.tuplets.size()) tuplets.pop_back();
            for (size_t d = 0; d < n.tuplets.size(); ++d) {
                // Another id at this depth means a different tuplet has begun, so the open one and
                // everything nested in it leave the stack. The test below then opens the new one
                // at the same depth.
                if (d < tuplets.size() && tuplets[d].id != n.tuplets[d]) tuplets.resize(d);
                if (d == tuplets.size()) {
                    tuplets.push_back({n.tuplets[d], Ratio(0), int(d) + 1});
                    auto t = notations().append_child("tuplet");
                    t.append_attribute("type") = "start";
                    t.append_attribute("number") = int(d) + 1;
                    t.append_attribute("bracket") = "yes";
                }
            }
            // Goes from the innermost outward. After the loop above the stack is exactly as deep
            // as the note's tuplets, and closing depth d removes only d and deeper, so the outer
            // entries still to be visited stay valid.
            for (size_t d = n.tuplets.size(); d-- > 0;) {
                int id = n.tuplets[d];
                tuplets[d].filled += inside(n, d);
                if (id < 0 || id >= int(p.tuplets.size())) continue;
                const Tuplet& tp = p.tuplets[size_t(id)];
                // Full is the unit's length times the actual count, however the notes divide it.
                // For a triplet of eighths that is 3/8, reached by three eighths or by a quarter
                // and an eighth (1/4 + 1/8), and the stop lands on the note that reaches it.
                if (tuplets[d].filled >= base_length(tp.unit) * Ratio(tp.actual)) {
                    auto t = notations().append_child("tuplet");
                    t.append_attribute("type") = "stop";
                    t.append_attribute("number") = int(d) + 1;
                    tuplets.resize(d);
                }
            }
        }
        if (n.fermata) notations().append_child("fermata").append_attribute("type") = "upright";
        if (n.breath_after) notations().append_child("articulations").append_child("breath-mark");
        for (size_t v = 0; v < n.lyrics.size(); ++v) {
            const Syllable& s = n.lyrics[v];
            // A verse with nothing to show is skipped, but the others keep their numbers because
            // those come from the position in the list. An extender without text still gets its
            // own lyric element.
            if (s.text.empty() && !s.extend) continue;
            auto l = x.append_child("lyric");
            l.append_attribute("number") = std::to_string(v + 1).c_str();
            if (!s.text.empty()) {
                static const char* kinds[4] = {"single", "begin", "middle", "end"};
                // The kind indexes the table directly, so it must be 0 to 3.
                text_child(l, "syllabic", kinds[s.kind]);
                text_child(l, "text", s.text);
            }
            if (s.extend) l.append_child("extend");
        }
        // A grace note leaves the pending tie as it was, so the main note after it can still close
        // it. A rest clears it, so no tie reaches across a silence.
        if (!n.grace && !n.rest()) tied_in = n.tie_next;
        if (n.rest()) tied_in = false;
    }
    bool tied_in = false;
};

// Writes one side of a measure's bar line, or nothing when that side is plain. The children follow
// the schema's order: bar-style, ending, repeat.
void barline(pugi::xml_node m, const char* where, BarStyle style, const Measure& meas, bool left) {
    bool repeat = left ? (style == BarStyle::RepeatStart || style == BarStyle::RepeatBoth)
                       : (style == BarStyle::RepeatEnd || style == BarStyle::RepeatBoth);
    bool ending = !meas.endings.empty() && (left ? meas.ending_starts : meas.ending_ends);
    // The unmarked style differs by side: None on the left, Single on the right, where a measure
    // ends in a plain line anyway.
    bool drawn = style != (left ? BarStyle::None : BarStyle::Single);
    if (!drawn && !repeat && !ending) return;
    auto b = m.append_child("barline");
    b.append_attribute("location") = where;
    // A line that repeats both ways is split by side, as each element carries one repeat direction
    // only.
    if (repeat && style == BarStyle::RepeatBoth) text_child(b, "bar-style", left ? "heavy-light" : "light-heavy");
    else text_child(b, "bar-style", bar_style(drawn ? style : BarStyle::Single));
    if (ending) {
        auto e = b.append_child("ending");
        e.append_attribute("number") = endings_text(meas.endings).c_str();
        e.append_attribute("type") = left ? "start" : "stop";
    }
    if (repeat) b.append_child("repeat").append_attribute("direction") = left ? "forward" : "backward";
}

}  // namespace

std::string musicxml_of(const Piece& p, int speed) {
    // The tempo is chosen in this order: the caller's speed, the header's speed, the header's
    // metronome mark, the default. The last step applies only without a mark, so a mark is not
    // overridden by the default.
    if (speed <= 0) speed = p.header.speed;
    if (speed <= 0 && p.header.metronome.per_minute <= 0) speed = kDefaultSpeed;
    Writer w(p);
    // Divisions of a quarter that count every length whole (at least 2, as
    // tbconv's eighths always were).
    for (auto& m : p.measures)
        for (auto& n : m.notes) {
            Ratio q = note_length(p, n) * Ratio(4);
            // The least common multiple makes each length a whole count: an eighth is 1/2 of a
            // quarter and a triplet eighth 1/3, so 2 grows to 6. Once the value reaches 2^40 it
            // stops growing, which keeps the arithmetic from running away, and duration() rounds
            // what no longer fits.
            if (q.den > 0 && w.divisions < (int64_t(1) << 40)) w.divisions = std::lcm(w.divisions, q.den);
        }

    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype)
        .set_value("score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                   "\"http://www.musicxml.org/dtds/partwise.dtd\"");
    auto root = doc.append_child("score-partwise");
    root.append_attribute("version") = "3.1";
    const Header& h = p.header;
    if (!h.title.empty()) text_child(root.append_child("work"), "work-title", h.title);
    if (!h.subtitle.empty()) text_child(root, "movement-title", h.subtitle);
    auto id = root.append_child("identification");
    auto creator = [&](const char* type, const std::string& who) {
        // An empty name writes no creator element.
        if (who.empty()) return;
        auto c = id.append_child("creator");
        c.append_attribute("type") = type;
        c.text().set(who.c_str());
    };
    creator("composer", h.composer);
    creator("lyricist", h.lyricist);
    creator("arranger", h.arranger);
    text_child(id.append_child("encoding"), "software", "tbconv");
    // The first page's words, where there is more than a title (a notation
    // program sets its title block from these): the title centred at the
    // top, the subtitle under it, the lyricist left and the composer right.
    if (!h.subtitle.empty() || !h.composer.empty() || !h.lyricist.empty() || !h.arranger.empty()) {
        // In tenths of an A4 page, 40 to a staff space of 7.06 mm.
        auto defaults = root.append_child("defaults");
        auto sc = defaults.append_child("scaling");
        text_child(sc, "millimeters", "7.05556");
        text_child(sc, "tenths", "40");
        auto pl = defaults.append_child("page-layout");
        text_child(pl, "page-height", "1683.36");
        text_child(pl, "page-width", "1190.88");
        // The words are held by reference, so the strings must live as long as the array; that is
        // why the joined composer text is a named local.
        struct Credit {
            const char* type;
            const std::string& words;
            const char *x, *y, *justify, *valign, *size;
        };
        // Composer and arranger share the right-hand corner. With both present they stand on two
        // lines of one credit; with one, it stands alone without an empty line.
        const std::string composer = h.arranger.empty() ? h.composer : h.composer.empty() ? h.arranger : h.composer + "\n" + h.arranger;
        const Credit credits[] = {
            {"title", h.title, "595", "1627", "center", "top", "24"},
            {"subtitle", h.subtitle, "595", "1567", "center", "top", "16"},
            {"composer", composer, "1134", "1527", "right", "bottom", "12"},
            {"lyricist", h.lyricist, "57", "1527", "left", "bottom", "12"},
        };
        for (auto& c : credits) {
            if (c.words.empty()) continue;
            auto cr = root.append_child("credit");
            cr.append_attribute("page") = "1";
            text_child(cr, "credit-type", c.type);
            // Inside this loop w is the credit's element and hides the Writer of the same name.
            auto w = cr.append_child("credit-words");
            w.append_attribute("default-x") = c.x;
            w.append_attribute("default-y") = c.y;
            w.append_attribute("justify") = c.justify;
            w.append_attribute("valign") = c.valign;
            w.append_attribute("font-size") = c.size;
            w.text().set(c.words.c_str());
        }
    }
    auto sp = root.append_child("part-list").append_child("score-part");
    // This id must match the part element's below, and the score-instrument and midi-instrument
    // must share theirs, as these references tie the document together.
    sp.append_attribute("id") = "P1";
    text_child(sp, "part-name", "Melody");
    auto si = sp.append_child("score-instrument");
    si.append_attribute("id") = "P1-I1";
    text_child(si, "instrument-name", "Melody");
    auto mi = sp.append_child("midi-instrument");
    mi.append_attribute("id") = "P1-I1";
    text_child(mi, "midi-channel", "1");
    text_child(mi, "midi-program", "1");
    auto part = root.append_child("part");
    part.append_attribute("id") = "P1";

    // A part needs at least one measure, so an empty piece gets a 4/4 measure of rest. Its
    // divisions are fixed at 2, which makes the rest 4 * 2 = 8 long. The measure loop further down
    // then has nothing to do.
    if (p.measures.empty()) {
        auto m = part.append_child("measure");
        m.append_attribute("number") = "1";
        auto a = m.append_child("attributes");
        text_child(a, "divisions", "2");
        text_child(a.append_child("key"), "fifths", "0");
        auto tm = a.append_child("time");
        text_child(tm, "beats", "4");
        text_child(tm, "beat-type", "4");
        auto c = a.append_child("clef");
        text_child(c, "sign", "G");
        text_child(c, "line", "2");
        w.metronome_direction(m, h.tempo_text, h.metronome, speed);
        auto n = m.append_child("note");
        n.append_child("rest").append_attribute("measure") = "yes";
        text_child(n, "duration", "8");
        text_child(n, "voice", "1");
    }
    const Measure* prev = nullptr;
    int64_t last_len = -1;  // the length last written as a free measure's metre, in divisions
    for (size_t i = 0; i < p.measures.size(); ++i) {
        const Measure& m = p.measures[i];
        auto x = part.append_child("measure");
        x.append_attribute("number") = std::to_string(m.number).c_str();
        if (m.pickup) x.append_attribute("implicit") = "yes";
        // Attributes: divisions, key, time, clef.
        bool key = !prev || m.key_shown || !(m.key.fifths == prev->key.fifths && m.key.mode == prev->key.mode);
        int64_t len = w.duration(measure_filled(p, m));
        // A free measure needs a new metre when its length changes or the measure before had a
        // regular one; an empty one has no length to write. A regular measure also restates its
        // metre after a free one, since the metre last written was only that measure's length.
        bool time;
        if (m.time.free) time = len > 0 && (len != last_len || (prev && !prev->time.free));
        else time = !prev || m.time_shown || prev->time.free || !(m.time.beats == prev->time.beats && m.time.beat_type == prev->time.beat_type && m.time.groups == prev->time.groups);
        if (!prev || key || time) {
            auto a = x.append_child("attributes");
            if (!prev) text_child(a, "divisions", std::to_string(w.divisions));
            if (key) {
                auto k = a.append_child("key");
                text_child(k, "fifths", std::to_string(m.key.fifths));
                if (m.key.mode == Mode::Minor) text_child(k, "mode", "minor");
                else if (m.key.mode == Mode::Other && !m.key.mode_name.empty()) text_child(k, "mode", m.key.mode_name);
            }
            if (time) {
                auto tm = a.append_child("time");
                // With 2 divisions and a length of 7, quarters (unit 2) leave a remainder, so the
                // unit halves to 1 and the type doubles to 8: the metre is 7/8.
                if (m.time.free) {
                    // A free measure is written in the metre of its length:
                    // quarters where it holds whole quarters, else eighths ...
                    int64_t unit = w.divisions, type = 4;
                    while (len % unit != 0 && unit % 2 == 0 && type < 64) unit /= 2, type *= 2;
                    // When halving finds no fitting unit, each division counts as one beat. With 6
                    // divisions and a length of 7, units 6 and 3 both fail, which gives 7 beats of
                    // type 24.
                    if (len % unit != 0) unit = 1, type = 4 * w.divisions;
                    text_child(tm, "beats", std::to_string(len / unit));
                    text_child(tm, "beat-type", std::to_string(type));
                    last_len = len;
                } else {
                    std::string beats = std::to_string(m.time.beats);
                    // Grouped beats replace the plain count, so groups of 3 and 2 are written as
                    // 3+2.
                    if (!m.time.groups.empty()) {
                        beats.clear();
                        for (size_t g = 0; g < m.time.groups.size(); ++g) beats += (g ? "+" : "") + std::to_string(m.time.groups[g]);
                    }
                    text_child(tm, "beats", beats);
                    text_child(tm, "beat-type", std::to_string(m.time.beat_type));
                    // No free length is in force after a regular metre; -1 equals no real length.
                    last_len = -1;
                }
            }
            if (!prev) {
                auto c = a.append_child("clef");
                text_child(c, "sign", "G");
                text_child(c, "line", "2");
            }
        }
        barline(x, "left", m.left, m, true);
        if (!prev) w.metronome_direction(x, h.tempo_text, h.metronome, speed);
        // The opening tempo comes from the header, so only later measures write their own. Passing
        // 0 as speed makes the measure's mark decide, so a caller's speed sets only the start.
        if (prev && (!m.tempo_text.empty() || m.metronome.per_minute > 0)) w.metronome_direction(x, m.tempo_text, m.metronome, 0);
        // Segno and coda are places to jump to and go before the notes; the jumps themselves
        // follow the notes, where they take effect. The sound values pair up by name: dalsegno
        // looks for "segno" and tocoda for "coda".
        if (m.jumps & kSegno) w.words_direction(x, nullptr, "segno", "segno", "segno");
        if (m.jumps & kCoda) w.words_direction(x, nullptr, "coda", "coda", "coda");
        if (!m.words.empty()) w.words_direction(x, m.words.c_str(), nullptr, nullptr, nullptr);
        if (m.notes.empty()) {
            auto n = x.append_child("note");
            n.append_child("rest").append_attribute("measure") = "yes";
            // A measure without notes rests for its full metre, or for a whole note when it is
            // free.
            text_child(n, "duration", std::to_string(w.duration(m.time.free ? Ratio(1) : measure_length(m.time))));
            text_child(n, "voice", "1");
        }
        for (auto& n : m.notes) w.note(x, m, n);
        if (m.jumps & kToCoda) w.words_direction(x, "To Coda", nullptr, "tocoda", "coda");
        if (m.jumps & kFine) w.words_direction(x, "Fine", nullptr, "fine", "yes");
        if (m.jumps & kDaCapo) w.words_direction(x, "D.C.", nullptr, "dacapo", "yes");
        if (m.jumps & kDalSegno) w.words_direction(x, "D.S.", nullptr, "dalsegno", "segno");
        // The last measure's final bar line goes without saying (as tbconv always wrote it).
        BarStyle right = m.right;
        // Only a final line on the last measure is dropped. As Single, barline() writes nothing
        // for it unless an ending closes there.
        if (i + 1 == p.measures.size() && right == BarStyle::Final) right = BarStyle::Single;
        barline(x, "right", right, m, false);
        prev = &m;
    }
    std::ostringstream os;
    // The encoding here must agree with the one named in the declaration node above.
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}

// Returns true with the archive in out, or false with err set; out is not to be used after a
// failure.
bool mxl_bytes(const std::string& xml, std::vector<uint8_t>& out, std::string& err) {
    static const char kMime[] = "application/vnd.recordare.musicxml";
    static const char kContainer[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!buf) {
        err = "cannot make the compressed file";
        return false;
    }
    // The opened archive takes over one reference and gives it up when closed or discarded. This
    // second one keeps the buffer alive so that the finished bytes can be read from it afterwards.
    zip_source_keep(buf);
    zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &ze);
    bool ok = z != nullptr;
    // Does nothing once a step has failed, so the calls below need no checks of their own.
    auto add = [&](const char* name, const void* data, size_t len, bool store) {
        if (!ok) return;
        // The last argument 0 leaves the data with its owner, and libzip reads it only at
        // zip_close(). The bytes must therefore stay in place until then, which holds for the
        // static texts and the caller's xml.
        zip_source_t* s = zip_source_buffer(z, data, len, 0);
        zip_int64_t i = s ? zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            // The archive owns the source only after a successful add, so a failed one has to be
            // freed here.
            if (s) zip_source_free(s);
            ok = false;
            return;
        }
        zip_set_file_compression(z, zip_uint64_t(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    };
    // The media type first and stored, as the format asks.
    add("mimetype", kMime, sizeof kMime - 1, true);
    add("META-INF/container.xml", kContainer, sizeof kContainer - 1, false);
    add("score.musicxml", xml.data(), xml.size(), false);
    // zip_close() is what actually writes the archive. If it fails, the handle remains open and
    // must be discarded, as it must when an entry could not be added.
    if (z && (!ok || zip_close(z) != 0)) {
        ok = false;
        zip_discard(z);
    }
    if (ok && zip_source_open(buf) == 0) {
        // Seeking to the end gives the size, and the second seek returns to the start for reading.
        // An empty archive or a short read counts as failure.
        zip_source_seek(buf, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buf);
        zip_source_seek(buf, 0, SEEK_SET);
        out.resize(size > 0 ? size_t(size) : 0);
        ok = size > 0 && zip_source_read(buf, out.data(), out.size()) == size;
        zip_source_close(buf);
    } else {
        ok = false;
    }
    // Gives back the reference kept above, after the last read from the buffer.
    zip_source_free(buf);
    zip_error_fini(&ze);
    if (!ok) err = "cannot make the compressed file";
    return ok;
}

}  // namespace tbscore
