/*
 * Saves the machine's picture in one step and its speaker output as a stream. The two recorders
 * work alike: open creates the file and registers the object as a speaker listener, the callbacks
 * write while the machine runs, and finish unregisters before closing. A tone may already be
 * sounding at either end, so the trace adds it in finish and the WAV recorder picks it up in open.
 * The destructors unregister as well, so that the speaker keeps no pointer to a dead object.
 */
#include "host/capture.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <memory>

#include "pc/hardware/hgc.h"

namespace host {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { if (f) fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Only the file name is lowered, so the suffix must be passed in lower case.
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
    FilePtr f(fopen(file.c_str(), "wb"));
    if (!f) {
        err = "cannot write " + file;
        return false;
    }
    // Any other extension is written as PNG.
    if (ends_with(file, ".pbm")) {
        fprintf(f.get(), "P4\n%d %d\n", W, H);
        for (int y = 0; y < H; y++) {
            // Both widths are multiples of 8, so no padding bits are needed: 640 gives 80 bytes a
            // row, 720 gives 90.
            for (int xb = 0; xb < W / 8; xb++) {
                uint8_t b = 0;
                for (int bit = 0; bit < 8; bit++)
                    if (!px[size_t(y * W + xb * 8 + bit)]) b |= uint8_t(0x80 >> bit);  // dark = black = 1
                fputc(b, f.get());
            }
        }
        return true;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png call
    // ends up in this branch too.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        err = "cannot encode " + file;
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(W), 0);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) row[size_t(x)] = px[size_t(y * W + x)] ? 255 : 0;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

speaker::Tone to_render(const pc::PitSpeaker::Tone& t) {
    return speaker::Tone{t.start_us, t.dur_us, t.divisor, t.continues};
}

TraceWriter::~TraceWriter() {
    // Without finish, a tone still sounding is not written.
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
    // Unregistered first, so the row written next for the sounding tone cannot be followed by a
    // second one from tone_ends.
    s_->remove_listener(this);
    if (auto t = s_->sounding_tone()) row(*t);
    s_ = nullptr;
    bool ok = !ferror(f_);
    // fclose stands before the && so that the file is closed even after a failed write; it can
    // also report an error itself when it flushes.
    ok = fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok) err = "cannot write " + file_;
    return ok;
}

WavCapture::~WavCapture() {
    if (s_) s_->remove_listener(this);
}

bool WavCapture::open(pc::Machine& m, const std::string& file, speaker::Format f, std::string& err) {
    // The recorder must be open before the listener is added, as the callbacks pass tones straight
    // to it.
    if (!w_.open(file, f, err, m.now_us())) return false;
    pc::PitSpeaker& s = m.speaker();
    s_ = &s;
    s.add_listener(this);
    // A tone already sounding counts from now.
    if (auto t = s.sounding_tone()) {
        // A tone begun at 1000000 us that has lasted 250000 us enters the file as starting at
        // 1250000 with length 0. It continues nothing, because the file holds no sound before it.
        auto r = to_render(*t);
        r.start_us += r.dur_us;
        r.dur_us = 0;
        r.continues = false;
        w_.begin(r);
    }
    return true;
}

bool WavCapture::finish(uint64_t end_us, std::string& err) {
    // Never opened or already finished: there is nothing to close, and this counts as success.
    if (!s_) return true;
    s_->remove_listener(this);
    s_ = nullptr;
    return w_.finish(end_us, err);
}

}  // namespace host
