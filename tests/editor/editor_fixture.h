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
#include "tests/support/screen_text.h"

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

using testpc::legible_level;
using testpc::reference_texts;
using testpc::Text;

}  // namespace edtest
