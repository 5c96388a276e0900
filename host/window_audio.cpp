#include "host/window_audio.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr int kRate = 48000;
constexpr int64_t kLatencyUs = 40000;      // sound is queued this far ahead
constexpr int64_t kDriftUs = 20000;        // the queue is set right beyond this
constexpr int64_t kAudioAheadUs = 100000;  // render at most this far past the wall clock
constexpr int64_t kQuietUs = 1000000;      // silence this long lets the device rest

// SDL's audio device. The sound libraries below SDL report a missing device
// at length on stderr; they are kept quiet, and one line says it instead.
class SdlAudioOut : public AudioOut {
public:
    ~SdlAudioOut() override { close(); }
    bool open(std::string& why) override {
        if (!sdl_up_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                why = SDL_GetError();
                return false;
            }
            sdl_up_ = true;
        }
        fflush(stderr);
        int saved = dup(2), null = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0) dup2(null, 2);
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            ::close(saved);
        }
        if (null >= 0) ::close(null);
        if (!dev_) {
            why = SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(dev_, 0);
        return true;
    }
    void close() override {
        if (dev_) SDL_CloseAudioDevice(dev_);
        dev_ = 0;
    }
    void queue(const int16_t* s, size_t n) override { SDL_QueueAudio(dev_, s, uint32_t(n * 2)); }
    size_t queued() override { return SDL_GetQueuedAudioSize(dev_) / 2; }

private:
    SDL_AudioDeviceID dev_ = 0;
    bool sdl_up_ = false;
};

}  // namespace

WindowAudio::WindowAudio(pc::Machine& m, const WindowOptions& o) : m_(m), opt_(o) {
    if (o.audio) out_ = o.audio;
    else out_ = std::make_shared<SdlAudioOut>();
}

WindowAudio::~WindowAudio() { close(); }

void WindowAudio::open() {
    std::string why;
    if (!open_device(why))
        fprintf(stderr, "%s: no sound device (%s); running silent\n", program_invocation_short_name,
                why.empty() ? "none found" : why.c_str());
}

bool WindowAudio::open_device(std::string& why) {
    dev_open_ = out_->open(why);
    return dev_open_;
}

void WindowAudio::close() {
    if (rec_) stop_recording();
    m_.speaker().remove_listener(&feed_);
    if (dev_open_) out_->close();
    dev_open_ = false;
    resting_ = false;
}

int64_t WindowAudio::rest(uint64_t now, int64_t wall_machine) {
    constexpr int64_t kLong = 250;  // ms: nothing to wait for
    // What sounded since the last look goes out first (a key's click opens
    // a resting device again at once).
    feed(now, wall_machine);
    if (!dev_open_ || m_.speaker().sounding() || on_) return kLong;
    uint64_t played = queued_total_ - out_->queued();
    uint64_t quiet_from = sound_end_ + uint64_t(kRate) * kQuietUs / 1000000;
    if (played < quiet_from) return int64_t((quiet_from - played) * 1000 / kRate) + 1;
    // Only silence is left, and has been for a while: the device stops
    // (SDL's audio thread would go on waking to play silence, paused or
    // not) until the next tone.
    out_->close();
    dev_open_ = false;
    resting_ = true;
    return kLong;
}

void WindowAudio::start(uint64_t now) {
    if (!dev_open_) return;  // running silent
    sound_ = speaker::Renderer(speaker::Format{kRate, opt_.speaker}, now);
    feed_.r = &sound_;
    m_.speaker().add_listener(&feed_);
}

void WindowAudio::toggle_recording() {
    if (rec_) {
        stop_recording();
        return;
    }
    std::string file = numbered_file(opt_.capture_dir, "sound", ".wav"), err;
    rec_ = std::make_unique<WavCapture>();
    if (!rec_->open(m_, file, speaker::Format{speaker::kDefaultRate, opt_.speaker}, err)) {
        fprintf(stderr, "recording: %s\n", err.c_str());
        rec_.reset();
        return;
    }
    rec_file_ = file;
    fprintf(stderr, "recording: %s\n", file.c_str());
}

