#include "speaker/wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>

namespace speaker {

WavFile::~WavFile() {
    std::string ignored;
    close(ignored);
}

bool WavFile::open(const std::string& file, int rate, std::string& err) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    f_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!f_) {
        err = "cannot write " + file + ": " + sf_strerror(nullptr);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    reserved_ = 0;
    reserving_ = true;
    name_ = file;
    rate_ = rate;
    written_ = 0;
    return true;
}

bool WavFile::write(const int16_t* s, size_t n, std::string& err) {
    if (!f_) {
        err = "cannot write " + name_;
        return false;
    }
    size_t fits = size_t(std::min<uint64_t>(n, kMaxSamples - written_));
    // The file's blocks are reserved a few megabytes ahead of the writes
    // (beyond its end, its size unchanged): the file system then finds them
    // in place rather than reserving each one as its page is first written.
    uint64_t end = kWavHeaderBytes + (written_ + fits) * 2;
    if (reserving_ && end > reserved_) {
        uint64_t from = reserved_;
        reserved_ = end + kReserve;
        // Where it cannot be done (another kind of file, a full disk), the
        // writes go on without.
        if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(reserved_ - from)) != 0) reserving_ = false;
    }
    if (sf_write_short(f_, s, sf_count_t(fits)) != sf_count_t(fits)) {
        err = "cannot write " + name_ + ": " + sf_strerror(f_);
        return false;
    }
    written_ += fits;
    if (fits < n) {
        char held[32];
        std::snprintf(held, sizeof held, "%.1f h", double(kMaxSamples) / rate_ / 3600);
        err = "cannot write all of " + name_ + ": a WAV file holds at most " + std::to_string(kMaxSamples) +
              " samples (" + held + " at " + std::to_string(rate_) + " Hz); it has the sound up to there";
        return false;
    }
    return true;
}

bool WavFile::close(std::string& err) {
    if (!f_) return true;
    int rc = sf_close(f_);
    f_ = nullptr;
    // What was reserved past the end is given back: a truncation to the
    // file's own size drops the blocks past it (ext4 ignores a hole punched
    // beyond the end; other file systems take the hole).
    struct stat st;
    if (reserved_ != 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < reserved_) {
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, off_t(reserved_ - uint64_t(st.st_size)));
        if (ftruncate(fd_, st.st_size) != 0 && rc == 0) rc = SF_ERR_SYSTEM;
    }
    if (::close(fd_) != 0 && rc == 0) rc = SF_ERR_SYSTEM;
    fd_ = -1;
    if (rc != 0) {
        err = "cannot write " + name_ + ": " + sf_error_number(rc);
        return false;
    }
    return true;
}

bool WavRecorder::open(const std::string& file, Format f, std::string& err, uint64_t from_us) {
    r_ = Renderer(f, from_us);
    // The samples go to the file after its 44-byte header. The buffer starts
    // on a page and the first chunk is short by the header, so every later
    // write covers whole pages of the file from their start, and the buffer
    // stands where the file's bytes do within a 64-byte line: the kernel's
    // copy runs aligned (a misaligned one took a third of a long capture's
    // time) and takes no page in part.
    store_.assign(kChunk + 2048, 0);
    auto at = reinterpret_cast<uintptr_t>(store_.data());
    buf_ = store_.data() + ((4096 - at % 4096) % 4096) / 2;
    start_ = used_ = kWavHeaderBytes / 2;
    err_.clear();
    return file_.open(file, f.rate, err);
}

void WavRecorder::flush() {
    if (used_ > start_ && err_.empty()) file_.write(buf_ + start_, used_ - start_, err_);
    start_ = used_ = 0;
}

void WavRecorder::pump(uint64_t until_us) {
    for (;;) {
        size_t k = r_.render(until_us, buf_ + used_, kChunk - used_);
        used_ += k;
        if (used_ < kChunk) return;
        flush();
    }
}

void WavRecorder::begin(const Tone& t) {
    r_.begin(t);
    // Only the time before the tone is settled yet; its own samples wait for later calls.
    pump(t.start_us);
}

void WavRecorder::end(const Tone& t) {
    r_.end(t);
    pump(t.start_us + t.dur_us);
}

bool WavRecorder::finish(uint64_t end_us, std::string& err) {
    for (;;) {
        size_t k = r_.finish(end_us, buf_ + used_, kChunk - used_);
        used_ += k;
        if (used_ < kChunk) break;
        flush();
    }
    flush();
    std::string close_err;
    bool closed = file_.close(close_err);
    if (!err_.empty()) {
        err = err_;
        return false;
    }
    if (!closed) {
        err = close_err;
        return false;
    }
    return true;
}

bool write_wav(const std::vector<Tone>& tones, uint64_t end_us, const std::string& file, Format f,
               std::string& err) {
    WavRecorder w;
    if (!w.open(file, f, err)) return false;
    for (auto& t : tones) {
        w.begin(t);
        w.end(t);
    }
    return w.finish(end_us, err);
}

}  // namespace speaker
