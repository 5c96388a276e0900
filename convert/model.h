// The converter's score model: one melody (a single voice) as a jianpu
// reader sees it. Every format tbconv reads or writes goes through it: the
// readers fill a Piece, the writers take one; the editor's grid (score.h) is
// one target among others.
//
// Pitch is written as jianpu writes it: a degree 1..7 of the key's major
// scale (a minor song uses its relative major's 1=), an alteration and
// octave dots; the key's `tonic` (the MIDI pitch of the unmarked 1) makes it
// exact. Length is written as notation writes it: a base value, dots and the
// tuplets the note is in; its sounding length follows from them.
//
// Host-side only; nothing here knows the machine.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace tbscore {

// An exact fraction, kept in lowest terms with a positive denominator.
// Lengths in the model are fractions of a whole note.
struct Ratio {
    int64_t num = 0, den = 1;
    Ratio() = default;
    Ratio(int64_t n, int64_t d = 1);
    friend Ratio operator+(Ratio a, Ratio b);
    friend Ratio operator-(Ratio a, Ratio b);
    friend Ratio operator*(Ratio a, Ratio b);
    friend Ratio operator/(Ratio a, Ratio b);
    Ratio& operator+=(Ratio b) { return *this = *this + b; }
    Ratio& operator-=(Ratio b) { return *this = *this - b; }
    friend bool operator==(Ratio a, Ratio b) { return a.num == b.num && a.den == b.den; }
    friend bool operator!=(Ratio a, Ratio b) { return !(a == b); }
    friend bool operator<(Ratio a, Ratio b);
    friend bool operator<=(Ratio a, Ratio b) { return !(b < a); }
    friend bool operator>(Ratio a, Ratio b) { return b < a; }
    friend bool operator>=(Ratio a, Ratio b) { return !(a < b); }
};

enum class Mode : uint8_t { Major, Minor, Other };

// A key signature as jianpu names it, 1=F or 1=bB.
struct Key {
    int fifths = 0;                // -7 (seven flats) .. 7 (seven sharps)
    Mode mode = Mode::Major;       // kept for display; the digits are the major's
    std::string mode_name;         // for Mode::Other ("dorian", "徵调式"), else empty
    int tonic = 60;                // the MIDI pitch of the unmarked 1
    friend bool operator==(const Key&, const Key&) = default;
};
// The pitch class of the major tonic of a signature (0 = C .. 11 = B).
int tonic_class(int fifths);
// The unmarked 1 nearest middle C: C4..F#4 for C..F#, G3..B3 for G..B.
int default_tonic(int fifths);
Key key_of(int fifths, Mode mode = Mode::Major);  // with the default tonic
// "C", "F", "bB", "#F", "bG" (ASCII) as 1= writes it.
std::string key_letter(int fifths);

// A time signature. A free measure has no metre (its length is what it holds).
struct TimeSig {
    int beats = 4, beat_type = 4;
    bool free = false;
    // How the measure's beats group for the duration lines, in units of
    // 1/beat_type, when the input says (5/8 as {2,3}; 7/8 as {2,2,3}).
    // Empty: the usual grouping (beat_groups()).
    std::vector<int> groups = {};  // "= {}": a TimeSig{3, 4} leaves it out without a warning
    friend bool operator==(const TimeSig&, const TimeSig&) = default;
};
// The nominal length of a measure of this metre (0 for a free measure).
Ratio measure_length(const TimeSig& t);
// The beats of the duration lines, as lengths from the measure's start:
// a quarter in 2/4 3/4 4/4 5/4, a half in 2/2, a dotted quarter in 3/8 6/8
// 9/8 12/8, 2+3 and 2+2+3 eighths in 5/8 and 7/8 unless `groups` says.
// A free measure (or a length past the metre's) counts quarters.
std::vector<Ratio> beat_groups(const TimeSig& t);

enum class Accidental : int8_t { None, Natural, Sharp, Flat, DoubleSharp, DoubleFlat };
// The alteration a printed sign gives (Natural 0; None: no sign, 0).
int alter_of(Accidental a);

// Base values: the note's written value without dots or tuplets.
enum Base : int8_t { kWhole = 0, kHalf = 1, kQuarter = 2, kEighth = 3, k16th = 4, k32nd = 5 };
Ratio base_length(int base);  // 1/2^base of a whole

struct Syllable {
    enum Kind : uint8_t { Single, Begin, Middle, End };
    std::string text;      // UTF-8; empty: the verse has no syllable on this note
    Kind kind = Single;    // where it stands in its word (hyphens after Begin and Middle)
    bool extend = false;   // held over the following notes (a melisma line)
    friend bool operator==(const Syllable&, const Syllable&) = default;
};

