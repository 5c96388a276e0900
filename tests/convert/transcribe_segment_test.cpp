// The segmentation on its own, on pitch tracks made up here: each case a
// short track with the cue it is about (a dip, a vibrato, a change of
// pitch, a swell, a slow attack, a passage heard an octave down, a scoop),
// and the notes a listener hears in it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "convert/transcribe/segment.h"

using namespace tbscore::hear;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a track holds at one moment.
struct Moment {
    double db = -90;       // level
    double pitch = kNaN;   // MIDI, NaN where unvoiced
    double upper = -120;   // upper harmonics' level
};

// A track of `seconds` at 44.1 kHz with the analyser's hop and window,
// each hop as `at` says, the struck onsets at the times given; its peak
// and floor as the analyser finds them.
Track track(double seconds, const std::function<Moment(double)>& at, const std::vector<double>& onsets_s = {}) {
    Track t;
    t.rate = 44100;
    t.hop = 128;
    t.win = 1024;
    size_t n = size_t(seconds / t.hop_s());
    std::mt19937 rng(7);
    std::normal_distribution<double> jitter(0, 0.3);  // a real level is never perfectly smooth
    for (size_t i = 0; i < n; ++i) {
        Moment m = at(double(i) * t.hop_s());
        t.db.push_back(float(m.db + (m.db > -80 ? jitter(rng) : 0)));
        t.pitch.push_back(float(m.pitch));
        t.upper.push_back(float(std::isnan(m.pitch) ? -120 : m.upper));
    }
    for (double s : onsets_s) t.onsets.push_back(size_t(s / t.hop_s()));
    std::vector<float> db = t.db;
    std::sort(db.begin(), db.end());
    t.peak_db = db[size_t(0.98 * double(n))];
    t.floor_db = std::max(-100.0, double(db[size_t(0.05 * double(n))]));
    return t;
}

// A held tone of one pitch from `from` to `to` seconds, silence around.
Moment held(double s, double from, double to, double pitch, double db = -20, double upper = -30) {
    if (s < from || s >= to) return {};
    return {db, pitch, upper};
}

// A smooth dip of `depth` dB centred on c, `width` seconds wide.
double dip(double s, double c, double width, double depth) {
    double x = (s - c) / (width / 2);
    return std::fabs(x) >= 1 ? 0 : -depth * 0.5 * (1 + std::cos(M_PI * x));
}

struct Heard {
    double onset_s;
    int midi;
};

