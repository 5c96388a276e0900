#include "convert/transcribe/unclear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tbscore::hear {

namespace {

// Sound: this much over the quiet part and no more than this much under
// the loud part (dB). A stretch with no quiet part (noise from end to
// end) is sound throughout.
constexpr double kSoundOverFloorDb = 6, kSoundUnderPeakDb = 40, kNoQuietStretchDb = 12;
// Nothing at or under this is sound (a 16-bit file's last bit): digital
// silence is not noise.
constexpr double kSilenceDb = -90;
// The sound is looked at in blocks of this length (seconds); a block is
// unclear where sound fills this share of it and notes were heard in less
// than kHeardShare of that sound.
constexpr double kBlockS = 0.5, kSoundShare = 0.25, kHeardShare = 0.5;
// Unclear blocks this close (seconds) are one part.
constexpr double kJoinS = 1.0;
// YIN's confidence over a chord's tones is half sure (0.5-0.6), over drums
// less (0.3), over noise less still (0.15-0.2), over a melody near 1: a
// part is several notes at once where half its sound without notes is at
// least this sure.
constexpr float kChordClarity = 0.4f;
// Pitches this close (semitones) are one note.
constexpr double kSameNote = 0.6;
// Several notes at once where a second note is heard (a second harmonic
// series, voices.h) in this share of the moments looked at over 4 s or
// more (the melodies of the bench's instruments at most 0.31 (a choir's
// notes ring on into the next), chords and a tune over chords 0.48 or
// more), looked at 4 times a block at least.
constexpr size_t kSeveralBlocks = 8, kSeveralLooks = 4;
constexpr double kSeveralShare = 0.42;
// A note held this long (seconds) or longer has a release; it lasts this
// long at most, and falls this much (dB) before a next note it runs into.
constexpr double kReleasedS = 0.25, kReleaseS = 1.5, kReleaseFallDb = 6;
// Sound without a pitch struck this often (onsets a second) is drums, or
// some such; less often, noise.
constexpr double kStruckPerS = 1.5;
// The sound is refused where this share of it is in unclear blocks, or
// where one part lasts this long (seconds).
constexpr double kRefuseShare = 0.5, kRefuseLongS = 3.0;

std::string clock(double s, bool up) {
    long whole = up ? long(std::ceil(s)) : long(std::floor(s));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", whole / 60, whole % 60);
    return buf;
}

}  // namespace

std::string Unclear::where() const {
    std::string s;
    size_t shown = std::min<size_t>(parts.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
        const Part& p = parts[i];
        s += i == 0 ? "" : i + 1 == shown && shown == parts.size() ? " and " : ", ";
        std::string from = clock(p.from_s, false), to = clock(p.to_s, true);
        s += (from == to ? from : from + "-" + to) + ": " +
             (p.what == Part::Chord    ? "more than one note at once (a chord or several voices)"
              : p.what == Part::Struck ? "struck sounds without a pitch (drums)"
                                       : "no clear pitch (noise)");
    }
    if (parts.size() > shown) s += " and " + std::to_string(parts.size() - shown) + " more";
    return s;
}

void UnclearBlocks::add(const Track& piece, size_t origin, const std::vector<Seg>& notes) {
    size_t n = piece.db.size();
    if (!n) return;
    if (!block) {
        hop_s = piece.hop_s();
        block = std::max<size_t>(1, size_t(std::lround(kBlockS / hop_s)));
    }
    double gate = std::max(piece.floor_db + kSoundOverFloorDb, piece.peak_db - kSoundUnderPeakDb);
    if (piece.peak_db - piece.floor_db < kNoQuietStretchDb) gate = piece.peak_db - kSoundUnderPeakDb;
    gate = std::max(gate, kSilenceDb);
    std::vector<char> heard(n);
    for (const Seg& s : notes)
        for (size_t i = s.a; i < std::min(n, s.b); ++i) heard[i] = 1;
    // A note's release (its own decay and the room's) is sound without a
    // note in it, YIN half sure over it: not a chord. It follows a held
    // note (not a blip heard in a chord), never louder than the note's
    // end, and dies away within kReleaseS (under the gate, or falling into
    // the next note); sound that goes on (a chord the segmentation heard a
    // note or two in) is not one.
    std::vector<char> release(n);
    const size_t longest = size_t(std::lround(kReleaseS / piece.hop_s()));
    for (const Seg& s : notes) {
        if (s.b >= n || double(s.b - s.a) * piece.hop_s() < kReleasedS) continue;
        float end_db = -1e9f;
        for (size_t i = s.b - std::min<size_t>(s.b - s.a, 4); i < s.b; ++i) end_db = std::max(end_db, piece.db[i]);
        size_t j = s.b;
        while (j < n && j - s.b < longest && !heard[j] && piece.db[j] > gate && piece.db[j] <= end_db + 1)
            ++j;
        bool died = j < n && piece.db[j] <= gate, fell = j > s.b && piece.db[j - 1] <= end_db - kReleaseFallDb;
        if (j - s.b < longest && (died || ((j == n || heard[j]) && fell)))
            std::fill(release.begin() + long(s.b), release.begin() + long(j), 1);
    }
    // A second note at hop i that is the note heard before or after the
    // one at i is a note ringing on into the next (a choir's release), not
    // two voices.
    // Nor is one an octave, a twelfth or two octaves off the pitch heard
    // at i (its own partials, the pitch heard an octave off).
    auto ringing = [&](size_t i, float midi) {
        if (!std::isnan(piece.pitch[i]))
            for (double d : {0.0, 12.0, 19.02, 24.0})
                if (std::fabs(std::fabs(double(midi) - double(piece.pitch[i])) - d) <= kSameNote) return true;
        auto at = std::upper_bound(notes.begin(), notes.end(), i, [](size_t h, const Seg& s) { return h < s.b; });
        size_t k = size_t(at - notes.begin());
        for (size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < notes.size(); ++j)
            if (std::fabs(notes[j].midi - midi) <= kSameNote) return true;
        return false;
    };
    blocks.resize(std::max(blocks.size(), (origin + n + block - 1) / block));
    for (size_t i = 0; i < n; ++i) {
        if (piece.db[i] <= gate) continue;
        Block& b = blocks[(origin + i) / block];
        ++b.sound;
        if (i < piece.second.size() && !std::isnan(piece.second[i])) {
            ++b.looked;
            b.two += piece.second[i] > 0 && !ringing(i, piece.second[i]);
        }
        if (heard[i] || release[i]) {
            ++b.in_notes;
            continue;
        }
        ++b.unheard;
        b.half_sure += i < piece.clarity.size() && piece.clarity[i] >= kChordClarity;
        b.first = std::min(b.first, origin + i);
        b.last = std::max(b.last, origin + i);
    }
    for (size_t k : piece.onsets)
        if (k < n) ++blocks[(origin + k) / block].onsets;
}

