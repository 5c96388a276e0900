#include "convert/transcribe/pitch.h"
#include "convert/transcribe/voices.h"

#include "convert/input.h"

// The onset detector's parts (peak picker, fvec_shift) are aubio's
// "unstable" interface, the same in every 0.4.x.
#define AUBIO_UNSTABLE 1
#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace tbscore::hear {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the steps ----

// The pitch track's step (about 2.9 ms at 44.1 kHz: a note's start is
// placed to within a few ms) and window (about 23 ms: three periods of the
// lowest C a melody reaches); the onset detector's step, twice as long, and
// its window of four steps.
constexpr double kHopsPerSecond = 375, kPitchWindowS = 0.0215;
constexpr double kOnsetHopsPerSecond = 187.5;
constexpr int kOnsetWindowHops = 4;
// Steps and windows this short at the lowest rates a sound is heard at.
constexpr int kMinHop = 16, kMinWindow = 64;

// ---- the pitch ----

// YIN's own gate: quieter windows (dB full scale) have no pitch.
constexpr double kPitchSilenceDb = -70;
// A melody's pitches: from a cello's lowest G or so to the top of a
// piccolo's range; YIN's answers outside are its errors.
constexpr double kLowestHz = 60, kHighestHz = 2500;
// YIN's confidence (1 less its aperiodicity) below which a window is heard
// as unpitched: breath, a bow's scrape, the noise of an attack.
constexpr double kMinConfidence = 0.6;

// ---- the onsets ----

// aubio's high-frequency-content detector: two strikes at least 40 ms
// apart, none in sound under -60 dB.
constexpr double kOnsetMinGapMs = 40, kOnsetSilenceDb = -60;

// ---- the upper harmonics ----

// The spectrum's window (about 43 ms: wide enough to part the harmonics of
// a low note), and how far from a hop a pitch is looked for when the hop
// itself has none (30 ms).
constexpr double kSpectrumS = 0.043, kPitchReachS = 0.030;
// A harmonic is read as the strongest bin within 3 % of where it should
// be (or the next bin, where that is nearer), harmonics 2 to 8.
constexpr double kHarmonicSpread = 0.03;
constexpr int kTopHarmonic = 8;
// A harmonic this much weaker than the strongest (in amplitude; 20 dB) is
// missing.
constexpr double kMissingHarmonic = 0.1;
// The period YIN reports is half the true one where the fundamental is
// weak and the 2nd harmonic rules (a shamisen's settled tone, a violin's
// low notes): the sound then holds, besides the harmonics of the pitch
// reported, the odd harmonics of the octave below (1st, 3rd, 5th, 7th).
// One counts where it is a peak within 0.8 % of where it should be (a
// note still sounding under the new one puts its partials near, seldom
// on, those places), no more than 20 dB under the strongest harmonic and
// 12 dB (in amplitude, 4 times) above every point half-way between the
// octave below's harmonics (where a noise, an attack or another note would
// show, and a sound of that lower pitch holds nothing).
constexpr int kTopOddBelow = 7;
constexpr double kOddBelowSpread = 0.008, kOddBelowOverGaps = 4;
// YIN hears such a tone now at its pitch, now an octave up, all through
// its settled part. Where YIN itself heard the octave below within
// kHeardBelowS, the odd harmonic alone tells: the points between may hold
// the note before, still ringing. Unless that note could put its own
// partials on the odd harmonics (then the octave below is what YIN heard
// in the two together): one whose fundamental lies on the 3rd, 5th or 7th
// harmonic of the octave below within kRingingS, or whose 2nd or 4th
// harmonic does within kRingingUpperS (upper partials die away sooner),
// heard for kRingingHeldS at least. Pitches within kSameNote (semitones)
// are the same.
constexpr double kHeardBelowS = 0.040, kRingingS = 0.5, kRingingUpperS = 0.1, kRingingHeldS = 0.020;
constexpr double kSameNote = 0.5;

// Whether the moment holds a second harmonic series (several notes at
// once) is looked at every 16th hop (46 ms) where the spectrum is read;
// one at least this strong (voices.h) is a second note.
constexpr size_t kSecondEvery = 16;
constexpr double kSecondStrength = 0.3;

// ---- the level ----