// A note or a rest.
struct Note {
    int degree = 0;                   // 1..7; 0 is a rest
    int alter = 0;                    // the sounding alteration of the degree, -2..2
    Accidental accidental = Accidental::None;  // the sign printed before the digit
    int octave = 0;                   // dots: +1 one above, -2 two below
    int base = kQuarter;              // Base
    int dots = 0;                     // augmentation dots, 0..2
    std::vector<int> tuplets;         // the tuplets it is in, outermost first (Piece::tuplets)
    bool tie_next = false;            // tied to the next note (within or across a bar line)
    uint8_t slur_starts = 0;          // slurs starting on this note
    uint8_t slur_ends = 0;            // slurs ending on this note
    bool grace = false;               // a grace note: no length of its own, before the next note
    bool fermata = false;
    bool breath_after = false;        // a breath mark after the note
    std::vector<Syllable> lyrics;     // by verse (index 0 is verse 1); may be shorter than the verses
    friend bool operator==(const Note&, const Note&) = default;
    bool rest() const { return degree == 0; }
};

// A tuplet: `actual` notes in the time of `normal` (3:2 a triplet), of the
// written value `unit` (the bracket's number is `actual`).
struct Tuplet {
    int actual = 3, normal = 2;
    int unit = kEighth;
    friend bool operator==(const Tuplet&, const Tuplet&) = default;
};

enum class BarStyle : uint8_t { Single, Double, Final, RepeatStart, RepeatEnd, RepeatBoth, Dashed, None };

// Navigation words and signs attached to a measure.
enum Jump : uint16_t {
    kSegno = 1, kCoda = 2, kToCoda = 4, kDaCapo = 8, kDalSegno = 16, kFine = 32,
};

struct Metronome {
    int base = kQuarter;  // the beat unit
    int dots = 0;
    int per_minute = 0;   // 0: no mark
    friend bool operator==(const Metronome&, const Metronome&) = default;
};

struct Measure {
    int number = 0;                // as the source numbers it (a pickup is often 0)
    TimeSig time;                  // the metre in force
    Key key;                       // the key in force
    bool time_shown = false;       // the metre is printed here (first measure or a change)
    bool key_shown = false;        // the key is printed here
    bool pickup = false;           // an anacrusis: shorter than its metre, not counted
    std::vector<Note> notes;
    BarStyle left = BarStyle::None;    // a repeat start is drawn on the left
    BarStyle right = BarStyle::Single; // the line that closes the measure
    std::vector<int> endings;      // the volta numbers this measure belongs to (1, 2)
    bool ending_starts = false, ending_ends = false;
    uint16_t jumps = 0;            // Jump flags
    std::string words;             // other text above the measure ("rit.")
    std::string tempo_text;        // a tempo change here ("Allegro"), else empty
    Metronome metronome;           // a metronome change here, else per_minute 0
    friend bool operator==(const Measure&, const Measure&) = default;
};

struct Header {
    std::string title, subtitle, composer, lyricist, arranger;
    std::string tempo_text;        // "Moderato", "中速"
    Metronome metronome;
    int speed = 0;                 // the editor's speed 1..99 when the source gives one, else 0
    friend bool operator==(const Header&, const Header&) = default;
};

struct Piece {
    Header header;
    int verses = 0;                // lyric lines
    std::vector<Measure> measures; // the first carries the starting key and metre
    std::vector<Tuplet> tuplets;   // referred to by Note::tuplets
    friend bool operator==(const Piece&, const Piece&) = default;
};

// The written length of a note: base, dots and tuplets (0 for a grace note).
Ratio note_length(const Piece& p, const Note& n);
Ratio measure_filled(const Piece& p, const Measure& m);  // the sum of its notes
// The MIDI pitch a note sounds at in a key (-1 for a rest).
int midi_pitch(const Key& k, const Note& n);
// The degree, alteration and octave that spell a MIDI pitch in a key:
// a scale degree where there is one, else #1, b3, #4, #5 (b6 in flat
// keys) or b7, as a jianpu reader expects them. A source that spells its
// notes (MusicXML) is read by its own spelling instead.
void spell(const Key& k, int pitch, Note& n);
// Signs to print: accidentals last to the bar line for the same degree and
// octave, as in staff notation. Sets every note's `accidental` from `alter`.
void mark_accidentals(Measure& m);
// Moves the piece by semitones: the keys change, the digits do not.
void transpose(Piece& p, int semitones);

// A report about the music, with the measure it concerns.
constexpr int kNoMeasure = INT_MIN;
struct Warning {
    int measure = kNoMeasure;   // the measure's number as the source numbers it
    std::string text;
    Warning() = default;
    Warning(std::string t) : text(std::move(t)) {}
    Warning(const char* t) : text(t) {}
    Warning(int m, std::string t) : measure(m), text(std::move(t)) {}
    friend bool operator==(const Warning&, const Warning&) = default;
};
std::string warning_line(const Warning& w);  // "measure 5: text", or the text

// What every reader and writer of the converter answers: done or not (and
// why not), and what it had to change or leave out on the way.
struct Result {
    bool ok = false;
    std::string error;              // why not, when !ok
    std::vector<Warning> warnings;  // in the order they arose
};

// A length as a musician names it: "a dotted quarter", "a triplet eighth",
// "a sixteenth", else "5/16 of a whole".
std::string length_words(Ratio length);

}  // namespace tbscore
