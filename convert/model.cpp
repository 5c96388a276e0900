/*
 * Carries out the arithmetic behind the score model: exact fractions for lengths, and conversion
 * between key-relative digits and MIDI pitches. Lengths build up from a base value through dots
 * and tuplets to a measure's sum, with no rounding on the way. Pitches hang on the key's tonic, so
 * transposing touches only the keys and the notes follow. Spelling a pitch leaves the printed sign
 * alone, so signs are marked once a measure's alterations are final. Nothing is kept between
 * calls.
 */
#include "convert/model.h"

#include <map>
#include <numeric>

namespace tbscore {

// Equality compares num and den directly, so every value must be reduced here with the sign on the
// numerator: 2/-4 becomes -1/2. Zero becomes 0/1, since gcd(0, d) is d.
Ratio::Ratio(int64_t n, int64_t d) {
    if (d < 0) n = -n, d = -d;
    int64_t g = std::gcd(n < 0 ? -n : n, d);
    if (g == 0) g = 1;
    num = n / g, den = d / g;
}
// Scaling by the denominators' gcd keeps the intermediate products small: 1/12 + 1/8 has g = 4,
// giving (1*2 + 1*3) / (3*8) = 5/24.
Ratio operator+(Ratio a, Ratio b) {
    int64_t g = std::gcd(a.den, b.den);
    return Ratio(a.num * (b.den / g) + b.num * (a.den / g), a.den / g * b.den);
}
Ratio operator-(Ratio a, Ratio b) { return a + Ratio(-b.num, b.den); }
Ratio operator*(Ratio a, Ratio b) {
    Ratio x(a.num, b.den), y(b.num, a.den);  // cross-cancel first
    return Ratio(x.num * y.num, x.den * y.den);
}
Ratio operator/(Ratio a, Ratio b) { return a * Ratio(b.den, b.num); }
bool operator<(Ratio a, Ratio b) {
    // Cross-multiplying keeps the order only because denominators are positive; 128 bits hold any
    // product of two int64_t values.
    return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
}

namespace {

constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};

// C++'s % takes the dividend's sign, so the extra +12 brings negatives into 0..11: -1 gives 11,
// and floor12 then gives -1, the octave below.
int mod12(int v) { return ((v % 12) + 12) % 12; }
int floor12(int v) { return (v - mod12(v)) / 12; }

Accidental sign_of(int alter) {
    switch (alter) {
        case 0: return Accidental::Natural;
        case 1: return Accidental::Sharp;
        case -1: return Accidental::Flat;
        case 2: return Accidental::DoubleSharp;
        case -2: return Accidental::DoubleFlat;
    }
    return Accidental::None;
}

// The signature of a major key by its tonic's pitch class, with the fewest
// accidentals; F#/Gb follows `prefer_flats`.
int fifths_of_class(int pc, bool prefer_flats) {
    static const int table[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    if (pc == 6) return prefer_flats ? -6 : 6;
    return table[pc];
}

}  // namespace

// Each fifth is seven semitones: -2 gives -14, which wraps to 10, B flat.
int tonic_class(int fifths) { return mod12(7 * fifths); }

int default_tonic(int fifths) {
    int pc = tonic_class(fifths);
    return pc <= 6 ? 60 + pc : 48 + pc;
}

Key key_of(int fifths, Mode mode) {
    Key k;
    k.fifths = fifths;
    k.mode = mode;
    k.tonic = default_tonic(fifths);
    return k;
}

std::string key_letter(int fifths) {
    static const char* names[15] = {"bC", "bG", "bD", "bA", "bE", "bB", "F", "C",
                                    "G",  "D",  "A",  "E",  "B",  "#F", "#C"};
    if (fifths < -7 || fifths > 7) return "?";
    return names[fifths + 7];
}

Ratio measure_length(const TimeSig& t) {
    if (t.free || t.beat_type <= 0) return Ratio(0);
    return Ratio(t.beats, t.beat_type);
}

// The groups come in playing order, and an unmetered signature yields an empty list. Explicit
// groups win over the derived ones; 6/8 without them gives two groups of 3/8.
std::vector<Ratio> beat_groups(const TimeSig& t) {
    std::vector<Ratio> out;
    if (t.free || t.beats <= 0 || t.beat_type <= 0) return out;
    Ratio unit(1, t.beat_type);
    if (!t.groups.empty()) {
        for (int g : t.groups) out.push_back(unit * Ratio(g));
        return out;
    }
    if (t.beat_type >= 8 && t.beats % 3 == 0) {
        for (int i = 0; i < t.beats / 3; ++i) out.push_back(unit * Ratio(3));
    } else if (t.beat_type >= 8 && t.beats > 3) {
        // 5/8 as 2+3, 7/8 as 2+2+3: pairs, the last group of three
        int left = t.beats;
        while (left > 0) {
            int g = (left == 3) ? 3 : 2;
            if (left == 1) g = 1;
            out.push_back(unit * Ratio(g));
            left -= g;
        }
    } else {
        for (int i = 0; i < t.beats; ++i) out.push_back(unit);
    }
    return out;
}

int alter_of(Accidental a) {
    switch (a) {
        case Accidental::Sharp: return 1;
        case Accidental::Flat: return -1;
        case Accidental::DoubleSharp: return 2;
        case Accidental::DoubleFlat: return -2;
        default: return 0;
    }
}

// A negative base counts as a whole note, because shifting by a negative amount is undefined.
Ratio base_length(int base) { return Ratio(1, int64_t(1) << (base < 0 ? 0 : base)); }

Ratio note_length(const Piece& p, const Note& n) {
    if (n.grace) return Ratio(0);
    Ratio len = base_length(n.base);
    if (n.dots == 1) len = len * Ratio(3, 2);
    if (n.dots == 2) len = len * Ratio(7, 4);
    // The general form of the two cases above, (2^(d+1) - 1) / 2^d: three dots give 15/8.
    if (n.dots >= 3) len = len * Ratio((int64_t(1) << (n.dots + 1)) - 1, int64_t(1) << n.dots);
    // Nested tuplets multiply, and ids outside the piece's list are ignored. An eighth in a 3:2
    // triplet is 1/8 * 2/3 = 1/12.
    for (int id : n.tuplets)
        if (id >= 0 && id < int(p.tuplets.size())) len = len * Ratio(p.tuplets[id].normal, p.tuplets[id].actual);
    return len;
}

Ratio measure_filled(const Piece& p, const Measure& m) {
    Ratio sum(0);
    for (auto& n : m.notes) sum += note_length(p, n);
    return sum;
}

// With 1=F (tonic 65), a flat 7 one octave down is 65 + 11 - 1 - 12 = 63. The rest check must come
// first, as degree 0 would index before the scale table.
int midi_pitch(const Key& k, const Note& n) {
    if (n.rest() || n.degree > 7) return -1;
    return k.tonic + kScale[n.degree - 1] + n.alter + 12 * n.octave;
}

// Splits the distance from the tonic into octave and pitch class. With tonic 60, pitch 59 is -1,
// so degree 7 in octave -1; pitch 63 is class 3, so a flat 3.
void spell(const Key& k, int pitch, Note& n) {
    int rel = pitch - k.tonic;
    int pc = mod12(rel), oct = floor12(rel);
    for (int d = 0; d < 7; ++d)
        if (kScale[d] == pc) {
            n.degree = d + 1, n.alter = 0, n.octave = oct;
            return;
        }
    // #1, b3, #4, #5 (b6 in flat major keys; a minor's leading tone is #5
    // in every key), b7: the spellings a jianpu reader expects
    bool flat = pc == 3 || pc == 10 || (pc == 8 && k.fifths < 0 && k.mode != Mode::Minor);
    if (flat) {
        for (int d = 0; d < 7; ++d)
            if (kScale[d] == pc + 1) n.degree = d + 1;
        n.alter = -1;
    } else {
        for (int d = 0; d < 7; ++d)
            if (kScale[d] == pc - 1) n.degree = d + 1;
        n.alter = 1;
    }
    n.octave = oct;
}

void mark_accidentals(Measure& m) {
    std::map<std::pair<int, int>, int> in_force;  // (degree, octave) -> alteration
    for (auto& n : m.notes) {
        if (n.rest()) {
            n.accidental = Accidental::None;
            continue;
        }
        // The octave is part of the key, so a sharp on one octave's 4 leaves the other octaves' 4
        // unaffected.
        auto key = std::make_pair(n.degree, n.octave);
        auto it = in_force.find(key);
        int now = it == in_force.end() ? 0 : it->second;
        // A sign appears only when the alteration differs from the one in force: #4, #4, 4 prints
        // a sharp, nothing, then a natural.
        n.accidental = n.alter == now ? Accidental::None : sign_of(n.alter);
        in_force[key] = n.alter;
    }
}

void transpose(Piece& p, int semitones) {
    if (semitones == 0) return;
    for (auto& m : p.measures) {
        Key& k = m.key;
        int pc = mod12(tonic_class(k.fifths) + semitones);
        // The old signature's side decides between six sharps and six flats: F major up one
        // semitone becomes -6, not 6.
        k.fifths = fifths_of_class(pc, k.fifths < 0);
        k.tonic += semitones;
    }
}

std::string warning_line(const Warning& w) {
    // The sentinel is INT_MIN because 0 is a real measure number, often a pickup's.
    return w.measure != kNoMeasure ? "measure " + std::to_string(w.measure) + ": " + w.text : w.text;
}

std::string length_words(Ratio len) {
    static const char* names[6] = {"a whole", "a half", "a quarter", "an eighth", "a sixteenth", "a 32nd"};
    static const char* plain[6] = {"whole", "half", "quarter", "eighth", "sixteenth", "32nd"};
    // The matches are exact, which reduced fractions allow: 1/12 equals 1/8 * 2/3 and reads "a
    // triplet eighth", while 5/16 matches nothing and falls through to the numeric form.
    for (int b = 0; b < 6; ++b) {
        Ratio base = base_length(b);
        if (len == base) return names[b];
        if (len == base * Ratio(3, 2)) return std::string("a dotted ") + plain[b];
        if (len == base * Ratio(7, 4)) return std::string("a double-dotted ") + plain[b];
        if (len == base * Ratio(2, 3)) return std::string("a triplet ") + plain[b];
    }
    if (len == Ratio(2)) return "two wholes";
    return std::to_string(len.num) + "/" + std::to_string(len.den) + " of a whole";
}

}  // namespace tbscore
