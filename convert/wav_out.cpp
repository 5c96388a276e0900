#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
// renders the machine's speaker (48 kHz, band-limited edges), streamed
// into path a chunk at a time: memory stays the same whatever the length.
Outcome write_wav_file(const Song& song, const Settings& st, const std::string& path, const std::string& output) {
    // The speaker plays the editor's grid: what laying the music onto it
    // changed is said.
    Score cells;
    Outcome r = song_grid(song, st, cells, false);
    if (!r.ok) return r;
    uint64_t end_us = 0;
    auto tones = played_tones(cells, st.speed, end_us);
    speaker::Format f;  // the --wav default
    r.ok = speaker::write_wav(tones, end_us, path, f, r.error);
    for (size_t at; (at = r.error.find(path)) != std::string::npos;) r.error.replace(at, path.size(), output);
    if (r.ok && tones.empty()) r.warnings.push_back("the score has no notes to sound");
    return r;
}

// The same as bytes, for a caller that wants them in memory: rendered into
// a file that lives in memory only (nothing of it stays on a disk).
Outcome write_wav(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r;
    int fd = memfd_create("tbconv-wav", MFD_CLOEXEC);
    if (fd < 0) {
        r.error = std::string("cannot make a file in memory for the sound: ") + std::strerror(errno);
        return r;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    r = write_wav_file(song, st, path, "the sound");
    if (r.ok) {
        struct stat sb;
        out.clear();
        if (fstat(fd, &sb) == 0) out.resize(size_t(sb.st_size));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = pread(fd, out.data() + done, out.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != out.size() || out.empty()) {
            r.ok = false;
            r.error = "cannot read back the rendered sound";
        }
    }
    close(fd);
    return r;
}

}  // namespace tbscore
