// Score-file test helpers: .MUS images, a machine with the editor's main
// screen in place, and screen comparisons.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "editor/editor.h"
#include "host/capture.h"
#include "scorefile/scorefile.h"
#include "tests/support/pc_fixture.h"
#include "tool/tool.h"
#include "tests/support/screen.h"

namespace files_test {

using Score = std::array<int16_t, 1728>;
using testpc::Screen;

inline size_t cell(int p, int b, int s) { return size_t(72 * p + 6 * b + s); }

// A whole .MUS file: the marker CD AB, then the cells little-endian.
inline std::string mus(const Score& sc) {
    std::string f = "\xCD\xAB";
    for (int16_t v : sc) {
        f.push_back(char(uint16_t(v) & 0xFF));
        f.push_back(char(uint16_t(v) >> 8));
    }
    return f;
}

// A score with a value in every cell that tells the cell apart.
inline Score pattern_score(int seed) {
    Score sc{};
    static const int16_t notes[] = {0x00, 0x10, 0x20, 0x60, 0x11, 0x25, 0x37, 0xA1, 0xD4, 0xF7};
    for (size_t i = 0; i < sc.size(); i++) sc[i] = notes[(i * 7 + size_t(seed)) % 10];
    return sc;
}

inline Score read_score() {
    Score sc;
    std::memcpy(sc.data(), tb->beat_rec, sizeof tb->beat_rec);
    return sc;
}
inline void write_score(const Score& sc) { std::memcpy(tb->beat_rec, sc.data(), sizeof tb->beat_rec); }

inline Screen snap(testpc::PC& pc) {
    Screen s;
    s = testpc::snapshot(*pc.m);
    return s;
}

// Pixels that differ between two screens, within a box (inclusive).
inline int diff_in(const Screen& a, const Screen& b, int l = 0, int t = 0, int r = 639, int btm = 399) {
    int n = 0;
    for (int y = t; y <= btm; y++)
        for (int x = l; x <= r; x++) n += a[size_t(y * 640 + x)] != b[size_t(y * 640 + x)];
    return n;
}
inline int lit_in(const Screen& a, int l, int t, int r, int btm) {
    int n = 0;
    for (int y = t; y <= btm; y++)
        for (int x = l; x <= r; x++) n += a[size_t(y * 640 + x)] != 0;
    return n;
}

inline void shot(testpc::PC& pc, const std::string& file) {
    std::string err;
    host::write_screen(*pc.m, file, err);
}

// Screenshots requested by "shot:" items of a key script go to files.
inline void enable_shots(testpc::PC& pc) {
    pc.script->set_shot_writer([&pc](const std::string& f) { shot(pc, f); });
}

// Watches INT 21h from inside the running program: before each request is
// served, watch(regs) may change the machine (a drive going away, say).
// Undone when the object goes out of scope.
class DosWatch {
public:
    explicit DosWatch(std::function<void(pc::Regs&)> watch) : watch_(std::move(watch)) {
        old_ = dosrt::hook_interrupt(0x21, 0x68, [this](pc::Regs& r) {
            watch_(r);
            dosrt::machine().call_far(old_, r);
        });
    }
    ~DosWatch() {
        pc::Regs r;
        r.ah() = 0x25;
        r.al() = 0x21;
        r.ds = old_.seg;
        r.dx = old_.off;
        dosrt::machine().call_far(old_, r);
    }
    DosWatch(const DosWatch&) = delete;
    DosWatch& operator=(const DosWatch&) = delete;

private:
    std::function<void(pc::Regs&)> watch_;
    pc::FarPtr old_;
};

// The globals a program with the editor's dialogs needs.
using Context = dosrt::Context<tb, tk>;

// Runs body as a program with the editor's main screen in place, as
// tonebook's start-up leaves it (without the title and the editing loop).
inline int with_editor(testpc::PC& pc, std::function<void()> body) {
    return pc.run<Context>(
        [&] {
            dosrt::set_critical_handler(errhand);
            EnterGraph();
            OPERATE_VALUE& o = tb->o_val;
            o.Color = 1;
            o.LineWidth = 1;
            o.FillColor = 1;
            SetGraphCurrentValue(&o);
            tb->p1 = dosrt::farmalloc(23566);
            uclearbox(0, 0, 63, 15, 1);
            GetImage(0, 0, 63, 15, tb->fix);
            xclearbox(0, 0, 639, 479, 0);
            face();
            o.Color = 0;
            o.FillColor = 0;
            SetGraphCurrentValue(&o);
            Rectangle(202, 96, 221, 121, 1);
            o.Color = 2;
            SetGraphCurrentValue(&o);
            Rectangle(202, 96, 221, 121, 0);
            GetImage(202, 96, 221, 121, tb->kuang);
            o.Color = 0;
            SetGraphCurrentValue(&o);
            Rectangle(202, 96, 221, 121, 1);
            // The sharp sign, as the program captures it.
            o.Color = 1;
            SetGraphCurrentValue(&o);
            Line(208, 98, 213, 98);
            Line(208, 101, 213, 101);
            Line(209, 97, 209, 102);
            Line(212, 97, 212, 102);
            GetImage(208, 97, 213, 102, tb->jing);
            o.Color = 0;
            SetGraphCurrentValue(&o);
            Rectangle(202, 96, 221, 121, 1);
            muedit();
            PutImage(202, 96, tb->kuang, 1);
            body();
            LeaveGraph();
            return 0;
        });
}

}  // namespace files_test
