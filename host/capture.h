// What a run leaves for a person to look at or listen to: the screen as PNG
// or PBM, the speaker timeline as TSV, and its sound as WAV.
#pragma once

#include <string>
#include <vector>

#include "pc/hardware/pit_speaker.h"
#include "pc/machine/machine.h"

namespace host {

// Writes the displayed screen; the format follows the extension (.png, .pbm).
bool write_screen(pc::Machine& m, const std::string& file, std::string& err);
bool write_trace(const std::vector<pc::PitSpeaker::Tone>& tones, const std::string& file, std::string& err);
// 16-bit mono 48 kHz; total_us is the length of the run.
bool write_wav(const std::vector<pc::PitSpeaker::Tone>& tones, uint64_t total_us, const std::string& file,
               std::string& err);
// Samples of the square wave for the timeline, from sample 0 to n.
std::vector<int16_t> render_samples(const std::vector<pc::PitSpeaker::Tone>& tones, uint64_t n_samples,
                                    int rate = 48000);

}  // namespace host