void WindowAudio::stop_recording() {
    std::string err;
    if (rec_->finish(m_.now_us(), err)) fprintf(stderr, "recorded: %s\n", rec_file_.c_str());
    else fprintf(stderr, "recording: %s\n", err.c_str());
    rec_.reset();
}

// The speaker from the last rendered sample up to machine time `now` (but
// not far beyond the wall clock), queued so that what the machine does at
// machine time t sounds a fixed latency after the wall clock reaches t.
// The samples are those the --wav capture writes.
void WindowAudio::feed(uint64_t now, int64_t wall_mach) {
    if (!dev_open_ && !resting_) return;
    uint64_t until = std::min<uint64_t>(now, uint64_t(std::max<int64_t>(wall_mach + kAudioAheadUs, 0)));
    int64_t rendered_t = int64_t(sound_.position() * 1000000 / kRate);
    const bool was_on = on_;
    buf_.clear();
    int16_t chunk[1024];
    bool sound = false;
    for (;;) {
        size_t k = sound_.render(until, chunk, std::size(chunk));
        for (size_t i = 0; i < k; i++) sound |= chunk[i] != 0;  // silence is 0, sound never is
        buf_.insert(buf_.end(), chunk, chunk + k);
        if (k < std::size(chunk)) break;
    }
    if (!buf_.empty()) on_ = buf_.back() != 0;
    if (resting_) {
        if (!sound) return;  // the device rests through silence
        resting_ = false;
        std::string why;
        if (!open_device(why)) {
            fprintf(stderr, "%s: the sound device is gone; running silent\n", program_invocation_short_name);
            return;
        }
        // The queue starts empty. Silence before the samples puts them the
        // latency after their machine time, as the wall clock stands now
        // (or the silence they begin with is shortened), so the tone starts
        // from silence, whole and on time.
        int64_t pad = (kLatencyUs + rendered_t - wall_mach) * kRate / 1000000;
        size_t lead = 0;
        while (pad < 0 && lead < buf_.size() && buf_[lead] == 0) lead++, pad++;
        buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(lead));
        queue(std::vector<int16_t>(size_t(std::max<int64_t>(pad, 0)), 0));
        queue(buf_);
        return;
    }

    // Keep the queue at latency plus however far the rendered sound runs
    // ahead of the wall clock. A device clock that drifts or a stall moves
    // it; it is set right in a silence (padding or leaving out silent
    // samples), so that tones keep their exact lengths, unless it is far out.
    int64_t queued_us = int64_t(out_->queued()) * 1000000 / kRate;
    int64_t want_us = kLatencyUs + std::max<int64_t>(rendered_t - wall_mach, 0);
    int64_t err = queued_us - want_us;
    uint64_t skip = 0;
    bool skip_tones = false;
    if (err < -kLatencyUs || (!was_on && err < -kDriftUs)) {
        std::vector<int16_t> silence(size_t(-err * kRate / 1000000), 0);
        queue(silence);
    } else if (err > kDriftUs) {
        skip = uint64_t(err) * kRate / 1000000;
        skip_tones = err > 4 * kLatencyUs;
    }
    if (skip) {
        // At most every other sample of a silence is left out: a rest
        // between two notes is shortened, never swallowed, so that a tune
        // keeps its articulation (two notes on one pitch stay two) while
        // the queue comes back over the next few rests.
        size_t out = 0;
        for (int16_t v : buf_) {
            bool drop = skip && (skip_tones || (v == 0 && (skip_odd_ = !skip_odd_)));
            if (drop) skip--;
            else buf_[out++] = v;
        }
        buf_.resize(out);
    }
    queue(buf_);
}

void WindowAudio::queue(const std::vector<int16_t>& s) {
    if (s.empty()) return;
    if (muted_) {
        silent_.assign(s.size(), 0);
        out_->queue(silent_.data(), silent_.size());
    } else {
        out_->queue(s.data(), s.size());
    }
    queued_total_ += s.size();
    for (size_t i = s.size(); i-- > 0;)
        if (s[i] != 0) {
            sound_end_ = queued_total_ - (s.size() - 1 - i);
            break;
        }
}

}  // namespace host
