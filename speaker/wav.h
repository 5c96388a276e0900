// The speaker's sound as a WAV file (16-bit mono PCM), written as it is
// rendered in fixed chunks: memory stays the same whatever the length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speaker/render.h"

typedef struct sf_private_tag SNDFILE;

namespace speaker {

// The header libsndfile writes before a 16-bit mono WAV's samples.
constexpr uint64_t kWavHeaderBytes = 44;

// A 16-bit mono WAV file written in pieces.
class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile();

    bool open(const std::string& file, int rate, std::string& err);
    // Writes what the format can hold: a WAV's sizes are 32 bits, so at
    // most kMaxSamples (12.4 h at 48000 Hz); past that, false with err set
    // and the file stays a whole WAV of the first kMaxSamples.
    bool write(const int16_t* samples, size_t n, std::string& err);
    static constexpr uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;
    // Completes the header; false when the file could not be finished.
    bool close(std::string& err);
    bool is_open() const { return f_ != nullptr; }

private:
    static constexpr uint64_t kReserve = 8 << 20;  // bytes reserved ahead of the writes
    SNDFILE* f_ = nullptr;
    int fd_ = -1;
    uint64_t reserved_ = 0;  // the file's blocks are asked for up to here
    bool reserving_ = false;
    std::string name_;
    int rate_ = 0;
    uint64_t written_ = 0;
};

// Renders a timeline as it is fed and writes it to a WAV file.
class WavRecorder {
public:
    // The file's first sample is the one at machine time from_us.
    bool open(const std::string& file, Format f, std::string& err, uint64_t from_us = 0);
    // The timeline, in time order (as Renderer takes it).
    void begin(const Tone& t);
    void end(const Tone& t);
    // Renders the rest up to end_us and closes the file; false with err set
    // when any write failed.
    bool finish(uint64_t end_us, std::string& err);

    static constexpr size_t kChunk = 65536;

private:
    void pump(uint64_t until_us);
    void flush();
    Renderer r_;
    WavFile file_;
    std::vector<int16_t> store_;
    int16_t* buf_ = nullptr;  // kChunk samples within store_
    size_t start_ = 0, used_ = 0;  // the chunk under way: buf_[start_, used_)
    std::string err_;
};

// A whole timeline up to end_us as a WAV file: the same samples tonebook
// writes with --wav for the same tones.
bool write_wav(const std::vector<Tone>& tones, uint64_t end_us, const std::string& file, Format f,
               std::string& err);

}  // namespace speaker
