// The window's audio: the speaker's tones rendered as they begin and end,
// queued on the audio device a fixed latency behind machine time (the
// samples the --wav capture writes), and Ctrl+F6's recording.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/window.h"
#include "pc/hardware/pit_speaker.h"
#include "pc/machine/machine.h"
#include "speaker/render.h"

namespace host {

class WindowAudio {
public:
    WindowAudio(pc::Machine& m, const WindowOptions& o);
    ~WindowAudio();
    WindowAudio(const WindowAudio&) = delete;
    WindowAudio& operator=(const WindowAudio&) = delete;

    // Opens the device, or says in one line that there is none.
    void open();
    // Stops the recording and the sound (before SDL goes).
    void close();
    // Sound from machine time now on.
    void start(uint64_t now);
    // The speaker up to machine time now (not far beyond the wall clock,
    // which stands at machine time wall_machine), onto the device's queue.
    void feed(uint64_t now, int64_t wall_machine);

    // The program waits for a key (machine time now, the wall clock at
    // wall_machine): a second after the last sound has played out, the
    // device is closed until the next tone, which opens it again with the
    // same latency before it (typing, with its clicks, keeps it open).
    // Returns the milliseconds until it can rest.
    int64_t rest(uint64_t now, int64_t wall_machine);
    bool resting() const { return resting_; }

    bool has_audio() const { return dev_open_ || resting_; }
    uint64_t samples_queued() const { return queued_total_; }
    bool muted() const { return muted_; }
    void toggle_mute() { muted_ = !muted_; }

    // Ctrl+F6: records the speaker into the next sound-NNN.wav, or stops.
    void toggle_recording();
    bool recording() const { return rec_ != nullptr; }

private:
    // The speaker's tones go straight to the renderer as they begin and end.
    struct Feed : pc::PitSpeaker::Listener {
        speaker::Renderer* r = nullptr;
        void tone_begins(const pc::PitSpeaker::Tone& t) override { r->begin(to_render(t)); }
        void tone_ends(const pc::PitSpeaker::Tone& t) override { r->end(to_render(t)); }
    };
    bool open_device(std::string& why);
    void queue(const std::vector<int16_t>& s);
    void stop_recording();

    pc::Machine& m_;
    const WindowOptions& opt_;
    std::shared_ptr<AudioOut> out_;
    bool dev_open_ = false;
    speaker::Renderer sound_;
    Feed feed_;
    uint64_t queued_total_ = 0;
    uint64_t sound_end_ = 0;  // queued samples up to the last one of sound
    bool on_ = false, muted_ = false, resting_ = false;
    bool skip_odd_ = false;  // the silent sample left out last
    std::vector<int16_t> buf_, silent_;
    std::unique_ptr<WavCapture> rec_;
    std::string rec_file_;
};

}  // namespace host
