// tonebook's program entry, start-up and main screen, and the small helpers
// the editor, the player and the file dialogs share.
#include "editor/tonebook.h"

#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/editor.h"

namespace {

// Key-caption buttons along the bottom of the main screen; the index is the
// number by which a key flashes its button.
const ket_t keystr_table[11] = {
    {352, 374, 24, dosrt::gb("↑")},        // 0 cursor up
    {379, 374, 24, dosrt::gb("↓")},        // 1 cursor down
    {325, 374, 24, dosrt::gb("←")},        // 2 cursor left
    {406, 374, 24, dosrt::gb("→")},        // 3 cursor right
    {60, 374, 30, "Esc"},                  // 4
    {230, 374, 80, ""},                    // 5 space bar
    {150, 374, 66, dosrt::gb("F1=帮助")},  // 6
    {432, 374, 44, "Enter"},               // 7
    {98, 374, 45, " Tab"},                 // 8
    {478, 374, 64, "F2=SAVE"},             // 9
    {546, 374, 64, "F3=LOAD"},             // 10
};

// Clears the scratch area at the first score cell, where the cursor images
// are drawn before they are captured.
void clear_scratch() {
    tb->o_val.Color = 0;
    tb->o_val.FillColor = 0;
    apply_o_val();
    Rectangle(202, 96, 221, 121, 1);
}

void text_at(int x, int y, const char* s) {
    SetXY(x, y);
    DrawString(s);
}

}  // namespace

const ket_t* const Keystr = keystr_table;

int tonebook_main() {
    dosrt::set_critical_handler(errhand);
    EnterGraph();
    startscreen();

    OPERATE_VALUE& o = tb->o_val;
    o.Color = 1;
    o.LineStyle = 0;
    o.LineWidth = 1;
    o.FillColor = 1;
    apply_o_val();

    tb->p1 = dosrt::farmalloc(23566);
    if (!tb->p1.null()) {
        mainscreen();
        putsym();
    }
    endscreen();
    LeaveGraph();
    return 0;
}

void mainscreen() {
    OPERATE_VALUE& o = tb->o_val;
    // A solid bar for the file picker's selection.
    uclearbox(0, 0, 63, 15, 1);
    GetImage(0, 0, 63, 15, tb->fix);

    xclearbox(0, 0, 639, 479, 0);
    face();

    // The score frame cursor: an outline of colour 2.
    clear_scratch();
    o.Color = 2;
    apply_o_val();
    Rectangle(202, 96, 221, 121, 0);
    GetImage(202, 96, 221, 121, tb->kuang);

    // The arrow, pointing to the upper left from the image's first pixel.
    clear_scratch();
    o.Color = 1;
    apply_o_val();
    Line(202, 96, 208, 96);
    Line(202, 96, 202, 102);
    Line(208, 96, 206, 98);
    Line(202, 102, 204, 100);
    Line(206, 98, 212, 104);
    Line(204, 100, 210, 106);
    Line(212, 104, 210, 106);
    GetImage(202, 96, 213, 107, tb->jian);

    // The sharp sign, 6 x 6.
    clear_scratch();
    o.Color = 1;
    apply_o_val();
    Line(208, 98, 213, 98);
    Line(208, 101, 213, 101);
    Line(209, 97, 209, 102);
    Line(212, 97, 212, 102);
    GetImage(208, 97, 213, 102, tb->jing);

    clear_scratch();

    PutImage(28 * tb->cross_accx + 50, 16 * tb->cross_accy + symlo - 10, tb->jian, 1);
    muedit();
    PutImage(202, 96, tb->kuang, 1);
}

pc::Program tonebook_program() {
    return TonebookContext::program("TONEBOOK", [](const std::string&) { return tonebook_main(); });
}

void face() {
    OPERATE_VALUE& o = tb->o_val;
    o.Color = 1;
    o.BkColor = 0;
    o.LineStyle = 0;
    o.LineWidth = 1;
    o.WriteMode = 0;
    o.YAspectratio = 10000;
    o.FillColor = 7;
    o.FillPatternIndex = 1;
    apply_o_val();

    Rectangle(0, 0, 639, 399, 0);

    // Dotted background, odd rows of dots shifted by one pixel.
    for (int y = 2; y < 400; y += 3)
        for (int x = 2; x < 640; x += 3) PutPixel(x + (y % 2), y);

    xclearbox(176, 55, 616, 265, 0);
    xclearbox(22, 75, 150, 276, 0);

    o.LineWidth = 3;
    apply_o_val();
    Rectangle(21, 74, 151, 277, 0);
    Rectangle(177, 54, 617, 266, 0);
    o.LineWidth = 1;
    apply_o_val();

    // White keys: the low octave, then the middle and high octaves together.
    for (int i = 0; i < 7; i++) piano_key(1, 1, p_b_k[i] - 105, 275, p_b_k[i] - 90, 325, 7);
    for (int i = 0; i < 7; i++) {
        piano_key(1, 1, p_b_k[i], 275, p_b_k[i] + 15, 325, 7);
        piano_key(1, 1, p_b_k[i] + 105, 275, p_b_k[i] + 120, 325, 7);
    }
    // Black keys over them.
    for (int i = 0; i < 5; i++) {
        piano_key(0, 1, p_h_k[i] - 105, 275, p_h_k[i] - 95, 300, 0);
        piano_key(0, 1, p_h_k[i], 275, p_h_k[i] + 10, 300, 0);
        piano_key(0, 1, p_h_k[i] + 105, 275, p_h_k[i] + 115, 300, 0);
    }

    for (int i = 0; i < 11; i++) {
        const ket_t& k = Keystr[i];
        draw_key_node(1, k.sx, k.sy, k.sx + k.slong, k.sy + 22, k.k_name, 0);
    }
}

void muedit() {
    setsym();
    makebt();
}

void setsym() {
    static const char* const digit[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};
    tb->o_val.Color = 15;
    apply_o_val();

    text_at(42, symlo - 8, "#");
    text_at(70, symlo - 8, "-");
    text_at(98, symlo - 8, "0");

    for (int i = 1; i <= 7; i++) text_at(42, 16 * i + symlo, digit[i]);
    for (int i = 1; i <= 7; i++) text_at(42, 16 * i + symlo + 4, ".");

    for (int i = 1; i <= 7; i++) text_at(70, 16 * i + symlo, digit[i]);

    for (int i = 1; i <= 7; i++) text_at(98, 16 * i + symlo, digit[i]);
    for (int i = 1; i <= 7; i++) text_at(98, 16 * i + symlo - 12, ".");
}

void makebt() {
    static const int top[3] = {90, 150, 210};
    for (int r = 0; r < 3; r++)
        for (int x = 200; x <= 600; x += 100) Line(x, top[r], x, top[r] + 30);
}