// Samples this near full scale are clipped; the recording is, where more
// than one sample in this many is.
constexpr float kClipLevel = 0.999f;
constexpr size_t kClippedOneIn = 200;
// The level of silence, where nothing is heard at all.
constexpr float kNoLevelDb = -120;
// The level of the loud part and of the quiet part of the sound, and the
// lowest the quiet part is taken to be (a digital silence's -120 would
// make every breath a note).
constexpr double kPeakPercentile = 0.98, kFloorPercentile = 0.05, kLowestFloorDb = -100;

// Samples no stage needs any more are dropped once there are this many of
// them (so that they are not moved for every block).
constexpr long kDropSlack = 65536;
// The same for the hops handed on (Analyser::take).
constexpr size_t kDropHops = 16384;

double percentile(std::vector<float> v, double q) {
    if (v.empty()) return kNaN;
    size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

double hz_to_midi(double hz) { return 69 + 12 * std::log2(hz / 440.0); }
double midi_to_hz(double m) { return 440.0 * std::exp2((m - 69) / 12.0); }

// The strongest bin within `spread` (a share of c, or the next bin) of c,
// and where its peak lies between bins: the parabola through the log
// magnitudes of the bin and its neighbours. {0, c} above the band.
struct Peak {
    double magnitude, hz;
};
template <class Magnitude>
Peak peak_near(double c, double spread, double bin, size_t n_bins, Magnitude magnitude) {
    long lo = long(std::floor(std::min(c * (1 - spread), c - bin) / bin)),
         hi = long(std::ceil(std::max(c * (1 + spread), c + bin) / bin));
    long at = -1;
    double best = 0;
    for (long k = std::max(1L, lo); k <= hi && k + 1 < long(n_bins); ++k)
        if (magnitude(size_t(k)) > best) best = magnitude(size_t(k)), at = k;
    if (at < 0) return {0, c};
    double l = std::log(magnitude(size_t(at - 1)) + 1e-12), m = std::log(best + 1e-12),
           r = std::log(magnitude(size_t(at + 1)) + 1e-12);
    double den = l - 2 * m + r;
    return {best, (double(at) + (den < 0 ? 0.5 * (l - r) / den : 0)) * bin};
}

// Whether the spectrum says the pitch f0 YIN reports is the 2nd harmonic of
// the true one: an odd harmonic of the octave below stands out (see
// kOddBelowSpread). magnitude(k): bin k's; top: the strongest harmonic of
// f0; heard_below: YIN heard the octave below a moment ago (see
// kHeardBelowS). YIN's f0 may be a few tenths of a semitone off in a decaying tone:
// the odd harmonics are looked for where the peak at f0 puts them.
template <class Magnitude>
bool octave_below(double f0, double top, double bin, size_t n_bins, Magnitude magnitude, bool heard_below) {
    Peak own = peak_near(f0, kHarmonicSpread, bin, n_bins, magnitude);
    double below = (own.magnitude >= top * kMissingHarmonic ? own.hz : f0) / 2, odd = 0;
    for (int h = 1; h <= kTopOddBelow; h += 2) {
        double c = h * below;
        Peak p = peak_near(c, kOddBelowSpread, bin, n_bins, magnitude);
        if (std::fabs(p.hz - c) <= kOddBelowSpread * c) odd = std::max(odd, p.magnitude);
    }
    if (odd < top * kMissingHarmonic) return false;
    if (heard_below) return true;
    // Half-way between the harmonics of the octave below, up to the
    // highest harmonic of f0 read: the strongest bin within a bin of each
    // such point.
    double gaps = 0;
    for (int j = 1; j < 4 * kTopHarmonic; j += 2) {
        double c = j * below / 2;
        long lo = long(std::floor(c / bin)) - 1, hi = long(std::ceil(c / bin)) + 1;
        for (long k = std::max(0L, lo); k <= hi && k < long(n_bins); ++k) gaps = std::max(gaps, double(magnitude(size_t(k))));
    }
    return odd >= kOddBelowOverGaps * gaps;
}

int pow2_near(double x) {
    int p = 1;
    while (p * 2 <= x) p *= 2;
    return (x - p > 2 * p - x) ? 2 * p : p;
}

// ---- the band heard ----

// The modified Bessel function I0 (of the Kaiser window), by its series;
// the terms fall fast for the small arguments used here.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / 2 / k) * (x / 2 / k);
        sum += term;
    }
    return sum;
}

