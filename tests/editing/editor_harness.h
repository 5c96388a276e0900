// Runs tonebook's editing stage as a test program: the globals of every
// subsystem in the program's image, the main screen and the cursor images
// built as the program builds them at start-up, then a body (putsym, play)
// that the test chooses. The title and closing screens are left out, so the
// page and the tone timeline hold only what the editing stage produced.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "cgraph/cgraph.h"
#include "editor/editor.h"
#include "editor/tonebook.h"
#include "pcxherc/pcxherc.h"
#include "player/play.h"
#include "player/tone.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"
#include "title/title.h"
#include "tool/tool.h"

namespace edtest {

using testpc::Screen;

// The editing screen as start-up leaves it (main screen, cursor images,
// palette, bar lines, palette arrow), without the frame cursor.
inline void editing_screen() {
    EnterGraph();
    OPERATE_VALUE& o = tb->o_val;
    o.Color = 1;
    o.LineStyle = 0;
    o.LineWidth = 1;
    o.FillColor = 1;
    SetGraphCurrentValue(&o);
    tb->p1 = dosrt::farmalloc(23566);
    mainscreen();
    PutImage(202, 96, tb->kuang, 1);  // the frame goes where the test wants it
}

// The frame cursor at the score cursor's cell.
inline void put_frame() {
    PutImage(202 + 100 * (tb->dx / 6) + 15 * (tb->dx % 6), 60 * tb->dy + 96, tb->kuang, 1);
}

// What a run leaves: the globals after the body, the screen, the time the
// body started and ended.
struct Result {
    TonebookData after{};
    uint64_t body_start_us = 0;
    uint64_t body_end_us = 0;
};

// Boots tonebook's globals, lets setup change them, draws the editing
// screen (with the page on show when draw_page), types keys (their times
// start with the body) and runs body.
inline Result run(testpc::PC& pc, const std::string& keys, const std::function<void(TonebookData&)>& setup,
                  const std::function<void()>& body, bool draw_page = false) {
    Result res;
    pc.run<TonebookContext>(
        [&] {
            if (setup) setup(*tb);
            editing_screen();
            if (draw_page) redraw(tb->page);
            put_frame();
            if (!keys.empty()) pc.keys(keys);
            res.body_start_us = pc.m->now_us();
            body();
            res.body_end_us = pc.m->now_us();
            std::memcpy(&res.after, tb, sizeof(TonebookData));
            return 0;
        });
    return res;
}

inline Result edit(testpc::PC& pc, const std::string& keys, const std::function<void(TonebookData&)>& setup = {},
                   bool draw_page = false) {
    return run(pc, keys, setup, [] { putsym(); }, draw_page);
}

// Scripted shots ("shot:NAME") go into shots[NAME] instead of a file.
inline void collect_shots(testpc::PC& pc, std::map<std::string, Screen>& shots) {
    pc.script->set_shot_writer([&pc, &shots](const std::string& name) { shots[name] = testpc::snapshot(*pc.m); });
}

// Pixels that differ between two screens inside a box (inclusive).
inline int diff_in(const Screen& a, const Screen& b, int l, int t, int r, int bt) {
    int n = 0;
    for (int y = t; y <= bt; y++)
        for (int x = l; x <= r; x++) n += a[size_t(y) * pc::Hgc::WIDTH + x] != b[size_t(y) * pc::Hgc::WIDTH + x];
    return n;
}

using testpc::diff_box;

inline Screen screen(testpc::PC& pc) {
    Screen s;
    s = testpc::snapshot(*pc.m);
    return s;
}
inline bool lit(const Screen& s, int x, int y) { return s[size_t(y) * pc::Hgc::WIDTH + x] != 0; }
// Lit pixels in a box (inclusive).
inline int lit_in(const Screen& s, int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++) n += lit(s, x, y);
    return n;
}

// Tones that start at or after t.
inline std::vector<pc::PitSpeaker::Tone> tones_from(testpc::PC& pc, uint64_t t) {
    std::vector<pc::PitSpeaker::Tone> v;
    for (auto& x : pc.tones())
        if (x.start_us >= t) v.push_back(x);
    return v;
}

}  // namespace edtest
