// TKDEMO: the dialog toolkit at work. A panel grows open, a row of key
// buttons goes down and up with its keys, F1 zooms a window open over the
// panel, clears its inside to paper and shows a text to leaf through (PgUp, PgDn; Esc closes the window and
// the panel shows again), F2 grows a small box, and Esc ends.
#include "dosrt/context.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "progs/programs.h"
#include "tool/tool.h"

namespace {

struct DemoData {
    pc::FarPtr keys;  // head of the hot-key list
    WINDOW_TYPE win;
};
DemoData* dd = nullptr;

// The toolkit's globals and the demonstration's own.
using DemoContext = dosrt::Context<tk, dd>;

constexpr uint16_t SC_ESC = 1, SC_F1 = 59, SC_F2 = 60, SC_F3 = 61;

// Text of the window: '\n' ends a line, '~' and two digits put in blanks, '$' ends.
const char* kText =
    "~04静夜思\n"
    "~08李白\n"
    "床前明月光，\n"
    "疑是地上霜。\n"
    "举头望明月，\n"
    "低头思故乡。\n"
    "~02\n"
    "这是对话工具箱的\n"
    "演示程序。文本按\n"
    "窗口的宽度分行，\n"
    "按窗口的高度分页。\n"
    "PgDn 看下一页，\n"
    "PgUp 看上一页，\n"
    "Esc 关闭窗口。\n"
    "~02\n"
    "工具箱画立体框、\n"
    "按键、拉开的方框、\n"
    "热键表、缩放窗口\n"
    "和分页文本。\n"
    "~02\n"
    "窗口打开时从左上\n"
    "角四分之一处逐步\n"
    "放大，关闭时恢复\n"
    "原来的画面。\n"
    "~02\n"
    "热键表里的每个键\n"
    "都有自己的键码：\n"
    "按下时按钮凹下，\n"
    "松开时按钮凸起。\n"
    "~02\n"
    "Hello, toolkit!\n"
    "0123456789ABCDEFGHIJ\n"
    "~02\n"
    "最后一页。\n"
    "~06-- 完 --$";

HOT_KEY_TYPE button(uint16_t code, const char* caption, int16_t x1) {
    HOT_KEY_TYPE k{};
    k.key_code = code;
    const char* s = dosrt::gb(caption);
    for (size_t i = 0; s[i] && i < sizeof k.key_text - 1; i++) k.key_text[i] = s[i];
    k.key_x1 = x1;
    k.key_y1 = 318;
    k.key_x2 = int16_t(x1 + 96);
    k.key_y2 = 340;
    return k;
}

void text(int x, int y, const char* utf8, int color) {
    tk->value.Color = uint16_t(color);
    SetGraphCurrentValue(&tk->value);
    SetXY(x, y);
    DrawString(dosrt::gb(utf8));
}

void draw_panel() {
    OPERATE_VALUE& v = tk->value;
    // A half-lit background, so that the box's shadow shows.
    v.Color = 8;
    v.FillColor = 8;
    v.FillPatternIndex = 1;
    SetGraphCurrentValue(&v);
    Rectangle(0, 0, 639, 399, 1);

    pull_box(40, 24, 596, 360, 318, 190, 10, 6, 7, 1, 0, 1, dosrt::gb("对话工具箱演示"), 15, 0);

    // A raised frame with a filled ring border, and a sunken one beside it.
    FRAME_TYPE f{};
    f.x1 = 64, f.y1 = 64, f.x2 = 300, f.y2 = 196;
    f.border_pattern = 1, f.border_color = 0, f.border_width = 4, f.fill_border_flag = 1;
    f.center_pattern = 1, f.center_color = 7, f.fill_centr_flag = 1;
    f.frame_width = 4, f.frame_pattern = 1, f.up_color = 15, f.down_color = 8;
    draw_frame(f);
    FRAME_TYPE g = f;
    g.x1 = 336, g.x2 = 572;
    g.border_width = 1;
    g.up_color = 8, g.down_color = 15;
    draw_frame(g);

    text(84, 100, "凸起的框", 0);
    text(84, 124, "边框四点宽", 0);
    text(356, 100, "凹下的框", 0);
    text(356, 124, "边框一点宽", 0);
    text(64, 236, "F1 打开窗口阅读文本", 0);
    text(64, 258, "F2 拉开一个小方框  F3 按键", 0);
    text(64, 280, "Esc 结束演示", 0);

    // The key row sits in a sunken strip.
    FRAME_TYPE s = f;
    s.x1 = 56, s.y1 = 308, s.x2 = 580, s.y2 = 350;
    s.fill_border_flag = 0, s.frame_width = 2, s.up_color = 8, s.down_color = 15;
    draw_frame(s);
}

void build_keys() {
    dd->keys = pc::FarPtr();
    draw_list(button(SC_F1, "F1 阅读", 70), &dd->keys, 0);
    draw_list(button(SC_F2, "F2 方框", 196), &dd->keys, 0);
    draw_list(button(SC_F3, "F3 按键", 322), &dd->keys, 0);
    draw_list(button(SC_ESC, "Esc 结束", 448), &dd->keys, 0);
}

void read_text() {
    WINDOW_TYPE& w = dd->win;
    w = WINDOW_TYPE{};
    w.WindowType = 1;
    w.XLeft = 120, w.YTop = 56, w.XRight = 520, w.YBottom = 346;
    w.WindowColor = 8, w.WindowPattern = 1;
    w.BorderColor = 0, w.BorderWidth = 2;
    w.HeaderColor = 0, w.HeaderPattern = 1;
    const char* title = dosrt::gb("文本");
    for (size_t i = 0; title[i] && i < sizeof w.Title - 1; i++) w.Title[i] = title[i];
    zoom_window(&w, &w.NumberOfWindow);
    // The window opens half-lit; its inside becomes the pager's plain paper.
    clear_window(&w, 15, 1);
    outstr(w.XLeft + 16, w.YTop + 24, w.XRight - 16, w.YBottom - 8, 0, 15, '\n', '~', '$', dosrt::gb(kText));
    erase_window(&w);
}

int demo() {
    tk->value.Color = 15;
    tk->value.LineWidth = 1;
    tk->value.YAspectratio = 10000;
    tk->value.FillPatternIndex = 1;

    EnterGraph();
    draw_panel();
    build_keys();

    for (;;) {
        const uint16_t code = uint16_t(get_key() & 0xFF);
        if (code != SC_ESC && code != SC_F1 && code != SC_F2 && code != SC_F3) continue;
        press_key(code, 0, &dd->keys, 0);
        dosrt::delay(150);
        press_key(code, 1, &dd->keys, 0);
        if (code == SC_ESC) break;
        if (code == SC_F1) read_text();
        if (code == SC_F2) pull_box(470, 210, 570, 290, 520, 250, 4, 4, 15, 1, 0, 1, dosrt::gb("方框"), 15, 0);
    }

    free_key_list(&dd->keys);
    LeaveGraph();
    return 0;
}

}  // namespace

pc::Program tkdemo_program() {
    return DemoContext::program("TKDEMO", [](const std::string&) { return demo(); });
}
