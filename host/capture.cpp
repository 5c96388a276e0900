#include "host/capture.h"

#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "pc/hardware/hgc.h"

namespace host {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { if (f) fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ends_with(const std::string& s, const std::string& suf) {
    if (s.size() < suf.size()) return false;
    for (size_t i = 0; i < suf.size(); i++)
        if (std::tolower((unsigned char)s[s.size() - suf.size() + i]) != suf[i]) return false;
    return true;
}
}  // namespace

bool write_screen(pc::Machine& m, const std::string& file, std::string& err) {
    static std::array<uint8_t, pc::Hgc::WIDTH * pc::Hgc::HEIGHT> px;
    m.hgc().snapshot(px);
    const int W = pc::Hgc::WIDTH, H = pc::Hgc::HEIGHT;
    FilePtr f(fopen(file.c_str(), "wb"));
    if (!f) {
        err = "cannot write " + file;
        return false;
    }
    if (ends_with(file, ".pbm")) {
        fprintf(f.get(), "P4\n%d %d\n", W, H);
        for (int y = 0; y < H; y++) {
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

bool write_trace(const std::vector<pc::PitSpeaker::Tone>& tones, const std::string& file, std::string& err) {
    FilePtr f(fopen(file.c_str(), "w"));
    if (!f) {
        err = "cannot write " + file;
        return false;
    }
    fprintf(f.get(), "start_us\tdur_us\tdivisor\thz\n");
    for (auto& t : tones)
        fprintf(f.get(), "%llu\t%llu\t%u\t%.2f\n", (unsigned long long)t.start_us, (unsigned long long)t.dur_us,
                t.divisor, t.hz());
    return true;
}

std::vector<int16_t> render_samples(const std::vector<pc::PitSpeaker::Tone>& tones, uint64_t n, int rate) {
    std::vector<int16_t> s(n, 0);
    const int16_t amp = 8000;
    for (auto& t : tones) {
        uint64_t a = (t.start_us * uint64_t(rate) + 500000) / 1000000;
        uint64_t b = ((t.start_us + t.dur_us) * uint64_t(rate) + 500000) / 1000000;
        double hz = t.hz();
        for (uint64_t i = a; i < b && i < n; i++) {
            double phase = std::fmod(double(i - a) * hz / rate, 1.0);
            s[i] = phase < 0.5 ? amp : int16_t(-amp);
        }
    }
    return s;
}

bool write_wav(const std::vector<pc::PitSpeaker::Tone>& tones, uint64_t total_us, const std::string& file,
               std::string& err) {
    const int rate = 48000;
    uint64_t n = (total_us * rate + 500000) / 1000000;
    auto s = render_samples(tones, n, rate);
    FilePtr f(fopen(file.c_str(), "wb"));
    if (!f) {
        err = "cannot write " + file;
        return false;
    }
    auto w32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) fputc(int((v >> (8 * i)) & 0xFF), f.get()); };
    auto w16 = [&](uint16_t v) { fputc(v & 0xFF, f.get()); fputc(v >> 8, f.get()); };
    uint32_t data = uint32_t(n * 2);
    fwrite("RIFF", 1, 4, f.get());
    w32(36 + data);
    fwrite("WAVEfmt ", 1, 8, f.get());
    w32(16);
    w16(1);
    w16(1);
    w32(rate);
    w32(rate * 2);
    w16(2);
    w16(16);
    fwrite("data", 1, 4, f.get());
    w32(data);
    for (int16_t v : s) w16(uint16_t(v));
    return true;
}

}  // namespace host
