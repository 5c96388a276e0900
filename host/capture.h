// What a run leaves for a person to look at or listen to: the screen as PNG
// or PBM, the speaker timeline as TSV and its sound as WAV, both streamed
// while the machine runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pc/hardware/pit_speaker.h"
#include "pc/machine/machine.h"
#include "speaker/wav.h"

namespace host {

// Writes the displayed screen; the format follows the extension (.png, .pbm).
bool write_screen(pc::Machine& m, const std::string& file, std::string& err);

// A speaker tone as the sound renderer takes it.
speaker::Tone to_render(const pc::PitSpeaker::Tone& t);

// The speaker timeline as TSV (a header, then one row per tone: start_us,
// dur_us, divisor, hz), each row written as its tone ends.
class TraceWriter : public pc::PitSpeaker::Listener {
public:
    TraceWriter() = default;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;
    ~TraceWriter() override;
    // Creates the file and listens to the speaker from now on.
    bool open(pc::PitSpeaker& s, const std::string& file, std::string& err);
    void tone_ends(const pc::PitSpeaker::Tone& t) override;
    // The tone still sounding (up to now) as the last row; closes the file.
    bool finish(std::string& err);

private:
    void row(const pc::PitSpeaker::Tone& t);
    pc::PitSpeaker* s_ = nullptr;
    FILE* f_ = nullptr;
    std::string file_;
};

// The speaker's sound as a WAV file, rendered and written as it is produced.
class WavCapture : public pc::PitSpeaker::Listener {
public:
    WavCapture() = default;
    WavCapture(const WavCapture&) = delete;
    WavCapture& operator=(const WavCapture&) = delete;
    ~WavCapture() override;
    // The file starts at the machine's time now.
    bool open(pc::Machine& m, const std::string& file, speaker::Format f, std::string& err);
    void tone_begins(const pc::PitSpeaker::Tone& t) override { w_.begin(to_render(t)); }
    void tone_ends(const pc::PitSpeaker::Tone& t) override { w_.end(to_render(t)); }
    // The sound up to machine time end_us; closes the file.
    bool finish(uint64_t end_us, std::string& err);

private:
    pc::PitSpeaker* s_ = nullptr;
    speaker::WavRecorder w_;
};

}  // namespace host