// A halfband low-pass that halves the rate: a Kaiser-windowed sinc cut at
// the new rate's Nyquist frequency, centred (output j is input 2j, so the
// times of what is heard do not move), the input past the end taken as
// silence. Every other tap but the centre one is zero.
class Halver {
public:
    Halver() {
        for (int m = 1; m <= kHalfTaps; m += 2) {
            double x = double(m) / kHalfTaps;
            double w = bessel_i0(kKaiserBeta * std::sqrt(1 - x * x)) / bessel_i0(kKaiserBeta);
            tap[m / 2] = float(std::sin(M_PI * m / 2) / (M_PI * m) * w);
        }
    }
    // Samples in; the halved ones, as far as they are known, appended to out.
    void push(const float* s, size_t count, std::vector<float>& out) {
        x.insert(x.end(), s, s + count);
        total += count;
        run(false, out);
    }
    void finish(std::vector<float>& out) { run(true, out); }

private:
    // What a melody needs lies far below the cut (about 11 kHz from
    // 44.1 kHz): 19 taps either side and a Kaiser window of beta 6 keep
    // the band below 9 kHz clear of aliases by 60 dB.
    static constexpr int kHalfTaps = 19;
    static constexpr double kKaiserBeta = 6;

    float at(long j) const { return j >= 0 && size_t(j) < total ? x[size_t(j) - base] : 0.0f; }

    void run(bool end, std::vector<float>& out) {
        while (end ? 2 * made < total : 2 * made + kHalfTaps < total) {
            long c = long(2 * made);
            float y = 0.5f * at(c);
            if (c >= kHalfTaps && size_t(c) + kHalfTaps < total) {
                const float* p = x.data() + (size_t(c) - base);
                for (int m = 1; m <= kHalfTaps; m += 2) y += tap[m / 2] * (p[-m] + p[m]);
            } else {
                for (int m = 1; m <= kHalfTaps; m += 2) y += tap[m / 2] * (at(c - m) + at(c + m));
            }
            out.push_back(y);
            ++made;
        }
        size_t keep = 2 * made > kHalfTaps ? 2 * made - kHalfTaps : 0;
        if (keep > base + 65536) {
            x.erase(x.begin(), x.begin() + long(keep - base));
            base = keep;
        }
    }

    float tap[(kHalfTaps + 1) / 2] = {};
    std::vector<float> x;  // samples [base, total)
    size_t base = 0, total = 0, made = 0;
};

// Pitch, onsets and harmonics are heard in a band of 10 kHz or so (the
// 8th harmonic of the top of a melody's range; the onsets' high
// frequencies): a sound at a higher rate is halved until it would fall
// under this, which halves the cost of each of them.
constexpr double kBandRate = 20000;
// The onsets' detector hears the band halved once more where that still
// holds 5 kHz: a strike's click is heard as well, at half the cost (its
// spectrum's phases, which it computes and nothing here uses, cost an
// arctangent a bin).
constexpr double kOnsetBandRate = 10000;

}  // namespace

// aubio's onset detector on the high-frequency content, as aubio_onset_t
// runs it for "hfc" (its parameters read from one), but with the
// magnitudes of the spectrum alone: aubio's phase vocoder also works out
// every bin's phase, an arctangent each, which the high-frequency content
// does not use (a tenth of the whole transcription's time).
class Strikes {
public:
    Strikes(uint_t win, uint_t hop, uint_t rate, smpl_t min_gap_ms, smpl_t silence_db) : win(win), hop(hop) {
        aubio_onset_t* o = new_aubio_onset("hfc", win, hop, rate);
        aubio_onset_set_minioi_ms(o, min_gap_ms);
        aubio_onset_set_silence(o, silence_db);
        delay = aubio_onset_get_delay(o);
        min_gap = aubio_onset_get_minioi(o);
        silence = aubio_onset_get_silence(o);
        lambda = aubio_onset_get_compression(o);
        pp = new_aubio_peakpicker();
        aubio_peakpicker_set_threshold(pp, aubio_onset_get_threshold(o));
        del_aubio_onset(o);
        fft = new_aubio_fft(win);
        data = new_fvec(win);
        old = new_fvec(win - hop);
        window = new_aubio_window(const_cast<char_t*>("hanningz"), win);
        spectrum = new_fvec(win);
        grain = new_cvec(win);
        hfc = new_aubio_specdesc(const_cast<char_t*>("hfc"), win);
        desc = new_fvec(1);
        picked = new_fvec(1);
    }
    ~Strikes() {
        del_fvec(picked);
        del_fvec(desc);
        del_aubio_specdesc(hfc);
        del_cvec(grain);
        del_fvec(spectrum);
        del_fvec(window);
        del_fvec(old);
        del_fvec(data);
        del_aubio_fft(fft);
        del_aubio_peakpicker(pp);
    }
    Strikes(const Strikes&) = delete;
    Strikes& operator=(const Strikes&) = delete;

