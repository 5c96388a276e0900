// The speaker's sound of a whole playback as a WAV file: the player's
// timeline through the same renderer as the window and --wav.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "convert/formats.h"
#include "convert/timeline.h"
#include "speaker/wav.h"

namespace tbscore {

namespace {

// The player's frequencies, whole hertz, from the low C (MIDI key 48) up.
int key_hz(int key) {
    static const int hz[36] = {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247,
                               262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494,
                               523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 988};
    return key >= 48 && key < 84 ? hz[key - 48] : 0;
}

}  // namespace

Outcome write_wav(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r;
    Timeline t = played_timeline(song.score, st.speed);
    std::vector<speaker::Tone> tones;
    for (auto& n : t.notes) {
        int hz = key_hz(n.key);
        if (!hz || n.dur <= 0) continue;
        tones.push_back({uint64_t(n.start), uint64_t(n.dur), uint32_t(speaker::kTimerHz / uint32_t(hz)), false});
    }
    // libsndfile writes to a file: a private one, read back whole.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tbconv-wav-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        r.error = "cannot make a temporary file for the sound";
        return r;
    }
    close(fd);
    std::string err;
    bool ok = speaker::write_wav(tones, uint64_t(t.end), name.data(), speaker::Format{}, err);
    if (ok) {
        std::ifstream f(name.data(), std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        ok = !f.bad() && !out.empty();
        if (!ok) err = "cannot read back the rendered sound";
    }
    unlink(name.data());
    if (!ok) {
        r.error = err;
        return r;
    }
    r.ok = true;
    if (tones.empty()) r.warnings.push_back("the score has no notes to sound: the sound is silence");
    return r;
}

}  // namespace tbscore
