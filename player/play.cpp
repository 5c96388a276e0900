#include "player/play.h"

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "editor/mainscreen.h"
#include "player/tone.h"

namespace {

// A key is waiting (DOS console status).
bool key_waiting() { return dosrt::dos(0x0B).al() != 0; }

constexpr int KEY_BAND_TOP = 330, KEY_BAND_BOTTOM = 360;

void marker(int im, int is) { PutImage(slot_x(im, is) + 14, row_y(im / 4) + 124, tb->jian, 1); }

void cursor_frame() { PutImage(slot_x(4 * tb->dy + tb->dx / 6, tb->dx % 6), row_y(tb->dy) + 96, tb->kuang, 1); }

// Sounds cell (im, is) of the page being played; returns the number of gaps
// that follow it (0, 1 or 2).
int sound_cell(int im, int is) {
    int16_t c = tb->beat_rec[tb->page][im][is];
    if (c == 0) return 0;
    if (c == 0x20) {
        delay(250);
        return 2;
    }
    if (c == 0x60) {
        delay(120);
        return 2;
    }
    if (c < 0 || c > 0xFF) return 2;
    int d = c & 0x0F;
    int oct = (c >> 4) & 3;
    bool sharp = (c & 0x80) != 0;
    bool shrt = (c & 0x40) != 0;
    if (d < 1 || d > 7 || oct == 0) return 2;
    int row = oct - 1;
    if (sharp && row == 2 && d == 7) return 2;  // past the top of the table

    // The key that shows the note: a black key for the sharps of 1, 2, 4,
    // 5 and 6; otherwise the white key that sounds (a sharp 3 sounds the 4,
    // a sharp 7 the 1 of the row above).
    int shift = 105 * (row - 1);
    bool black = sharp && d != 3 && d != 7;
    int kx = 0;
    if (black) {
        kx = p_h_k[d <= 2 ? d - 1 : d - 2] + shift;
        piano_key(0, 0, kx, 330, kx + 10, 360, 0);
    } else {
        int white = d - 1;
        int wshift = shift;
        if (sharp && d == 3) white = 3;
        if (sharp && d == 7) {
            white = 0;
            wshift += 105;
        }
        kx = p_b_k[white] + wshift;
        gobian(kx, d - 1, 0);
    }

    int run = 12 * row + Ct[d - 1] + (sharp ? 1 : 0);
    int hz = std_hz[run / 12][run % 12];
    if (shrt) {
        sing(hz, short_ms(tb->patch));
    } else {
        int n = 1;
        for (int j = is + 1; j < 6 && tb->beat_rec[tb->page][im][j] == 0x10; j++) n++;
        sing(hz, int16_t(beat_ms(tb->patch) * n));
    }

    if (black)
        piano_key(0, 1, kx, 330, kx + 10, 360, 0);
    else
        gobian(kx, d - 1, 1);
    return shrt ? 1 : 2;
}

// The band under the keyboard where the keys being played are shown, kept
// in the screen-save buffer while playback draws there.
void save_key_band() {
    if (!tb->p1.null()) GetImage(0, KEY_BAND_TOP, 639, KEY_BAND_BOTTOM, dosrt::ptr<char>(tb->p1));
}
void restore_key_band() {
    if (!tb->p1.null()) PutImage(0, KEY_BAND_TOP, dosrt::ptr<char>(tb->p1), 0);
}

}  // namespace

// Plays the whole score, page by page, with the marker over the cells. Esc
// stops; any other key pauses until the next key. The keys drawn under the
// keyboard go again when it ends, however it ends.
int play() {
    int pi = tb->page;
    int opi = tb->page;
    save_key_band();
    dosrt::machine().out(0x43, 0xB6);
    for (tb->page = 0; tb->page < 24; tb->page++) {
        if (ms() == 0) continue;
        if (tb->page != opi) {
            redraw(tb->page);
            cursor_frame();
        }
        for (int im = 0; im < 12; im++) {
            for (int is = 0; is < 6; is++) {
                marker(im, is);
                int16_t c = tb->beat_rec[tb->page][im][is];
                int gaps = sound_cell(im, is);
                if (gaps == 2) delay(gap_ms(tb->patch));
                if (key_waiting()) {
                    if (bioskey() == 27) {
                        marker(im, is);
                        restore_key_band();
                        return 0;
                    }
                    bioskey();
                }
                if (c != 0) delay(gap_ms(tb->patch));
                marker(im, is);
            }
        }
        opi = tb->page;
    }
    tb->page = int16_t(pi);
    if (opi != pi) {
        redraw(tb->page);
        cursor_frame();
    }
    restore_key_band();
    return 0;
}

// A white key of the note being played, shown pressed (mode 0) or released
// (mode 1) under the keyboard, where the black keys are shown; x is the key
// that sounds, which the note's degree index (not needed to draw the key).
void gobian(int x, [[maybe_unused]] int which, int mode) {
    piano_key(1, mode == 0 ? 0 : 1, x, 330, x + 15, 360, 7);
}