    // The next `hop` samples; whether a strike was found, and where
    // (last(): a sample of the input).
    bool step(const fvec_t* input) {
        // The window slides on by a hop, is weighted and turned half
        // round, as aubio's phase vocoder does, and only its magnitudes
        // are taken.
        uint_t end = win - hop;
        std::copy_n(old->data, end, data->data);
        std::copy_n(input->data, hop, data->data + end);
        std::copy_n(data->data + hop, end, old->data);
        fvec_weight(data, window);
        fvec_shift(data);
        aubio_fft_do_complex(fft, data, spectrum);
        aubio_fft_get_norm(spectrum, grain);
        if (lambda > 0) cvec_logmag(grain, lambda);
        aubio_specdesc_do(hfc, grain, desc);
        aubio_peakpicker_do(pp, desc, picked);
        // What aubio_onset_do makes of a peak picked.
        smpl_t is = picked->data[0];
        bool struck = false;
        if (is > 0) {
            if (aubio_silence_detection(input, silence) != 1) {
                uint_t at = total + uint_t(std::floor(float(is * smpl_t(hop) + .5)));
                if (last_onset + min_gap < at && !(last_onset > 0 && delay > at)) {
                    last_onset = std::max(delay, at);
                    struck = true;
                }
            }
        } else if (total <= delay && aubio_silence_detection(input, silence) == 0) {
            if (total == 0 || last_onset + min_gap < total) {
                struck = delay / hop > 0;
                last_onset = total + delay;
            }
        }
        total += hop;
        return struck;
    }
    uint_t last() const { return last_onset - delay; }

private:
    uint_t win, hop;
    uint_t delay = 0, min_gap = 0, total = 0, last_onset = 0;
    smpl_t silence = 0, lambda = 0;
    aubio_peakpicker_t* pp;
    aubio_fft_t* fft;
    fvec_t *data, *old, *window, *spectrum, *desc, *picked;
    cvec_t* grain;
    aubio_specdesc_t* hfc;
};

// What the pitch track holds of each hop while the sound is heard: hops
// [first, end()) of the sound, indexed as hops of the sound, those before
// `first` handed on and dropped.
struct Hops {
    std::vector<float> v;
    size_t first = 0;
    float& operator[](size_t i) { return v[i - first]; }
    size_t end() const { return first + v.size(); }
    void push_back(float x) { v.push_back(x); }
    void drop(size_t upto) {
        v.erase(v.begin(), v.begin() + long(upto - first));
        first = upto;
    }
};

// The track being heard.
struct Live {
    double rate = 0;
    int hop = 0, win = 0;
    Hops db, pitch, upper, clarity, second;
    std::vector<size_t> onsets;  // as hops of the sound
    bool clipped = false;
    double hop_s() const { return hop / rate; }
};

struct Analyser::State {
    State(double rate, size_t expected);
    ~State();
    float at(long j) const { return j >= 0 && size_t(j) < total ? buf[size_t(j) - base] : 0.0f; }
    void level(const float* s, size_t count);
    void run(bool end);
    void harmonic_at(size_t i, long start);
    void drop(size_t upto);
    size_t hops_in(double seconds) const { return size_t(std::ceil(seconds * rate / hop)); }
    bool heard_below(size_t i, double m) const;

