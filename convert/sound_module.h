// The ear of tbconv as a module of its own beside the executable
// (tonebook-sound.so, with aubio and the transcription's stages), loaded
// the first time a recording is read: a conversion that hears no sound
// loads none of aubio's libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/transcribe.h"

namespace tbscore {

// Transcribes the bytes of a sound file through the module, with the
// report of --report; false with err set when the module cannot be loaded.
bool hear_with_module(const std::vector<uint8_t>& bytes, const TranscribeOptions& o, TranscribeResult& out,
                      std::string& report, std::string& err);
// The same for the open sound file fd, read a block at a time.
bool hear_file_with_module(int fd, const TranscribeOptions& o, TranscribeResult& out, std::string& report,
                           std::string& err);

// The module's entries, looked up by name: tb_sound_hear for bytes,
// tb_sound_hear_file for an open file. Beside it the module exports
// tb_sound_interface, the key the build makes from the headers whose types
// cross into it (convert/CMakeLists.txt); a module whose key is not the
// executable's is refused.
extern "C" {
using HearFn = void (*)(const std::vector<uint8_t>& bytes, const TranscribeOptions& o, TranscribeResult& out,
                        std::string& report);
using HearFileFn = void (*)(int fd, const TranscribeOptions& o, TranscribeResult& out, std::string& report);
}

}  // namespace tbscore
