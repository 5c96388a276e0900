/*
 * Writes a machine's screen and speaker activity to files. The screen is a single call that
 * encodes the picture in memory and then stores it. The two sound writers register as listeners on
 * the speaker: open attaches them, tone events arrive while the machine runs, and finish detaches
 * them and reports whether the output succeeded. Their speaker pointer doubles as the mark of an
 * open capture, so finish without a successful open does nothing and returns true.
 */
#include "host/capture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pc/hardware/hgc.h"

namespace host {

namespace {

// Only s is folded to lower case, so suf must be given in lower case.
bool ends_with(const std::string& s, const std::string& suf) {
    if (s.size() < suf.size()) return false;
    for (size_t i = 0; i < suf.size(); i++)
        if (std::tolower((unsigned char)s[s.size() - suf.size() + i]) != suf[i]) return false;
    return true;
}
}  // namespace

bool write_screen(pc::Machine& m, const std::string& file, std::string& err) {
    // 640 x 400 in graphics mode, 720 x 350 in text mode.
    std::vector<uint8_t> px;
    int W = 0, H = 0;
    m.hgc().picture(px, W, H);
    // The whole file is made in memory first, then written and checked.
    std::vector<uint8_t> bytes;
    // Any other extension, or none, is written as PNG.
    if (ends_with(file, ".pbm")) {
        char head[32];
        int n = snprintf(head, sizeof head, "P4\n%d %d\n", W, H);
        bytes.assign(head, head + n);
        for (int y = 0; y < H; y++)
            for (int xb = 0; xb < W / 8; xb++) {
                // Eight pixels to a byte, leftmost in the top bit: a lone dark pixel at the left
                // edge gives 0x80.
                uint8_t b = 0;
                for (int bit = 0; bit < 8; bit++)
                    if (!px[size_t(y * W + xb * 8 + bit)]) b |= uint8_t(0x80 >> bit);  // dark = black = 1
                bytes.push_back(b);
            }
    } else {
        // libpng's simplified interface: its errors come back as a status,
        // with no jump over this function's objects.
        for (auto& p : px) p = p ? 255 : 0;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(W);
        image.height = png_uint_32(H);
        image.format = PNG_FORMAT_GRAY;
        png_alloc_size_t size = 0;
        // The first call has no buffer and only reports the size needed; the second fills it. A
        // failure in either leaves bytes empty, which is the error test below.
        if (png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), W, nullptr)) {
            bytes.resize(size);
            if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, px.data(), W, nullptr)) size = 0;
            bytes.resize(size);
        }
        if (bytes.empty()) {
            err = "cannot encode " + file + ": " + image.message;
            png_image_free(&image);
            return false;
        }
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    int write_errno = 0;
    for (size_t put = 0; put < bytes.size() && !write_errno;) {
        // A write may take only part of the data, so put advances by what was accepted. An
        // interrupted call is repeated, and a result of zero counts as an I/O error so the loop
        // cannot spin.
        ssize_t k = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) write_errno = k < 0 ? errno : EIO;
        else put += size_t(k);
    }
    // Closing can report a late write error, but an earlier one is kept as the cause.
    if (::close(fd) != 0 && !write_errno) write_errno = errno;
    if (write_errno) {
        err = "cannot write " + file + ": " + std::strerror(write_errno);
        return false;
    }
    return true;
}

speaker::Tone to_render(const pc::PitSpeaker::Tone& t) {
    return speaker::Tone{t.start_us, t.dur_us, t.divisor, t.continues};
}

// Without finish, the tone still sounding gets no row and write errors go unreported.
TraceWriter::~TraceWriter() {
    if (s_) s_->remove_listener(this);
    if (f_) fclose(f_);
}

bool TraceWriter::open(pc::PitSpeaker& s, const std::string& file, std::string& err) {
    f_ = fopen(file.c_str(), "w");
    if (!f_) {
        err = "cannot write " + file;
        return false;
    }
    file_ = file;
    fprintf(f_, "start_us\tdur_us\tdivisor\thz\n");
    // Set only once the file is open, since finish takes a non-null s_ to mean that f_ is usable.
    s_ = &s;
    s.add_listener(this);
    return true;
}

void TraceWriter::row(const pc::PitSpeaker::Tone& t) {
    fprintf(f_, "%llu\t%llu\t%u\t%.2f\n", (unsigned long long)t.start_us, (unsigned long long)t.dur_us, t.divisor,
            t.hz());
}

void TraceWriter::tone_ends(const pc::PitSpeaker::Tone& t) { row(t); }

bool TraceWriter::finish(std::string& err) {
    if (!s_) return true;
    s_->remove_listener(this);
    // This tone has not ended, so no event has written its row yet.
    if (auto t = s_->sounding_tone()) row(*t);
    s_ = nullptr;
    // Picks up failures of any earlier row, as row itself checks nothing. The file is closed even
    // when this is already false.
    bool ok = !ferror(f_);
    ok = fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok) err = "cannot write " + file_;
    return ok;
}

WavCapture::~WavCapture() {
    if (s_) s_->remove_listener(this);
}

bool WavCapture::open(pc::Machine& m, const std::string& file, speaker::Format f, std::string& err) {
    // The recorder opens first, so a failure leaves nothing registered with the speaker.
    if (!w_.open(file, f, err, m.now_us())) return false;
    pc::PitSpeaker& s = m.speaker();
    s_ = &s;
    s.add_listener(this);
    // A tone already sounding counts from now.
    if (auto t = s.sounding_tone()) {
        auto r = to_render(*t);
        // The part already heard is skipped: a tone begun at 1000 with 500 us behind it enters as
        // starting at 1500 with length 0, and as a new tone rather than a continuation.
        r.start_us += r.dur_us;
        r.dur_us = 0;
        r.continues = false;
        w_.begin(r);
    }
    return true;
}

bool WavCapture::finish(uint64_t end_us, std::string& err) {
    if (!s_) return true;
    // Detached first, so no tone event can reach the recorder once it is finished.
    s_->remove_listener(this);
    s_ = nullptr;
    return w_.finish(end_us, err);
}

}  // namespace host