    Live t;
    // The level, at the sound's own rate: the energy of the hop so far.
    double energy = 0;
    size_t in_hop = 0, clip = 0, heard = 0;
    // The band, at `rate` (the sound's rate halved `halvers.size()` times).
    std::vector<Halver> halvers;
    std::vector<float> halved, halved2;
    double rate = 0;
    int hop = 0, win = 0;    // the track's step and window at `rate`
    std::vector<float> buf;  // the band's samples [base, total)
    // The hops just before the one whose harmonics are read: what YIN
    // heard (the last kHeardBelowS), the pitch kept (the last kRingingS).
    std::deque<std::pair<size_t, float>> yin_heard, kept;
    size_t base = 0, total = 0;
    size_t hops = 0, oblocks = 0, harmonics = 0;
    // The hops before `taken` have been handed on.
    size_t taken = 0;
    bool ended = false;
    int lag = 0, ohop = 0;
    // The onsets' own band, where it is halved again: its samples not yet
    // heard, and how many of the sound's samples each stands for.
    bool onset_halved = false;
    Halver onset_halver;
    std::vector<float> obuf;
    unsigned onset_step = 1;
    void feed_onsets(const float* s, size_t count, bool end);
    long reach = 0;
    uint_t n = 0;
    aubio_pitch_t* pitch;
    std::unique_ptr<Strikes> onset;
    aubio_fft_t* fft;
    fvec_t *pin, *pout, *oin, *oout, *fin, *spec;
    std::vector<float> hann, mags;
};

Analyser::State::State(double sound_rate, size_t expected) {
    t.rate = sound_rate;
    rate = sound_rate;
    while (rate / 2 >= kBandRate) {
        halvers.emplace_back();
        rate /= 2;
    }
    int d = 1 << halvers.size();
    hop = std::max(kMinHop, pow2_near(rate / kHopsPerSecond));
    win = std::max(kMinWindow, pow2_near(rate * kPitchWindowS));
    t.hop = hop * d;
    t.win = win * d;
    size_t hint = std::min(expected, kWavLimit / 2) / size_t(t.hop) + 1;
    t.db.v.reserve(hint);
    t.pitch.v.reserve(hint);
    t.upper.v.reserve(hint);
    t.clarity.v.reserve(hint);
    t.second.v.reserve(hint);
    // YIN with its difference function computed through FFTs (aubio's
    // "yinfast": the same pitch as plain YIN, in a fraction of the time).
    pitch = new_aubio_pitch("yinfast", uint_t(win), uint_t(hop), uint_t(rate));
    aubio_pitch_set_unit(pitch, "Hz");
    aubio_pitch_set_silence(pitch, smpl_t(kPitchSilenceDb));
    pin = new_fvec(uint_t(hop));
    pout = new_fvec(1);
    // Hop i's analysis window ends at (i+1)*hop; its centre is win/2 earlier.
    lag = win / 2 / hop - 1;
    onset_halved = rate / 2 >= kOnsetBandRate;
    double orate = onset_halved ? rate / 2 : rate;
    onset_step = unsigned(d) * (onset_halved ? 2 : 1);
    ohop = std::max(kMinHop, pow2_near(orate / kOnsetHopsPerSecond));
    onset = std::make_unique<Strikes>(uint_t(kOnsetWindowHops * ohop), uint_t(ohop), uint_t(orate),
                                      smpl_t(kOnsetMinGapMs), smpl_t(kOnsetSilenceDb));
    oin = new_fvec(uint_t(ohop));
    oout = new_fvec(1);
    n = uint_t(pow2_near(rate * kSpectrumS));
    fft = new_aubio_fft(n);
    fin = new_fvec(n);
    // The complex spectrum only: its magnitudes are all that is used (the
    // phases aubio_fft_do would compute cost an arctangent a bin).
    spec = new_fvec(n);
    hann.resize(n);
    for (uint_t k = 0; k < n; ++k) hann[k] = float(0.5 - 0.5 * std::cos(2 * M_PI * k / n));
    reach = long(std::ceil(kPitchReachS / t.hop_s()));
}

Analyser::State::~State() {
    del_fvec(spec);
    del_fvec(fin);
    del_aubio_fft(fft);
    del_fvec(oout);
    del_fvec(oin);
    del_fvec(pout);
    del_fvec(pin);
    del_aubio_pitch(pitch);
}