Unclear UnclearBlocks::find() const {
    Unclear u;
    size_t join = size_t(std::lround(kJoinS / kBlockS));
    size_t sound = 0, unclear = 0;
    // The part being gathered.
    bool open = false;
    size_t last_block = 0, from = 0, to = 0, unheard = 0, half_sure = 0, onsets = 0;
    auto close = [&] {
        if (!open) return;
        Unclear::Part p;
        p.from_s = double(from) * hop_s;
        p.to_s = double(to + 1) * hop_s;
        if (half_sure * 2 >= unheard) p.what = Unclear::Part::Chord;
        else if (double(onsets) >= kStruckPerS * (p.to_s - p.from_s)) p.what = Unclear::Part::Struck;
        u.parts.push_back(p);
        open = false;
        unheard = half_sure = onsets = 0;
    };
    for (size_t k = 0; k < blocks.size(); ++k) {
        const Block& b = blocks[k];
        sound += b.sound;
        if (double(b.sound) < kSoundShare * double(block) || double(b.in_notes) >= kHeardShare * double(b.sound))
            continue;
        if (open && k - last_block > join) close();
        if (!open) open = true, from = b.first;
        last_block = k;
        to = b.last;
        unclear += b.sound;
        unheard += b.unheard;
        half_sure += b.half_sure;
        onsets += b.onsets;
    }
    close();
    // Stretches of several notes at once, notes heard in them or not.
    std::vector<char> several(blocks.size());
    for (size_t k = 0; k + kSeveralBlocks <= blocks.size(); ++k) {
        size_t looked = 0, two = 0;
        for (size_t j = k; j < k + kSeveralBlocks; ++j) looked += blocks[j].looked, two += blocks[j].two;
        if (looked >= kSeveralLooks * kSeveralBlocks && double(two) >= kSeveralShare * double(looked))
            std::fill_n(several.begin() + long(k), kSeveralBlocks, 1);
    }
    bool voices = false;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (!several[k] || (k > 0 && several[k - 1])) continue;
        size_t end = k;
        while (end < blocks.size() && several[end]) ++end;
        Unclear::Part p;
        p.what = Unclear::Part::Chord;
        p.from_s = double(k * block) * hop_s;
        p.to_s = double(end * block) * hop_s;
        u.parts.push_back(p);
        voices = true;
    }
    // In order, those that meet or overlap as one.
    std::sort(u.parts.begin(), u.parts.end(),
              [](const Unclear::Part& a, const Unclear::Part& b) { return a.from_s < b.from_s; });
    std::vector<Unclear::Part> parts;
    for (const auto& p : u.parts) {
        if (!parts.empty() && p.from_s <= parts.back().to_s + kJoinS) {
            parts.back().to_s = std::max(parts.back().to_s, p.to_s);
            if (p.what == Unclear::Part::Chord) parts.back().what = Unclear::Part::Chord;
        } else {
            parts.push_back(p);
        }
    }
    u.parts = std::move(parts);
    u.sound_s = double(sound) * hop_s;
    u.unclear_s = double(unclear) * hop_s;
    double longest = 0;
    for (auto& p : u.parts) longest = std::max(longest, p.to_s - p.from_s);
    u.refuse = u.unclear_s >= kRefuseShare * u.sound_s || longest >= kRefuseLongS || voices;
    return u;
}

Unclear find_unclear(const Track& t, const std::vector<Seg>& notes) {
    UnclearBlocks b;
    b.add(t, 0, notes);
    return b.find();
}

}  // namespace tbscore::hear
