// Sessions of the editor on a fresh machine: the whole TONEBOOK program
// driven by keys, or test code running on the editor's main screen, with
// screenshots taken along the way and reference drawings to compare with.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/editor.h"
#include "editor/tonebook.h"
#include "host/capture.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

namespace edtest {

constexpr int W = 640, H = 400;

using testpc::diff;
using testpc::Screen;
using testpc::snapshot;

// Screenshots of a session keep their script names ("shot:main").
struct Session : testpc::PC {
    std::map<std::string, Screen> shots;
    // When set, every shot is also written as PNG to keep_prefix + name + ".png".
    std::string keep_prefix;

    explicit Session(pc::BootOptions o = {}) : testpc::PC(o) {
        script->set_shot_writer([this](const std::string& name) {
            shots[name] = snapshot(*m);
            if (!keep_prefix.empty()) keep(keep_prefix + name + ".png");
        });
    }
    Screen screen() { return snapshot(*m); }

    // Runs TONEBOOK with a key script. True when it returned to DOS, false
    // when the machine powered off waiting for a key that never came.
    bool tonebook(const std::string& script) {
        keys(script);
        watch_program();
        try {
            run_program("TONEBOOK");
            return true;
        } catch (const pc::PowerOff&) {
            return false;
        }
    }

    // The editor's record as the last TONEBOOK run left it in its image (the
    // block is free again; its bytes are as the program left them).
    TonebookData* left() { return m->obj<TonebookContext::Record>(pc::FarPtr(program_psp_, 0x0100)); }

    // Runs body as a program on tonebook's main screen as start-up leaves
    // it: globals, graphics, the drawing record, the screen-save buffer, the
    // cursor images, the screen and both cursors.
    void editor(const std::function<void()>& body, const std::string& script = {}) {
        if (!script.empty()) keys(script);
        run<TonebookContext>(
            [&] {
                EnterGraph();
                tb->o_val.Color = 1;
                tb->o_val.LineStyle = 0;
                tb->o_val.LineWidth = 1;
                tb->o_val.FillColor = 1;
                SetGraphCurrentValue(&tb->o_val);
                tb->p1 = dosrt::farmalloc(23566);
                mainscreen();
                body();
                return 0;
            });
    }

private:
    // Notes the PSP of the program that raises the next video call.
    void watch_program() {
        program_psp_ = 0;
        if (watching_) return;
        watching_ = true;
        pc::FarPtr old = m->vector(0x10), hook(0xF000, 0xD200);
        m->place_handler(hook, [this, old](pc::Regs& r) {
            if (program_psp_ == 0) program_psp_ = m->dos().current_psp();
            m->call_far(old, r);
        });
        m->set_vector(0x10, hook);
    }
    uint16_t program_psp_ = 0;
    bool watching_ = false;

public:
    // Writes a screenshot for a person to look at (see testpc::kept_dir).
    void keep(const std::string& file) {
        std::string err;
        host::write_screen(*m, file, err);
    }
};

// One text to draw: position and GB2312 bytes.
struct Text {
    int x, y;
    std::string s;
};

// The pixels that texts light when drawn in colour 15 on the empty graphics
// page of a fresh machine: the reference for where a screen shows them.
inline Screen reference_texts(const std::vector<Text>& texts) {
    testpc::PC p;
    Screen s;
    p.run([&] {
        OPERATE_VALUE* v = dosrt::start_globals<OPERATE_VALUE>();
        v->Color = 15;
        v->LineWidth = 1;
        v->YAspectratio = 10000;
        v->FillPatternIndex = 1;
        EnterGraph();
        SetGraphCurrentValue(v);
        for (const Text& t : texts) {
            SetXY(t.x, t.y);
            DrawString(t.s.c_str());
        }
        s = snapshot(*p.m);
        return 0;
    });
    return s;
}

// A text shows legibly in the box when every dot of its glyphs (as the
// reference lights them) is at one level and the dots around them mostly at
// the other. Returns that level, or -1.
inline int legible_level(const Screen& s, const Screen& ref, int l, int t, int r, int b) {
    int glyph = 0, glyph_lit = 0, ground = 0, ground_lit = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++) {
            if (ref.at(x, y)) {
                glyph++;
                glyph_lit += s.at(x, y);
            } else {
                ground++;
                ground_lit += s.at(x, y);
            }
        }
    if (glyph == 0 || (glyph_lit != 0 && glyph_lit != glyph)) return -1;
    int level = glyph_lit ? 1 : 0;
    int same = level ? ground_lit : ground - ground_lit;
    return same * 2 < ground ? level : -1;
}

}  // namespace edtest
