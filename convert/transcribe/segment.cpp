#include "convert/transcribe/segment.h"

#include <algorithm>
#include <cmath>

namespace tbscore::hear {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- what a note is ----

// Sounding: this much above the noise floor, and no more than this much
// under the loudest part (a long reverberant tail is not a note).
constexpr double kGateOverFloorDb = 6, kGateUnderPeakDb = 40;
// A sound whose level spans less than this has no quiet stretch to tell
// the floor by.
constexpr double kNoQuietStretchDb = 12;
// The shortest note (shorter is a click or a noise), in seconds.
constexpr double kShortestNoteS = 0.025;
// A piece shorter than this, or without a steady pitch, inside a run of
// sound is the passage from one note into the next (seconds).
constexpr double kBlipS = 0.090;
// The last note of a run ends where it falls this far under its own
// level (dB), not where its release tail sinks under the gate.
constexpr double kReleaseDb = 10;

// ---- the pitch of a piece ----

// The pitch is read from the middle of a piece, this share of it left out
// at either end (the attack, the release).
constexpr size_t kPitchEdgeDivisor = 8;
// Steady: six tenths of the middle's readings within kSteadySemitones of
// their median.
constexpr size_t kSteadyTenths = 6;
constexpr double kSteadySemitones = 0.5;

// ---- cuts where the pitch moves ----

// A move of more than this (semitones) from the note's running pitch...
constexpr double kPitchMove = 0.6;
// ...that holds this long (seconds) starts another note.
constexpr double kPitchHoldS = 0.012;
// The passage from one note into the next lasts this long at most
// (seconds); before it the old note held its pitch for kOldPitchHeldS
// without a stray reading.
constexpr double kTransitionS = 0.150, kOldPitchHeldS = 0.050;
// A voice scoops into a note from at most this far (semitones).
constexpr double kScoopSemitones = 1.5;
// A piece of the passage lies this far (semitones) under both notes.
constexpr double kPassageUnderSemitones = 11;
// The running pitch: the median of this many readings at most.
constexpr size_t kRunningPitchReadings = 64;

// ---- cuts where the level dips (a repeated note played legato) ----

// The level is smoothed over this much either side (seconds)...
constexpr double kLevelSmoothS = 0.010;
// ...and a trough counts that lies this far (dB) under the loudest point
// within kLevelDipReachS before it, and kLevelDipRiseDb under the loudest
// within that after it.
constexpr double kLevelDipFallDb = 4, kLevelDipRiseDb = 3, kLevelDipReachS = 0.100;

// ---- cuts where the upper harmonics alone dip ----

// An instrument whose fundamental carries on through a fresh attack: the
// upper harmonics fall kUpperFallDb within kUpperFallS (the old note
// released) and climb kUpperClimbDb back within kUpperClimbS (the new
// one's attack, slower than the fall). The slow swell of a held tone
// falls too slowly to count.
// Both are read on the hops of the dip's own pitch (within kPitchMove): a
// plucked string's overtones die away fast, and the next note's attack
// brings them back, a dip that is no repeat.
constexpr double kUpperFallDb = 5, kUpperFallS = 0.060;
constexpr double kUpperClimbDb = 4, kUpperClimbS = 0.250;

// ---- a sung note's vibrato ----

// The vibrato is looked for this far (seconds) either side of a dip...
constexpr double kVibratoAroundS = 0.450;
// ...among readings within kVibratoSameSemitones of the dip's pitch, each
// compared with the mean of those within kVibratoCycleSemitones of it over
// half a 5 Hz cycle either side (kVibratoHalfCycleS).
constexpr double kVibratoSameSemitones = 1.5, kVibratoCycleSemitones = 1.0, kVibratoHalfCycleS = 0.100;
// The pitch wobbles when it strays from that mean by this much (semitones,
// root mean square).
constexpr double kWobble = 0.10;
// The sway of the overtones is read in blocks of kSwayBlockS, starting
// kSwayInnerS from the dip on either side (two blocks a side), over
// readings within kSwaySameSemitones of the dip's pitch.
constexpr double kSwayBlockS = 0.175, kSwayInnerS = 0.100, kSwaySameSemitones = 0.6;
// A dip in a wobbling tone counts only this much (dB) deeper than the sway.
constexpr double kVibratoDipOverSwayDb = 4;

// ---- struck onsets ----

// An onset counts where the level rises this much (dB) through it, over
// kOnsetSpanS either side: a steady tone makes the detector fire now and
// then.
constexpr double kOnsetRiseDb = 0.5, kOnsetSpanS = 0.015;
// A string plucked again, a key struck again: the level jumps this much
// (dB) through the onset, from where it was (it fell less than
// kStruckFromFallDb in the kStruckBeforeS before: not the climb out of a
// notch of a tone that beats). Such a cut is a fresh attack however much
// the tone sways (a short run of plucked notes would measure its sway from
// its own re-plucks).
constexpr double kStruckRiseDb = 3.0, kStruckFromFallDb = 3.0, kStruckBeforeS = 0.060;
// A run whose smoothed level strays less than this (dB, standard
// deviation) is an electronic tone: its onsets are not heard.
constexpr double kSteadyToneDb = 1.0;

// ---- how close cuts may come ----

// A level dip or an onset this close (seconds) to a cut already made is
// the same attack...
constexpr double kNearCutS = 0.040;
// ...and cuts by the level, the onsets and the upper harmonics keep this
// far from each other and from the run's ends.
constexpr double kCutsApartS = 0.100;

// ---- repeats in a tone that sways by itself ----

// A cut's dip must be this much (dB) deeper than the tone's own dips, of
// the level or of the upper harmonics, to stand as a fresh attack.
constexpr double kRepeatOverLevelSway = 3.0, kRepeatOverTimbreSway = 4.0;
// The tone's own dips: the depth this share of its troughs reach.
constexpr double kSwayShare = 0.75;
// The least dip and climb of the overtones (dB) at an attack that is not
// struck (a flute's breath makes its onset detector fire in a held note,
// with a rise of 3 dB at most: no struck onset).
constexpr double kTimbreChangeDb = 4.0;
// A tone whose level sways this much by itself (dB, its troughs' rise,
// see merge_modulated_repeats) is an ensemble's: a choir's sways 5-6 dB,
// a violin's 3, a flute's or a sung vowel's 1.5.
constexpr double kEnsembleSwayDb = 4.5;
// A piece of one pitch this short (seconds) before another of its pitch is
// the attack of the note it starts, unless an onset is struck between.
constexpr double kAttackShapeS = 0.150;
// The level rises within kLevelRiseS of an attack, the overtones within
// kUpperRiseS (a blown note's, slower); the deepest dip is looked for
// kRepeatNearS either side of the cut.
constexpr double kLevelRiseS = 0.060, kUpperRiseS = 0.250, kRepeatNearS = 0.040;
// The tone's troughs: the lowest point for this long either side
// (seconds), this far from a cut.
constexpr double kSwayTroughS = 0.040, kSwayClearOfCutS = 0.080;
// The fewest troughs that tell a sway.
constexpr size_t kSwayTroughs = 4;

// ---- a tone that beats ----

// A tone of two voices a few cents apart (a chorus, a detuned synth such
// as General MIDI's square lead) beats: where the voices cancel, its level
// falls into a notch and climbs out as slowly as it fell, still rising
// long after, once or more in every held note. Of such a tone's cuts
// between pieces of one pitch, those whose dips stand out of its sway (see
// merge_modulated_repeats) are its notches, not its fresh attacks, which
// climb at once from where the level is and dip little. A fresh attack
// after a release can look like a notch too, so a tone is only taken to
// beat when most of those cuts are notches (in the other instruments
// tried, five at most in a tune, or half of them in a choir); it is then
// segmented again, cut between pieces of one pitch only at its attacks.
// The notch: a fall of kNotchDb within kNotchWideS into its lowest point
// (itself within kNotchWideS of the cut), a rise as large within
// kNotchRiseS after it, then kNotchStillRisingDb more within kNotchLateS.
constexpr double kNotchDb = 6, kNotchStillRisingDb = 1;
constexpr double kNotchWideS = 0.060, kNotchRiseS = 0.040, kNotchLateS = 0.120;
// The tone beats when this share of its same-pitch cuts, and at least
// kBeatingNotches of them, are notches.
constexpr double kBeatingShare = 0.6;
constexpr size_t kBeatingNotches = 6;
// An attack in a tone that beats: the level climbs kAttackRiseDb within
// kAttackS of the cut, from where it was (it fell less than
// kAttackFromFallDb in the kAttackBeforeS before: not out of a notch).
constexpr double kAttackRiseDb = 4, kAttackFromFallDb = 3, kAttackS = 0.020, kAttackBeforeS = 0.060;

double median(std::vector<double> v) {
    if (v.empty()) return kNaN;
    size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(m), v.end());
    return v[m];
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return kNaN;
    size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// Hops in s seconds, rounded up or down.
size_t hops_up(const Track& t, double s) { return size_t(std::ceil(s / t.hop_s())); }
size_t hops_down(const Track& t, double s) { return size_t(s / t.hop_s()); }

// The pitch of a piece: the median of its middle, NaN where it is not steady.
void seg_pitch(const Track& t, Seg& s) {
    std::vector<double> ps;
    size_t edge = (s.b - s.a) / kPitchEdgeDivisor;
    for (size_t k = s.a + edge; k < s.b - edge; ++k)
        if (!std::isnan(t.pitch[k])) ps.push_back(t.pitch[k]);
    s.midi = kNaN;
    if (ps.size() < 3) return;
    double m = median(ps);
    size_t near = 0;
    for (double v : ps) near += std::fabs(v - m) <= kSteadySemitones;
    if (near * 10 >= ps.size() * kSteadyTenths) s.midi = m;
}

// The dips of the upper harmonics in the stretch [a, b) that stand out of
// the vibrato's own sway (depth: each trough's depth, from a). A sung
// note's vibrato sways the overtones' level with the pitch: a dip in every
// cycle, some as deep as a fresh attack's. Where the pitch around a dip
// wobbles, the dip counts only if it is deeper than the sway: the second
// shallowest of the deepest dips in the cycles around it (on the same
// pitch, clear of the cuts made). The sway dips every cycle, a note's
// start does not, so a neighbouring repeat does not raise the bar.
std::vector<size_t> above_the_sway(const Track& t, size_t a, size_t b, const std::vector<size_t>& dips,
                                   const std::vector<double>& depth, const std::vector<size_t>& cuts,
                                   size_t near_cut) {
    size_t around = hops_up(t, kVibratoAroundS);
    size_t cycle = hops_up(t, kVibratoHalfCycleS);
    size_t inner = hops_down(t, kSwayInnerS), block = hops_down(t, kSwayBlockS);
    std::vector<size_t> kept;
    for (size_t k : dips) {
        double here = t.pitch[k];
        if (std::isnan(here)) { kept.push_back(k); continue; }
        size_t lo = k > a + around ? k - around : a, hi = std::min(b, k + around + 1);
        double sq = 0;
        size_t cnt = 0;
        for (size_t j = lo; j < hi; ++j) {
            if (std::isnan(t.pitch[j]) || std::fabs(t.pitch[j] - here) > kVibratoSameSemitones) continue;
            double sum = 0;
            size_t c = 0;
            for (size_t i2 = j > lo + cycle ? j - cycle : lo; i2 < std::min(hi, j + cycle + 1); ++i2)
                if (!std::isnan(t.pitch[i2]) && std::fabs(t.pitch[i2] - t.pitch[j]) <= kVibratoCycleSemitones)
                    sum += t.pitch[i2], ++c;
            double d = t.pitch[j] - sum / double(c);
            sq += d * d;
            ++cnt;
        }
        bool wobbles = cnt > 2 * cycle && std::sqrt(sq / double(cnt)) >= kWobble;
        if (!wobbles) { kept.push_back(k); continue; }
        std::vector<double> blocks;
        for (int side = -1; side <= 1; side += 2)
            for (size_t bl = 0; bl < 2; ++bl) {
                long from = long(k) + side * long(inner + bl * block), to = from + side * long(block);
                long l0 = std::min(from, to), l1 = std::max(from, to);
                if (l0 < long(a) || l1 > long(b)) continue;
                size_t same = 0;
                double top = 0;
                for (size_t u = size_t(l0); u < size_t(l1); ++u) {
                    if (std::isnan(t.pitch[u]) || std::fabs(t.pitch[u] - here) > kSwaySameSemitones) continue;
                    ++same;
                    bool by_cut = false;
                    for (size_t c : cuts) by_cut = by_cut || (u > c ? u - c : c - u) < near_cut;
                    if (!by_cut) top = std::max(top, depth[u - a]);
                }
                if (same * 2 >= size_t(l1 - l0)) blocks.push_back(top);
            }
        std::sort(blocks.begin(), blocks.end());
        double sway = blocks.size() >= 2 ? blocks[1] : 0.0;
        if (depth[k - a] >= sway + kVibratoDipOverSwayDb) kept.push_back(k);
    }
    return kept;
}

// Whether a hop of the ascending `hops` lies less than d from x.
bool within(const std::vector<size_t>& hops, size_t x, size_t d) {
    auto it = std::lower_bound(hops.begin(), hops.end(), x > d ? x - d + 1 : 0);
    return it != hops.end() && *it < x + d;
}

// How far a series rises from a trough at k: to its highest point within
// `reach` after it (a fresh attack rises out of the old note's tail, however
// slowly that decayed before).
double dip_depth(const std::vector<double>& v, size_t k, size_t reach) {
    double right = -1e9;
    for (size_t j = k + 1; j < std::min(v.size(), k + reach + 1); ++j) right = std::max(right, v[j]);
    return right - v[k];
}

// Two neighbouring pieces of one pitch in the run [a, b) become one note
// unless the dip between them (of the level lvl, or of the upper
// harmonics) stands out of the dips the tone makes by itself: an ensemble
// sound (a choir, a string section) beats and swells all through a held
// note. struck: the hops of the run where a note is struck again (see
// kStruckRiseDb); a cut near one stands.
void merge_modulated_repeats(const Track& t, size_t a, size_t b, const std::vector<double>& lvl,
                             const std::vector<size_t>& struck, std::vector<Seg>& run, bool telling_beats = false) {
    if (run.size() < 2) return;
    size_t lreach = hops_up(t, kLevelRiseS), ureach = hops_up(t, kUpperRiseS);
    size_t near = hops_up(t, kRepeatNearS);
    std::vector<double> up(t.upper.begin() + long(a), t.upper.begin() + long(b));
    // The tone's own dips: the depth that this share of its troughs reach.
    // A trough is the lowest point for kSwayTroughS either side (the
    // ripple of a level read hop by hop is no sway). For the overtones the
    // troughs by the cuts are left out: where the pitch changes they are
    // the passage into another note, and where it does not they are what
    // is being weighed (a flute's legato repeats change its tone at every
    // one of them and nowhere else). The level's are kept: two voices
    // beating dip the level as evenly as repeated eighths would, and only
    // the tone tells them apart.
    size_t wide = hops_up(t, kSwayTroughS), off = hops_up(t, kSwayClearOfCutS);
    std::vector<size_t> cut_hops;
    for (size_t j = 1; j < run.size(); ++j) cut_hops.push_back(run[j].a);
    auto sway = [&](const std::vector<double>& v, size_t reach, bool clear_of_cuts) {
        std::vector<double> d, at_cuts;
        for (size_t k = 1; k + 1 < v.size(); ++k) {
            size_t lo = k > wide ? k - wide : 0, hi = std::min(v.size(), k + wide + 1);
            if (*std::min_element(v.begin() + long(lo), v.begin() + long(hi)) < v[k]) continue;
            bool by_cut = clear_of_cuts && within(cut_hops, k + a, off);
            bool by_onset = by_cut && within(t.onsets, k + a, off);
            if (!by_cut) d.push_back(dip_depth(v, k, reach));
            else if (!by_onset) at_cuts.push_back(dip_depth(v, k, reach));
        }
        // Where the cuts are weighed to tell whether the tone beats, a tone
        // cut at nearly every trough has those troughs for its sway, but
        // for those where a note is struck (a piano's repeats): a tone
        // that beats is cut at its every notch.
        if (d.size() < kSwayTroughs && telling_beats) d.insert(d.end(), at_cuts.begin(), at_cuts.end());
        return d.size() < kSwayTroughs ? 0.0 : percentile(d, kSwayShare);
    };
    double lsway = sway(lvl, lreach, true), usway = sway(up, ureach, true);
    auto deepest = [&](const std::vector<double>& v, size_t c, size_t reach) {
        double best = 0;
        for (size_t k = c > near ? c - near : 0; k < std::min(v.size(), c + near); ++k) best = std::max(best, dip_depth(v, k, reach));
        return best;
    };
    size_t attack = hops_up(t, kAttackShapeS);
    for (size_t k = 1; k < run.size();) {
        Seg& p = run[k - 1];
        Seg& s = run[k];
        // One pitch: the same semitone, or closer than a move of pitch (a
        // choir's intonation wanders by half a semitone across the line
        // between two).
        bool same = !std::isnan(p.midi) && !std::isnan(s.midi) &&
                    (std::lround(p.midi) == std::lround(s.midi) || std::fabs(p.midi - s.midi) < kPitchMove);
        size_t c = s.a - a;
        bool plucked = std::any_of(struck.begin(), struck.end(), [&](size_t h) { return (h > s.a ? h - s.a : s.a - h) < near; });
        // A dip within the attack of the piece before is the shape of that
        // attack (a sung note's first swell and fall), not a note of its own.
        bool in_attack = p.b - p.a < attack;
        // Not struck, a fresh attack changes the tone: the overtones dip
        // and climb back whatever the level does (two voices beating dip
        // the level alone).
        double ldip = deepest(lvl, c, lreach), udip = deepest(up, c, ureach);
        // In a tone whose level sways as much as an ensemble's (a choir's
        // voices beat and swell in every held note, and as deep, now and
        // then, as a fresh syllable), only a struck onset tells.
        bool fresh = udip >= kTimbreChangeDb && (ldip >= lsway + kRepeatOverLevelSway || udip >= usway + kRepeatOverTimbreSway);
        if (same && !plucked && (in_attack || !fresh || (lsway >= kEnsembleSwayDb && !telling_beats))) {
            p.b = s.b;
            seg_pitch(t, p);
            if (std::isnan(p.midi)) p.midi = s.midi;
            run.erase(run.begin() + long(k));
            continue;
        }
        ++k;
    }
}


bool same_pitch(const Seg& p, const Seg& s) {
    return !std::isnan(p.midi) && !std::isnan(s.midi) && std::lround(p.midi) == std::lround(s.midi);
}

// Whether the cut at c (an index into the run's level lvl) lies at a notch.
bool at_notch(const Track& t, const std::vector<double>& lvl, size_t c) {
    size_t wide = hops_up(t, kNotchWideS), rise_in = hops_up(t, kNotchRiseS), late = hops_up(t, kNotchLateS);
    size_t n = lvl.size();
    auto top = [&](size_t from, size_t to) {
        double m = -300;
        for (size_t j = from; j < std::min(n, to); ++j) m = std::max(m, lvl[j]);
        return m;
    };
    size_t tr = c > wide ? c - wide : 0;
    for (size_t j = tr; j < std::min(n, c + wide + 1); ++j)
        if (lvl[j] < lvl[tr]) tr = j;
    double fall = top(tr > wide ? tr - wide : 0, tr + 1) - lvl[tr], rise = top(tr, tr + rise_in + 1) - lvl[tr];
    double later = top(tr + rise_in, tr + late + 1) - lvl[tr];
    return fall >= kNotchDb && rise >= kNotchDb && later >= rise + kNotchStillRisingDb;
}

// The cuts between pieces of one pitch, and how many of them are notches.
struct NotchCount {
    size_t same = 0, notches = 0;
    bool beating() const { return notches >= kBeatingNotches && double(notches) >= kBeatingShare * double(same); }
};

void count_notches(const Track& t, size_t a, const std::vector<double>& lvl, const std::vector<Seg>& run,
                   NotchCount& count) {
    for (size_t k = 1; k < run.size(); ++k)
        if (same_pitch(run[k - 1], run[k])) {
            ++count.same;
            count.notches += at_notch(t, lvl, run[k].a - a);
        }
}

// In a tone that beats, two neighbouring pieces of one pitch in a run
// (starting at hop a) become one note unless the cut between them is an
// attack.
void merge_beats(const Track& t, size_t a, const std::vector<double>& lvl, std::vector<Seg>& run) {
    size_t q = hops_up(t, kAttackS), far = hops_up(t, kAttackBeforeS);
    for (size_t k = 1; k < run.size();) {
        Seg& p = run[k - 1];
        Seg& s = run[k];
        size_t c = s.a - a;
        double before = 1e9, after = -1e9, earlier = -1e9;
        for (size_t j = c > q ? c - q : 0; j <= c; ++j) before = std::min(before, lvl[j]);
        for (size_t j = c; j < std::min(lvl.size(), c + q + 1); ++j) after = std::max(after, lvl[j]);
        for (size_t j = c > far ? c - far : 0; j + q < c; ++j) earlier = std::max(earlier, lvl[j]);
        bool attack = after - before >= kAttackRiseDb && earlier - before < kAttackFromFallDb;
        if (same_pitch(p, s) && !attack) {
            double was = p.midi;
            p.b = s.b;
            seg_pitch(t, p);
            if (std::isnan(p.midi)) p.midi = was;
            run.erase(run.begin() + long(k));
            continue;
        }
        ++k;
    }
}

// The notes heard; `loud` counts the hops above the gate, pitched or not.
// beats: the tone is known to beat; else its notches are counted into
// `notches`.
std::vector<Seg> segment_runs(const Track& t, size_t& loud, bool beats, NotchCount& notches) {
    std::vector<Seg> out;
    size_t n = t.db.size();
    loud = 0;
    if (!n) return out;
    // Sounding: above the noise floor and within reach of the loudest, and
    // pitched at or next to that moment (noise has no pitch).
    double gate = std::max(t.floor_db + kGateOverFloorDb, t.peak_db - kGateUnderPeakDb);
    if (t.peak_db - t.floor_db < kNoQuietStretchDb) {
        // No quiet stretch to tell the floor by: all sound if it is mostly
        // pitched (a legato tune from end to end), else all noise.
        size_t voiced = 0;
        for (double p : t.pitch) voiced += !std::isnan(p);
        gate = voiced * 2 > n ? t.peak_db - kGateUnderPeakDb : t.peak_db + 1;
    }
    std::vector<char> on(n);
    long w2 = t.win / 2 / t.hop;
    for (size_t i = 0; i < n; ++i) {
        if (t.db[i] <= gate) continue;
        ++loud;
        for (long j = std::max(0L, long(i) - w2); j <= std::min(long(n) - 1, long(i) + w2) && !on[i]; ++j)
            on[i] = !std::isnan(t.pitch[size_t(j)]);
    }
    // Close dropouts of one hop, open specks of one hop.
    for (size_t i = 1; i + 1 < n; ++i)
        if (!on[i] && on[i - 1] && on[i + 1]) on[i] = 1;
    for (size_t i = 1; i + 1 < n; ++i)
        if (on[i] && !on[i - 1] && !on[i + 1]) on[i] = 0;

    size_t min_len = hops_up(t, kShortestNoteS);
    size_t hold = hops_up(t, kPitchHoldS);
    size_t transition = hops_up(t, kTransitionS), settled = hops_up(t, kOldPitchHeldS);
    size_t i = 0;
    while (i < n) {
        if (!on[i]) { ++i; continue; }
        size_t a = i;
        while (i < n && on[i]) ++i;
        size_t b = i;
        // Split the run where the pitch moves to another semitone for a
        // while, and where the energy rises again after a dip (a repeated
        // note played legato).
        std::vector<size_t> cuts{a};
        double cur = kNaN;
        std::vector<double> recent;
        for (size_t k = a; k < b; ++k) {
            double m = t.pitch[k];
            if (std::isnan(m)) continue;
            if (std::isnan(cur)) {
                recent.push_back(m);
                if (recent.size() >= 3) cur = median(recent);
                continue;
            }
            if (std::fabs(m - cur) > kPitchMove) {
                size_t j = k, stay = 0;
                while (j < b && stay < hold) {
                    if (std::isnan(t.pitch[j]) || std::fabs(t.pitch[j] - cur) <= kPitchMove) break;
                    ++j, ++stay;
                }
                if (stay >= hold && k - cuts.back() >= min_len) {
                    cuts.push_back(k);
                    recent.assign(1, m);
                    cur = kNaN;
                    k = j - 1;
                    continue;
                }
            } else {
                recent.push_back(m);
                if (recent.size() > kRunningPitchReadings) recent.erase(recent.begin());
                cur = median(recent);
            }
        }
        // A repeated note: a dip of the smoothed level between two louder
        // stretches, or a struck onset, away from the cuts already made.
        size_t near_cut = hops_up(t, kNearCutS);
        auto far_from_cuts = [&](size_t k) {
            for (size_t c : cuts)
                if ((k > c ? k - c : c - k) < near_cut) return false;
            return k - a >= min_len && b - k >= min_len;
        };
        size_t sm = std::max<size_t>(1, hops_down(t, kLevelSmoothS));
        std::vector<double> lvl(b - a);
        for (size_t k = a; k < b; ++k) {
            double e = 0;
            size_t lo = k >= a + sm ? k - sm : a, hi = std::min(b, k + sm + 1);
            for (size_t j = lo; j < hi; ++j) e += std::pow(10.0, t.db[j] / 10);
            lvl[k - a] = 10 * std::log10(e / double(hi - lo));
        }
        size_t reach = hops_up(t, kLevelDipReachS);
        std::vector<size_t> extra;
        for (size_t k = a + 1; k + 1 < b; ++k) {
            double v = lvl[k - a];
            if (v > lvl[k - a - 1] || v > lvl[k - a + 1]) continue;
            double left = -200, right = -200;
            for (size_t j = k > a + reach ? k - reach : a; j < k; ++j) left = std::max(left, lvl[j - a]);
            for (size_t j = k + 1; j < std::min(b, k + reach); ++j) right = std::max(right, lvl[j - a]);
            if (left - v >= kLevelDipFallDb && right - v >= kLevelDipRiseDb) extra.push_back(k);
        }
        // A note dying away into the next attack has small troughs all
        // along its fall, and each one within kLevelDipReachS of the
        // attack qualifies: the dip is the lowest of those near each other
        // (else the cut fell up to 100 ms before the note was struck again,
        // and the strike itself, too near that cut, was lost).
        {
            // (extra is in order of time; its neighbours lie a window apart.)
            size_t near_dip = hops_down(t, kCutsApartS);
            std::vector<size_t> lowest;
            for (size_t i = 0; i < extra.size(); ++i) {
                size_t k = extra[i];
                bool lower_near = false;
                for (size_t j = i; j-- > 0 && k - extra[j] < near_dip && !lower_near;)
                    lower_near = lvl[extra[j] - a] < lvl[k - a];
                for (size_t j = i + 1; j < extra.size() && extra[j] - k < near_dip && !lower_near; ++j)
                    lower_near = lvl[extra[j] - a] <= lvl[k - a];
                if (!lower_near) lowest.push_back(k);
            }
            extra = std::move(lowest);
        }
        // Or a dip of the upper harmonics alone.
        size_t fall = hops_up(t, kUpperFallS), climb = hops_up(t, kUpperClimbS);
        std::vector<size_t> upper_dips;
        std::vector<double> depth(b - a, 0.0);  // at each trough: the lesser of its fall and its climb
        for (size_t k = a + 1; k + 1 < b; ++k) {
            double v = t.upper[k];
            if (v > t.upper[k - 1] || v > t.upper[k + 1]) continue;
            double left = -200, right = -200;
            auto same_note = [&](size_t j) {
                return std::isnan(t.pitch[k]) || (!std::isnan(t.pitch[j]) && std::fabs(t.pitch[j] - t.pitch[k]) <= kPitchMove);
            };
            for (size_t j = k > a + fall ? k - fall : a; j < k; ++j)
                if (same_note(j)) left = std::max<double>(left, t.upper[j]);
            for (size_t j = k + 1; j < std::min(b, k + climb); ++j)
                if (same_note(j)) right = std::max<double>(right, t.upper[j]);
            depth[k - a] = std::min(left - v, right - v);
            if (left - v >= kUpperFallDb && right - v >= kUpperClimbDb) upper_dips.push_back(k);
        }
        // Those a sung note's vibrato makes do not count.
        upper_dips = above_the_sway(t, a, b, upper_dips, depth, cuts, near_cut);
        // An onset counts where the level rises through it.
        size_t span = std::max<size_t>(2, hops_down(t, kOnsetSpanS));
        double mean = 0, var = 0;
        for (double v : lvl) mean += v;
        mean /= double(lvl.size());
        for (double v : lvl) var += (v - mean) * (v - mean);
        bool steady = std::sqrt(var / double(lvl.size())) < kSteadyToneDb;
        std::vector<size_t> struck, strong;
        size_t far = hops_up(t, kStruckBeforeS);
        for (size_t k : t.onsets) {
            if (steady || k <= a + span || k + span >= b) continue;
            double before = 1e9, after = -1e9;
            for (size_t j = k - span; j < k; ++j) before = std::min(before, lvl[j - a]);
            for (size_t j = k; j < k + span; ++j) after = std::max(after, lvl[j - a]);
            if (after - before >= kOnsetRiseDb) extra.push_back(k);
            double earlier = -1e9;
            for (size_t j = k > a + far ? k - far : a; j + span < k; ++j) earlier = std::max(earlier, lvl[j - a]);
            if (after - before >= kStruckRiseDb && earlier - before < kStruckFromFallDb) struck.push_back(k);
            if (after - before >= kAttackRiseDb && earlier - before < kStruckFromFallDb) strong.push_back(k);
        }
        std::sort(extra.begin(), extra.end());
        size_t apart = hops_down(t, kCutsApartS);
        // A dip of the level shortly before a strongly struck onset (its
        // level jumps kAttackRiseDb) is the old note dying into the new
        // one's attack: the cut is where it is struck (a note struck again
        // with no gap before it, whose attack the dip kept too near).
        extra.erase(std::remove_if(extra.begin(), extra.end(),
                                   [&](size_t k) {
                                       return !std::binary_search(struck.begin(), struck.end(), k) &&
                                              std::any_of(strong.begin(), strong.end(),
                                                          [&](size_t h) { return h > k && h - k < apart; });
                                   }),
                    extra.end());
        for (size_t k : extra)
            if (far_from_cuts(k) && k - cuts.back() >= apart && b - k >= apart) cuts.push_back(k);
        // The upper harmonics' dips are the least sure: only clear of every
        // cut made by the rest.
        for (size_t k : upper_dips) {
            bool clear = k - a >= apart && b - k >= apart;
            for (size_t c : cuts) clear = clear && (k > c ? k - c : c - k) >= apart;
            if (clear) cuts.push_back(k);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(b);
        std::vector<Seg> run;
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            Seg s{cuts[c], cuts[c + 1]};
            seg_pitch(t, s);
            run.push_back(s);
        }
        // A piece too short or without a steady pitch inside a run is the
        // passage from one note into the next (an attack heard an octave
        // off, a glide, a note cut in its attack): it joins a neighbour.
        size_t blip = hops_down(t, kBlipS);
        for (bool changed = true; changed && run.size() > 1;) {
            changed = false;
            for (size_t k = 0; k < run.size() && !changed; ++k) {
                Seg& s = run[k];
                size_t len = s.b - s.a;
                Seg* prev = k ? &run[k - 1] : nullptr;
                Seg* next = k + 1 < run.size() ? &run[k + 1] : nullptr;
                // Between two notes, a short piece an octave or more under
                // both is the passage between them as the track hears it
                // (the old note's subharmonic, the two notes' difference
                // tone while they sound together): the new note's attack.
                bool passage = prev && next && !std::isnan(s.midi) && !std::isnan(prev->midi) &&
                               !std::isnan(next->midi) && len < transition &&
                               s.midi < std::min(prev->midi, next->midi) - kPassageUnderSemitones;
                // So is a short piece a semitone or so short of the note
                // it leads to from the note before: a voice's scoop into
                // the new pitch.
                bool scoop = prev && next && !std::isnan(s.midi) && !std::isnan(prev->midi) && !std::isnan(next->midi) &&
                             len < transition && std::fabs(s.midi - next->midi) <= kScoopSemitones &&
                             (prev->midi < s.midi) == (s.midi < next->midi) && std::lround(prev->midi) != std::lround(s.midi);
                passage = passage || scoop;
                bool weak = std::isnan(s.midi) || len < blip || passage;
                if (!weak) continue;
                // Into the neighbour nearest in pitch; on a tie into the
                // following note, whose attack this is.
                auto dist = [&](Seg* o) { return std::isnan(o->midi) || std::isnan(s.midi) ? 0.0 : std::fabs(o->midi - s.midi); };
                bool forward = next && (passage || !prev || dist(next) <= dist(prev));
                // The neighbour keeps the pitch of its own steady body if
                // the joined piece has none (else a run of glides would
                // swallow one note after another and vanish).
                Seg* into = forward ? next : prev;
                if (into) {
                    Seg joined = *into;
                    if (forward) joined.a = s.a;
                    else joined.b = s.b;
                    seg_pitch(t, joined);
                    if (std::isnan(joined.midi)) joined.midi = into->midi;
                    *into = joined;
                }
                run.erase(run.begin() + long(k));
                changed = true;
            }
        }
        if (beats) {
            merge_beats(t, a, lvl, run);
        } else {
            // Whether the tone beats is told from the cuts its sway
            // leaves, struck or not.
            std::vector<Seg> swayed = run;
            merge_modulated_repeats(t, a, b, lvl, {}, swayed, true);
            count_notches(t, a, lvl, swayed, notches);
            merge_modulated_repeats(t, a, b, lvl, struck, run);
        }
        // A note of another pitch starts where the one before stops holding
        // its pitch (see kTransitionS), not where its own has settled.
        for (size_t k = 1; k < run.size(); ++k) {
            Seg& p = run[k - 1];
            Seg& s = run[k];
            if (std::isnan(p.midi) || std::isnan(s.midi) || std::lround(p.midi) == std::lround(s.midi)) continue;
            size_t from = s.a, steady = 0;
            size_t limit = std::max(p.a + min_len, s.a > transition + settled ? s.a - transition - settled : 0);
            for (size_t q = s.a; q-- > limit && steady < settled;) {
                if (std::isnan(t.pitch[q])) continue;  // a tone dying away, heard as none
                if (std::fabs(t.pitch[q] - p.midi) > kPitchMove) from = q, steady = 0;
                else ++steady;
            }
            if (steady >= settled) p.b = s.a = from;
        }
        // The last note of a run ends where it dies away.
        if (!run.empty()) {
            Seg& s = run.back();
            std::vector<double> lv(t.db.begin() + long(s.a), t.db.begin() + long(s.b));
            double body = median(lv);
            size_t end = s.b;
            while (end > s.a + min_len && t.db[end - 1] < body - kReleaseDb) --end;
            s.b = end;
        }
        for (auto& s : run)
            if (!std::isnan(s.midi) && s.b - s.a >= min_len) out.push_back(s);  // else a click or a noise
    }
    return out;
}

}  // namespace

std::vector<Seg> segment(const Track& t, size_t& loud) {
    NotchCount notches;
    std::vector<Seg> out = segment_runs(t, loud, false, notches);
    // A tone that beats is heard again as one.
    if (notches.beating()) out = segment_runs(t, loud, true, notches);
    return out;
}

}  // namespace tbscore::hear