// The band's next samples to the onsets' detector, through its own halving.
void Analyser::State::feed_onsets(const float* s, size_t count, bool end) {
    if (!onset_halved) return;
    onset_halver.push(s, count, obuf);
    if (end) onset_halver.finish(obuf);
    size_t at = 0;
    for (; at + size_t(ohop) <= obuf.size(); at += size_t(ohop)) {
        std::copy_n(obuf.begin() + long(at), ohop, oin->data);
        if (onset->step(oin)) t.onsets.push_back(onset->last() * onset_step / uint_t(t.hop));
        ++oblocks;
    }
    obuf.erase(obuf.begin(), obuf.begin() + long(at));
}

// The level of each hop, at the sound's own rate.
void Analyser::State::level(const float* s, size_t count) {
    size_t full = size_t(t.hop);
    for (size_t k = 0; k < count; ++k) {
        energy += double(s[k]) * s[k];
        clip += std::fabs(s[k]) >= kClipLevel;
        if (++in_hop == full) {
            t.db.push_back(10 * std::log10(energy / double(full) + 1e-12));
            energy = 0;
            in_hop = 0;
        }
    }
    heard += count;
}

void Analyser::State::run(bool end) {
    size_t hop = size_t(this->hop);
    // Pitch, a hop at a time (the level is known first: the band lags
    // behind by its filters' reach).
    while ((hops + 1) * hop <= total && hops < t.db.end()) {
        for (size_t k = 0; k < hop; ++k) pin->data[k] = buf[hops * hop + k - base];
        t.pitch.push_back(kNaN);
        t.upper.push_back(kNoLevelDb);
        t.clarity.push_back(0);
        t.second.push_back(kNaN);
        aubio_pitch_do(pitch, pin, pout);
        double hz = pout->data[0];
        double conf = aubio_pitch_get_confidence(pitch);
        long a = long(hops) - lag;
        if (a >= 0) t.clarity[size_t(a)] = float(std::clamp(conf, 0.0, 1.0));
        if (a >= 0 && hz > kLowestHz && hz < kHighestHz && conf > kMinConfidence) t.pitch[size_t(a)] = hz_to_midi(hz);
        ++hops;
    }
    // Onsets.
    while (!onset_halved && (oblocks + 1) * size_t(ohop) <= total) {
        for (int k = 0; k < ohop; ++k) oin->data[k] = buf[oblocks * size_t(ohop) + size_t(k) - base];
        if (onset->step(oin)) t.onsets.push_back(onset->last() * onset_step / uint_t(t.hop));
        ++oblocks;
    }
    // Upper harmonics, once the pitch 30 ms on is known and the
    // spectrum's window has been heard.
    while (harmonics < hops) {
        long start = long(harmonics) * this->hop + this->hop / 2 - long(n / 2);
        if (!end && (long(hops) <= long(harmonics) + reach + lag || long(total) < start + long(n))) break;
        harmonic_at(harmonics, start);
        ++harmonics;
    }
    // What no stage needs any more.
    long keep = std::min<long>({long(hops * hop), onset_halved ? long(hops * hop) : long(oblocks * size_t(ohop)),
                                long(harmonics) * this->hop + this->hop / 2 - long(n / 2)});
    if (keep > long(base) + kDropSlack) {
        buf.erase(buf.begin(), buf.begin() + (keep - long(base)));
        base = size_t(keep);
    }
}

