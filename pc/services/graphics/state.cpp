// The service's state calls: the mode of the card, the current drawing
// values, the view port and the windows.
#include <algorithm>

#include "pc/services/graphics/service.h"

namespace pc::services::gfx {

void Service::reset_values() {
    v = OPERATE_VALUE{};
    v.Color = 15;
    v.LineWidth = 1;
    v.YAspectratio = 10000;
    v.FillColor = 15;
    v.FillPatternIndex = 1;
    tx = 0;
    ty = 15;
    view = Rect{};
    clip = Rect{};
    font_type = 0, font_w = 16, font_h = 16, char_space = 0, line_space = 0;
}

// ---- mode ----

void Service::enter_graph() {
    // Allow graphics and the second page, blank the display while the
    // CRTC is set for 640 x 400 (40 character clocks of 16 dots, 100 rows
    // of 4 scan lines), then show page 1 in graphics mode.
    m.out(0x3BF, 0x03);
    m.out(0x3B8, 0x02);
    static const uint8_t crtc[12] = {0x35, 0x28, 0x2B, 0x07, 0x70, 0x02, 0x64, 0x68, 0x02, 0x03, 0x00, 0x00};
    for (int i = 0; i < 12; i++) m.out(0x3B4, uint8_t(i)), m.out(0x3B5, crtc[i]);
    clear_page();
    m.out(0x3B8, 0x8A);
    reset_values();
    for (auto& w : win) w.open = false;
    current_window = -1;
    captures.clear();
}

// Programs the card for text mode, then sets the video mode 7 again through
// the INT 10h vector, as a program does on its way back to DOS: whoever
// answers the video interrupt first (a resident text driver sets up its own
// text page; the ROM gives plain text mode) takes the screen over again.
void Service::leave_graph(const Regs& caller) {
    m.out(0x3B8, 0x20);
    static const uint8_t crtc[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
    for (int i = 0; i < 12; i++) m.out(0x3B4, uint8_t(i)), m.out(0x3B5, crtc[i]);
    m.out(0x3B8, 0x28);
    m.out(0x3BF, 0x00);
    Regs mode;
    mode.ax = 0x0007;
    mode.ss = caller.ss;
    mode.sp = caller.sp;
    m.interrupt(0x10, mode);
}

// ---- view port and windows ----

void Service::set_view(Rect r) {
    view = r;
    clip = intersect(r, Rect{});
}

uint16_t Service::open_window(FarPtr rec, Regs& r) {
    int n = -1;
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (!win[size_t(i)].open) { n = i; break; }
    if (n < 0) return REFUSED;
    Rect rect = normalise(int16_t(m.rw(rec + WT_XLEFT)), int16_t(m.rw(rec + WT_YTOP)),
                          int16_t(m.rw(rec + WT_XRIGHT)), int16_t(m.rw(rec + WT_YBOTTOM)));
    if (image_size(rect) > 0xFFFF) return REFUSED;
    Window& w = win[size_t(n)];
    w.open = true;
    w.record = rec;
    w.rect = rect;
    w.saved_view = view;
    // Keep what the screen shows under the window in the caller's block.
    FarPtr save = m.rfar(rec.linear() + WT_BUFFER);
    if (!save.null()) get_image(rect, save);
    draw_window(w);
    set_view(w.inside);
    current_window = n;
    m.ww(rec + WT_NUMBER, uint16_t(n + 1));
    m.ww(rec + WT_VPLEFT, uint16_t(w.inside.l));
    m.ww(rec + WT_VPTOP, uint16_t(w.inside.t));
    m.ww(rec + WT_VPRIGHT, uint16_t(w.inside.r));
    m.ww(rec + WT_VPBOTTOM, uint16_t(w.inside.b));
    r.dx = uint16_t(n + 1);
    return OK;
}

// Type 0: the border only. Type 1: the inside filled with WindowColor in
// WindowPattern, then the border; a title, if any, in a header band.
// Type 2 and up: always with the header band.
void Service::draw_window(Window& w) {
    FarPtr rec = w.record;
    auto word = [&](uint16_t off) { return m.rw(rec + off); };
    int bw = std::clamp(int(int16_t(word(WT_BORDERWIDTH))), 0, 32);
    uint16_t type = word(WT_TYPE);
    OPERATE_VALUE keep = v;
    int sx = tx, sy = ty;
    Rect kc = clip;
    clip = Rect{};
    v.WriteMode = 0;
    v.LineStyle = 0;
    v.LineWidth = 1;
    v.Color = word(WT_BORDERCOLOR);
    Rect in = w.rect;
    if (type != 0) {
        v.FillColor = word(WT_WINCOLOR);
        v.FillPatternIndex = word(WT_WINPATTERN);
        rect_fill(w.rect);
    }
    for (int k = 0; k < std::max(bw, 1); k++) {
        rect_outline(in, v.Color);
        in = Rect{in.l + 1, in.t + 1, in.r - 1, in.b - 1};
    }
    std::string title = m.str(rec + WT_TITLE, WT_TITLE_LEN);
    if (type >= 2 || (type == 1 && !title.empty())) {
        Rect band{in.l, in.t, in.r, std::min(in.b, in.t + 19)};
        v.FillColor = word(WT_HEADERCOLOR);
        v.FillPatternIndex = word(WT_HEADERPATTERN);
        rect_fill(band);
        clip = intersect(band, Rect{});
        tx = band.l + 4;
        ty = band.t + 17;
        v.Color = 15;
        for (size_t i = 0; i < title.size(); i++) {
            uint8_t b = uint8_t(title[i]);
            uint8_t nx = i + 1 < title.size() ? uint8_t(title[i + 1]) : 0;
            if (b >= 0xA1 && b <= 0xFE && nx >= 0xA1 && nx <= 0xFE) draw_char(uint16_t((b << 8) | nx), true), i++;
            else draw_char(b, false);
        }
        in.t = band.b + 1;
    }
    v = keep;
    tx = sx, ty = sy;
    clip = kc;
    w.inside = in;
}

Window* Service::window(uint16_t number) {
    if (number < 1 || number > MAX_WINDOWS || !win[number - 1].open) return nullptr;
    return &win[number - 1];
}

uint16_t Service::close_window(uint16_t number) {
    Window* w = window(number);
    if (!w) return REFUSED;
    // The save block is the one the record names now.
    FarPtr save = m.rfar(w->record.linear() + WT_BUFFER);
    if (!save.null()) {
        uint8_t hd[6];
        m.read(save, hd, 6);
        int iw = hd[0] | (hd[1] << 8), ih = hd[2] | (hd[3] << 8);
        if (iw == w->rect.r - w->rect.l + 1 && ih == w->rect.b - w->rect.t + 1) {
            Rect keep = clip;
            clip = Rect{};
            put_image(w->rect.l, w->rect.t, save, 0);
            clip = keep;
        }
    }
    set_view(w->saved_view);
    w->open = false;
    if (current_window == number - 1) {
        current_window = -1;
        for (int i = MAX_WINDOWS; i-- > 0;)
            if (win[size_t(i)].open) { current_window = i; break; }
    }
    return OK;
}

uint16_t Service::select_window(uint16_t number) {
    Window* w = window(number);
    if (!w) return REFUSED;
    current_window = number - 1;
    set_view(w->inside);
    return OK;
}

uint16_t Service::clear_window(uint16_t number) {
    Window* w = window(number);
    if (!w) return REFUSED;
    OPERATE_VALUE keep = v;
    Rect kc = clip;
    clip = intersect(w->inside, Rect{});
    v.WriteMode = 0;
    v.FillColor = m.rw(w->record + WT_WINCOLOR);
    v.FillPatternIndex = m.rw(w->record + WT_WINPATTERN);
    rect_fill(w->inside);
    v = keep;
    clip = kc;
    return OK;
}

// Draws every open window again, oldest first, over what is there.
void Service::redraw_windows() {
    for (auto& w : win)
        if (w.open) draw_window(w);
    if (current_window >= 0) set_view(win[size_t(current_window)].inside);
}

}  // namespace pc::services::gfx
