// Where a screen shows a text legibly: the texts drawn alone on a fresh
// page give the dots of their glyphs, and a shot is looked at through them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

namespace testpc {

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

// The level (0 dark, 1 lit) at which s shows the text t legibly where it is
// drawn, -1 when it does not (or t lights nothing).
inline int text_level(const Screen& s, const Text& t) {
    Screen ref = reference_texts({t});
    int l = Screen::W, top = Screen::H, r = -1, b = -1;
    for (int y = 0; y < Screen::H; y++)
        for (int x = 0; x < Screen::W; x++)
            if (ref.at(x, y)) l = std::min(l, x), top = std::min(top, y), r = std::max(r, x), b = std::max(b, y);
    if (r < 0) return -1;
    return legible_level(s, ref, std::max(l - 1, 0), std::max(top - 1, 0), std::min(r + 1, Screen::W - 1),
                         std::min(b + 1, Screen::H - 1));
}

// Share of lit dots in the box l..r x t..b (inclusive), leaving out the
// boxes around the texts drawn in it: a filled box's colour shows as the
// share of its dither (colour 1: 13 dots of 16, colour 12: 12 of 16).
inline double fill_share(const Screen& s, int l, int t, int r, int b, const std::vector<Text>& texts = {}) {
    Screen ref = texts.empty() ? Screen{} : reference_texts(texts);
    int lit = 0, n = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++) {
            if (ref.lit(x - 2, y - 2, x + 2, y + 2)) continue;  // near a glyph
            lit += s.at(x, y);
            n++;
        }
    return n ? double(lit) / n : 0;
}

// Pixels that differ from o outside the box l..r x t..b (inclusive).
inline int differ_outside(const Screen& s, const Screen& o, int l, int t, int r, int b) {
    return s.differ(o) - s.differ(o, l, t, r, b);
}

}  // namespace testpc