// The level of the upper harmonics (2nd to 8th) of the pitch heard at
// hop i, read as the strongest bin near each harmonic of a
// Hann-windowed spectrum about 43 ms long. A repeated note played
// legato shows here: the fresh attack starts with few overtones while
// the old note dies away, so they dip and come back, while the
// fundamental hardly moves and the noise between the harmonics does
// not count.
void Analyser::State::harmonic_at(size_t i, long start) {
    double m = t.pitch[i];
    // The pitch here, or the nearest one heard within 30 ms.
    for (long d = 1; std::isnan(m) && d <= reach; ++d) {
        if (long(i) - d >= 0 && !std::isnan(t.pitch[i - size_t(d)])) m = t.pitch[i - size_t(d)];
        else if (i + size_t(d) < hops && !std::isnan(t.pitch[i + size_t(d)])) m = t.pitch[i + size_t(d)];
    }
    if (std::isnan(m)) return;
    if (start >= long(base) && size_t(start) + n <= total) {
        const float* x = buf.data() + (size_t(start) - base);
        for (uint_t k = 0; k < n; ++k) fin->data[k] = x[k] * hann[k];
    } else {
        for (uint_t k = 0; k < n; ++k) fin->data[k] = at(start + long(k)) * hann[k];
    }
    aubio_fft_do_complex(fft, fin, spec);
    size_t n_bins = n / 2 + 1;
    double bin = rate / n;
    // Half-complex order: re[0..n/2], then im[n/2-1..1].
    auto magnitude = [&](size_t k) {
        float re = spec->data[k], im = k > 0 && k < n / 2 ? spec->data[n - k] : 0.0f;
        return std::sqrt(re * re + im * im);
    };
    // The strongest bin near the h-th harmonic of f0; 0 above the band.
    auto harmonic = [&](double f0, int h) {
        double c = h * f0;
        long lo = long(std::floor(std::min(c * (1 - kHarmonicSpread), c - bin) / bin)),
             hi = long(std::ceil(std::max(c * (1 + kHarmonicSpread), c + bin) / bin));
        double best = 0;
        if (hi < long(n_bins))
            for (long k = std::max(0L, lo); k <= hi; ++k) best = std::max(best, double(magnitude(size_t(k))));
        return best;
    };
    if (i % kSecondEvery == 0) {
        mags.resize(n_bins);
        for (size_t k = 0; k < n_bins; ++k) mags[k] = magnitude(k);
        double hz = 0;
        t.second[i] = second_series(mags.data(), n_bins, bin, hz) >= kSecondStrength ? float(hz_to_midi(hz)) : 0.0f;
    }
    double f0 = midi_to_hz(m);
    // YIN now and then reports a whole multiple of the period (a piano's
    // high note in its attack heard as its 5th or 6th subharmonic). Where
    // the spectrum holds nothing within 20 dB of its strongest harmonic
    // at the pitch reported nor at the next few multiples, the pitch is
    // the lowest multiple that does hold something.
    // An instrument whose fundamental is weak (a shamisen) still has
    // its odd harmonics: the pitch moves to the k-th multiple only when
    // every harmonic that is not a multiple of k is missing.
    if (!std::isnan(t.pitch[i])) {
        yin_heard.emplace_back(i, t.pitch[i]);
        while (yin_heard.front().first + hops_in(kHeardBelowS) < i) yin_heard.pop_front();
        double lv[kTopHarmonic + 1] = {}, top = 0;
        for (int h = 1; h <= kTopHarmonic; ++h) top = std::max(top, lv[h] = harmonic(f0, h));
        int k = 1;
        for (int c = 2; c <= kTopHarmonic && k == 1; ++c) {
            bool missing = true;
            for (int h = 1; h <= kTopHarmonic; ++h)
                if (h % c && lv[h] >= top * kMissingHarmonic) missing = false;
            if (missing) k = c;
        }
        if (k > 1) {
            t.pitch[i] += 12 * std::log2(double(k));
            f0 *= k;
        } else if (f0 / 2 > kLowestHz && octave_below(f0, top, bin, n_bins, magnitude, heard_below(i, t.pitch[i]))) {
            t.pitch[i] -= 12;
            f0 /= 2;
        }
    }
    if (!std::isnan(t.pitch[i])) {
        kept.emplace_back(i, t.pitch[i]);
        while (kept.front().first + hops_in(kRingingS) < i) kept.pop_front();
    }
    double e = 0;
    for (int h = 2; h <= kTopHarmonic; ++h) e += std::pow(harmonic(f0, h), 2);
    t.upper[i] = 10 * std::log10(e + 1e-12);
}

// Whether YIN heard the octave below m a moment before hop i, and no note
// before could have made it hear that (see kHeardBelowS).
bool Analyser::State::heard_below(size_t i, double m) const {
    double below = m - 12;
    bool heard = false;
    for (auto& [j, p] : yin_heard) heard = heard || (j < i && std::fabs(p - below) <= kSameNote);
    if (!heard) return false;
    for (int h : {3, 5, 7})
        for (int k : {1, 2, 4}) {
            double ringing = below + 12 * std::log2(double(h) / k);
            size_t within = hops_in(k == 1 ? kRingingS : kRingingUpperS), held = 0;
            for (auto& [j, p] : kept) held += j + within >= i && std::fabs(p - ringing) <= kSameNote;
            if (held >= hops_in(kRingingHeldS)) return false;
        }
    return true;
}