struct Case {
    std::string name;
    Track t;
    std::vector<Heard> want;
    double tolerance_s;  // how far an onset may land from where the note starts
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // The same pitch struck again without a break: the level and the
    // overtones dip and come back, an onset is struck.
    c.push_back({"a re-attack of the same pitch is split",
                 track(1.5,
                       [](double s) {
                           Moment m = held(s, 0.2, 1.3, 60);
                           if (!std::isnan(m.pitch)) m.db += dip(s, 0.69, 0.05, 10), m.upper += dip(s, 0.69, 0.06, 12);
                           return m;
                       },
                       {0.2, 0.70}),
                 {{0.2, 60}, {0.70, 60}},
                 0.03});
    // A sung note with a 5.5 Hz vibrato of 0.3 semitones: the level sways a
    // little and the overtones dip with every cycle.
    c.push_back({"a vibrato is not split",
                 track(2.0,
                       [](double s) {
                           Moment m = held(s, 0.2, 1.8, 64);
                           double ph = 2 * M_PI * 5.5 * s;
                           if (!std::isnan(m.pitch)) m.pitch += 0.3 * std::sin(ph), m.db += std::sin(ph), m.upper += 4 * std::sin(ph);
                           return m;
                       },
                       {0.2}),
                 {{0.2, 64}},
                 0.02});
    // One note into the next of another pitch, the level unbroken.
    c.push_back({"a legato change of pitch is split",
                 track(1.6, [](double s) { return s < 0.8 ? held(s, 0.2, 0.8, 60) : held(s, 0.8, 1.4, 62); }, {0.2}),
                 {{0.2, 60}, {0.8, 62}},
                 0.015});
    // Two voices a little apart in tuning beat three times a second: the
    // level of the held note falls 10 dB and swells back in every beat,
    // and the choir's intonation drifts up across the line between two
    // semitones.
    c.push_back({"a level sway on a held note is not split",
                 track(2.3,
                       [](double s) {
                           Moment m = held(s, 0.2, 2.1, 57.2 + 0.45 * (s - 0.2) / 1.9);
                           if (!std::isnan(m.pitch)) {
                               double re = 1 + 0.7 * std::cos(2 * M_PI * 3 * s), im = 0.7 * std::sin(2 * M_PI * 3 * s);
                               m.db += 10 * std::log10(re * re + im * im);
                           }
                           return m;
                       },
                       {0.2}),
                 {{0.2, 57}},
                 0.02});
    // The same swaying tone sung again at 1.33 s with an accent: its level
    // jumps through a struck onset no higher than the swells climb.
    c.push_back({"a struck repeat in a swaying tone is split",
                 track(2.3,
                       [](double s) {
                           Moment m = held(s, 0.2, 2.1, 57);
                           if (!std::isnan(m.pitch)) {
                               double re = 1 + 0.7 * std::cos(2 * M_PI * 3 * s), im = 0.7 * std::sin(2 * M_PI * 3 * s);
                               m.db += 10 * std::log10(re * re + im * im);
                               if (s >= 1.33 && s < 1.43) m.db += 8 * (1.43 - s) / 0.1;
                           }
                           return m;
                       },
                       {0.2, 1.33}),
                 {{0.2, 57}, {1.33, 57}},
                 0.03});
    // A slow attack into a new pitch (a choir, a bow): from 0.8 s the old
    // note and the new sound together and the track reads the old pitch
    // among stray ones (an octave and more below, none) until the new
    // settles at 0.92 s. The new note starts where the old stopped holding.
    c.push_back({"a slow attack's onset lands where the attack starts",
                 track(1.6,
                       [](double s) {
                           if (s < 0.8 || s >= 0.92) return s < 0.8 ? held(s, 0.2, 0.8, 60) : held(s, 0.92, 1.4, 62);
                           int step = int((s - 0.8) / 0.012);
                           Moment m = held(s, 0.8, 0.92, step % 3 == 0 ? 40.5 : step % 3 == 1 ? 60.1 : kNaN);
                           m.db = -23;
                           return m;
                       },
                       {0.2}),
                 {{0.2, 60}, {0.8, 62}},
                 0.02});
    // The passage into a new note heard as a steady tone an octave under
    // both (the old note's subharmonic while the two sound together): it
    // is the new note's attack, not a note of its own.
    c.push_back({"the passage into a note is its attack",
                 track(1.6,
                       [](double s) {
                           if (s < 0.8) return held(s, 0.2, 0.8, 65);
                           return s < 0.92 ? held(s, 0.8, 0.92, 52.9) : held(s, 0.92, 1.4, 69);
                       },
                       {0.2}),
                 {{0.2, 65}, {0.8, 69}},
                 0.02});
    // A voice scooping into its new note from a semitone under it.
    c.push_back({"a scoop into a note is its attack",
                 track(1.6,
                       [](double s) {
                           if (s < 0.8) return held(s, 0.2, 0.8, 64);
                           return s < 0.9 ? held(s, 0.8, 0.9, 66.1) : held(s, 0.9, 1.4, 67);
                       },
                       {0.2}),
                 {{0.2, 64}, {0.8, 67}},
                 0.02});
    // A string plucked, dying away 60 dB a second with the ripple of its
    // partials beating (1 dB, 30 times a second: every trough of its fall
    // lower than the last), plucked again on the same pitch: the cut falls
    // at the second pluck, not at a trough of the fall before it (the
    // onset is heard a hop or two before the level jumps).
    c.push_back({"a note plucked again as it dies away is cut at the pluck",
                 track(1.3,
                       [](double s) {
                           if (s < 0.2 || s >= 1.1) return Moment{};
                           double from = s < 0.45 ? 0.2 : 0.45;
                           return Moment{-14 - 60 * (s - from) + std::sin(2 * M_PI * 30 * s), 74, -24 - 60 * (s - from)};
                       },
                       {0.2, 0.444}),
                 {{0.2, 74}, {0.45, 74}},
                 0.03});
    return c;
}

TEST(TranscribeSegment, EachCueMakesTheNotesAListenerHears) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        size_t loud = 0;
        std::vector<Seg> got = segment(c.t, loud);
        EXPECT_GT(loud, 0u);
        std::string heard;
        for (const Seg& s : got) heard += " " + std::to_string(double(s.a) * c.t.hop_s()) + "s:" + std::to_string(s.midi);
        ASSERT_EQ(got.size(), c.want.size()) << "heard" << heard;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(double(got[i].a) * c.t.hop_s(), c.want[i].onset_s, c.tolerance_s) << "note " << i << heard;
            EXPECT_EQ(std::lround(got[i].midi), c.want[i].midi) << "note " << i << heard;
            if (i + 1 < got.size()) {
                EXPECT_LE(got[i].b, got[i + 1].a) << "notes overlap";
            }
        }
    }
}

}  // namespace
