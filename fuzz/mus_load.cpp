// .MUS loading through the editor's own path: the file on drive C:, picked
// with the load dialog (F3's drive prompt and file list), then every page
// drawn. A file with the marker replaces as many bytes of the score as it
// holds (a whole file the whole score); any other file is refused and the
// score stays; the file itself and the drive's folder are left as they were.
//
// For about one input in four (chosen by a hash of its bytes, which also
// picks the speed and how long to listen) the loaded score is then played
// as Space plays it, and Esc stops it after a few seconds of machine time.
// Every tone is a note of the three octaves, sounding for a short note or
// one to six beats of that speed, one after another; playback stops soon
// after Esc; the screen is the page and cursor the editor shows, the band
// under the keyboard as it was; memory changes only in the page, the BIOS
// and DOS data, the program's block and its screen-save buffer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/snapshot.h"
#include "player/play.h"
#include "player/tone.h"
#include "tests/files/files_support.h"

using namespace files_test;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load fault: %s\n", what.c_str());
    std::abort();
}

uint32_t fnv1a(const uint8_t* d, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ d[i]) * 16777619u;
    return h;
}

constexpr int SAVE_BUFFER_BYTES = 23566;  // tb->p1, as the editor allocates it

// The cursor frame at the score cursor, as the editor shows it.
void cursor_frame() { PutImage(slot_x(4 * tb->dy + tb->dx / 6, tb->dx % 6), row_y(tb->dy) + 96, tb->kuang, 1); }

// The tone is a note of equal temperament between the low C and the high B
// of the three octaves, within 1 % (the table's whole hertz, the timer's
// whole counts).
bool is_note(uint32_t divisor) {
    if (divisor == 0) return false;
    double f = 1193180.0 / divisor;
    double k = std::round(12 * std::log2(f / 440.0));
    if (k < -21 || k > 14) return false;
    return std::fabs(f / (440.0 * std::pow(2.0, k / 12)) - 1) < 0.01;
}

struct Listen {
    uint64_t esc_ms;
    int16_t patch;
};

void play_and_check(testpc::PC& pc, const Listen& l) {
    tb->patch = l.patch;
    // The editor's screen as loading left it: the page on show, its cursor.
    redraw(tb->page);
    cursor_frame();
    Screen before = snap(pc);
    int16_t page = tb->page, dx = tb->dx, dy = tb->dy;

    pc.keys("wait:" + std::to_string(l.esc_ms) + " Esc");
    fuzzsnap::Snapshot mem(*pc.m, "play");
    uint32_t psp = fuzzsnap::lin(pc::FarPtr(dosrt::psp(), 0));
    uint32_t buf = fuzzsnap::lin(tb->p1);
    mem.allow_only({{0xB0000, 0xC0000},
                    {0x400, 0x500},
                    {uint32_t(pc::Dos::DOS_SEG) << 4, (uint32_t(pc::Dos::DOS_SEG) << 4) + 0x100},
                    {psp, psp + (uint32_t(pc.m->dos().block_size(dosrt::psp())) << 4)},
                    {buf, buf + SAVE_BUFFER_BYTES}});
    size_t tones_before = pc.tones().size();
    uint64_t t0 = pc.m->now_us();
    play();
    uint64_t t1 = pc.m->now_us();
    char at[96];
    std::snprintf(at, sizeof at, "speed %d, Esc at %llu ms", l.patch, (unsigned long long)l.esc_ms);

    // Esc is seen after the cell under way: at most six beats and two gaps
    // at the slowest speed.
    if (t1 - t0 > (l.esc_ms + 4000) * 1000) fail(std::string("playback went on after Esc, ") + at);
    auto tones = pc.tones();
    uint64_t beat = uint64_t(beat_ms(l.patch)) * 1000, shrt = uint64_t(short_ms(l.patch)) * 1000;
    uint64_t free_from = t0;
    for (size_t i = tones_before; i < tones.size(); i++) {
        const auto& t = tones[i];
        std::string which = "tone " + std::to_string(i - tones_before) + " (" + std::to_string(t.start_us - t0) +
                            " us in, " + std::to_string(t.dur_us) + " us, divisor " + std::to_string(t.divisor) +
                            "), " + at;
        if (!is_note(t.divisor)) fail(which + ": not a note of the three octaves");
        bool beats = t.dur_us % beat == 0 && t.dur_us / beat >= 1 && t.dur_us / beat <= 6;
        if (!beats && t.dur_us != shrt) fail(which + ": not a short note or one to six beats");
        if (t.continues) fail(which + ": ran on from the tone before");
        if (t.start_us < free_from) fail(which + ": overlaps what came before");
        if (t.start_us + t.dur_us > t1) fail(which + ": sounds after playback ended");
        free_from = t.start_us + t.dur_us;
    }

    // Back at the page it shows, the cursor where it was.
    Screen after = snap(pc);
    if (tb->dx != dx || tb->dy != dy) fail(std::string("the cursor moved, ") + at);
    if (tb->page == page) {
        if (after != before) fail(std::string("the screen is not given back, ") + at);
    } else {
        // Stopped on a later page: that page and the cursor, as redrawn.
        if (diff_in(after, before, 0, 300, 639, 399) != 0) fail(std::string("the keyboard is not given back, ") + at);
        redraw(tb->page);
        cursor_frame();
        if (snap(pc) != after) fail(std::string("the page played is not shown whole, ") + at);
    }
    mem.check(at);
    mem.check_freed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    uint32_t h = fnv1a(data, size);
    bool plays = h % 4 == 0;
    Listen listen{1000 + (h >> 2) % 4 * 1000, int16_t(-59 + int((h >> 4) % 99))};

    testpc::PC pc;
    pc.c.write("X.MUS", file);
    Score old = pattern_score(3), expect = old;
    // The loader reads the file's bytes over the cells: an odd last byte
    // sets the low byte of the next cell only.
    if (size >= 2 && data[0] == 0xCD && data[1] == 0xAB)
        std::memcpy(expect.data(), data + 2, std::min(size - 2, sizeof expect));
    Score got{};
    with_editor(pc, [&] {
        write_score(old);
        pc.keys("Enter Enter Space");
        load();
        got = read_score();
        for (int p = 0; p < 24; p++) redraw(p);
        if (plays) {
            // Nothing left over from the dialog's keys.
            while (dosrt::dos(0x0B).al() != 0) bioskey();
            play_and_check(pc, listen);
        }
    });
    if (got != expect) {
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != expect[i])
                fail("cell " + std::to_string(i) + " is " + std::to_string(got[i]) + ", the file says " +
                     std::to_string(expect[i]));
    }
    if (pc.c.read("X.MUS") != file) fail("the file changed");
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(pc.c.path())) n++, (void)e;
    if (n != 1) fail("the drive's folder holds " + std::to_string(n) + " entries");
    return 0;
}