Analyser::Analyser(double rate, size_t expected) : s(std::make_unique<State>(rate, expected)) {}
Analyser::~Analyser() = default;

void Analyser::push(const float* samples, size_t count) {
    State& st = *s;
    st.level(samples, count);
    if (st.halvers.empty()) {
        st.buf.insert(st.buf.end(), samples, samples + count);
        st.total += count;
        st.feed_onsets(samples, count, false);
    } else {
        st.halved.clear();
        st.halvers[0].push(samples, count, st.halved);
        for (size_t k = 1; k < st.halvers.size(); ++k) {
            st.halved2.clear();
            st.halvers[k].push(st.halved.data(), st.halved.size(), st.halved2);
            st.halved.swap(st.halved2);
        }
        st.buf.insert(st.buf.end(), st.halved.begin(), st.halved.end());
        st.total += st.halved.size();
        st.feed_onsets(st.halved.data(), st.halved.size(), false);
    }
    st.run(false);
}

size_t Analyser::ready() const { return s->harmonics; }

void Analyser::take(Track& into) {
    State& st = *s;
    Live& t = st.t;
    into.rate = t.rate;
    into.hop = t.hop;
    into.win = t.win;
    for (size_t i = st.taken; i < st.harmonics; ++i) {
        into.db.push_back(t.db[i]);
        into.pitch.push_back(t.pitch[i]);
        into.upper.push_back(t.upper[i]);
        into.clarity.push_back(t.clarity[i]);
        into.second.push_back(t.second[i]);
    }
    into.onsets.insert(into.onsets.end(), t.onsets.begin(), t.onsets.end());
    t.onsets.clear();
    into.clipped = t.clipped;
    st.taken = st.harmonics;
    // What the harmonics still to come will not look back at goes, a
    // large piece at a time.
    size_t behind = st.taken > size_t(st.reach) ? st.taken - size_t(st.reach) : 0;
    if (behind > t.db.first + kDropHops) st.drop(behind);
}

void Analyser::State::drop(size_t upto) {
    t.db.drop(upto);
    t.pitch.drop(upto);
    t.upper.drop(upto);
    t.clarity.drop(upto);
    t.second.drop(upto);
}

void Analyser::end() {
    State& st = *s;
    if (st.ended) return;
    st.ended = true;
    // The band's last samples, the sound's end heard as silence.
    st.halved.clear();
    for (size_t k = 0; k < st.halvers.size(); ++k) {
        st.halved2.clear();
        if (k > 0) st.halvers[k].push(st.halved.data(), st.halved.size(), st.halved2);
        st.halvers[k].finish(st.halved2);
        st.halved.swap(st.halved2);
    }
    st.buf.insert(st.buf.end(), st.halved.begin(), st.halved.end());
    st.total += st.halved.size();
    st.feed_onsets(st.halved.data(), st.halved.size(), true);
    st.run(true);
    st.t.clipped = st.clip > st.heard / kClippedOneIn;
}

Track Analyser::finish() {
    end();
    State& st = *s;
    Live& live = st.t;
    // The hops not handed on, and the onsets among them.
    if (st.taken > live.db.first) st.drop(st.taken);
    Track t;
    t.rate = live.rate;
    t.hop = live.hop;
    t.win = live.win;
    t.clipped = live.clipped;
    t.db = std::move(live.db.v);
    t.pitch = std::move(live.pitch.v);
    t.upper = std::move(live.upper.v);
    t.clarity = std::move(live.clarity.v);
    t.second = std::move(live.second.v);
    for (size_t k : live.onsets)
        if (k >= st.taken) t.onsets.push_back(k - st.taken);
    measure_levels(t);
    return t;
}

void measure_levels(Track& t) {
    if (t.db.empty()) return;
    // In floats, as they are held: the same order, so the same levels.
    std::vector<float> db(t.db);
    t.peak_db = percentile(db, kPeakPercentile);
    t.floor_db = std::max(kLowestFloorDb, percentile(std::move(db), kFloorPercentile));
}

Track analyse(const std::vector<float>& x, double rate) {
    Analyser a(rate, x.size());
    a.push(x.data(), x.size());
    return a.finish();
}

}  // namespace tbscore::hear
