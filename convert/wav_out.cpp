#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "convert/formats.h"
#include "convert/timeline.h"
#include "speaker/wav.h"

namespace tbscore {

namespace {
std::vector<speaker::Tone> played_tones(const Score& s, int speed, uint64_t& end_us) {
    Timeline t = played_timeline(s, speed);
    std::vector<speaker::Tone> tones;
    for (auto& n : t.notes) {
        speaker::Tone x;
        x.start_us = uint64_t(n.start);
        x.dur_us = uint64_t(n.dur);
        x.divisor = key_divisor(n.key);
        tones.push_back(x);
    }
    end_us = uint64_t(t.end);
    return tones;
}
}  // namespace

// The speaker's sound of the whole playback, rendered as tonebook's --wav
// renders the machine's speaker (48 kHz, band-limited edges).
Outcome write_wav(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r;
    uint64_t end_us = 0;
    auto tones = played_tones(song.score, st.speed, end_us);
    // The WAV writer writes a file: a private one, read back and removed.
    std::string tmp = (std::filesystem::temp_directory_path() / "tbconvwavXXXXXX").string();
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        r.error = "cannot make a temporary file for the sound";
        return r;
    }
    close(fd);
    speaker::Format f;  // the --wav default
    bool ok = speaker::write_wav(tones, end_us, tmp, f, r.error);
    if (ok) {
        std::ifstream in(tmp, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = !in.bad() && !out.empty();
        if (!ok) r.error = "cannot read back the rendered sound";
    }
    std::remove(tmp.c_str());
    r.ok = ok;
    if (ok && tones.empty()) r.warnings.push_back("the score has no notes to sound");
    return r;
}

}  // namespace tbscore
