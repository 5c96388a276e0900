#include <cstring>

#include "dosrt/dosrt.h"
#include "tool/tool.h"

void clear_window(WINDOW_TYPE* buffer1, int fillColor, int fillPattern) {
    tk->value.FillPatternIndex = uint16_t(fillPattern);
    tk->value.FillColor = uint16_t(fillColor);
    SetGraphCurrentValue(&tk->value);
    // Seeded just inside the lower-left corner, spreading up to the border.
    FloodFill(int16_t(buffer1->XLeft) + int16_t(buffer1->BorderWidth) + 2,
              int16_t(buffer1->YBottom) - int16_t(buffer1->BorderWidth) - 1, int16_t(buffer1->BorderColor));
}

void zoom_window(WINDOW_TYPE* zoomwin, uint16_t* winnum) {
    const int16_t xl = int16_t(zoomwin->XLeft), yt = int16_t(zoomwin->YTop);
    const int16_t xr = int16_t(zoomwin->XRight), yb = int16_t(zoomwin->YBottom);
    const uint16_t type = zoomwin->WindowType;
    zoomwin->WindowType = 0;

    uint16_t size = 0;
    ImageSize(zoomwin->XLeft, zoomwin->YTop, zoomwin->XRight, zoomwin->YBottom, &size);
    pc::FarPtr save = dosrt::farmalloc(size);
    pc::FarPtr spare = save.null() ? pc::FarPtr() : dosrt::farmalloc(size);
    if (save.null() || spare.null()) {
        dosrt::print("memory full\n");
        dosrt::exit(-1);
    }
    GetImage(zoomwin->XLeft, zoomwin->YTop, zoomwin->XRight, zoomwin->YBottom,
             reinterpret_cast<char*>(dosrt::bytes(save, 1)));

    // Outlines growing out of the point a quarter into the window, each shown
    // and taken away again.
    const int w = xr - xl, h = yb - yt;
    for (int i = 1, j = 1; i <= 12; i += j) {
        if (i > 6) j++;
        zoomwin->XLeft = uint16_t(int16_t(xl + w / 4 - w * i / 48));
        zoomwin->YTop = uint16_t(int16_t(yt + h / 4 - h * i / 48));
        zoomwin->XRight = uint16_t(int16_t(xl + w / 4 + w * i / 24));
        zoomwin->YBottom = uint16_t(int16_t(yt + h / 4 + h * i / 24));
        OpenWindow(zoomwin, winnum);
        CloseWindow(*winnum);
        dosrt::delay(55);
    }

    zoomwin->XLeft = uint16_t(xl);
    zoomwin->YTop = uint16_t(yt);
    zoomwin->XRight = uint16_t(xr);
    zoomwin->YBottom = uint16_t(yb);
    zoomwin->WindowType = type;
    zoomwin->BufferPtr = spare;
    OpenWindow(zoomwin, winnum);
    // The window now carries the screen taken before the zoom.
    zoomwin->BufferPtr = save;
    dosrt::farfree(spare);
    SetViewPort(0, 0, 640, 480);
}

void erase_window(WINDOW_TYPE* zoomwin) {
    CloseWindow(zoomwin->NumberOfWindow);
    // The record forgets the block it gives back, so a second erase frees
    // nothing twice.
    if (!zoomwin->BufferPtr.null()) dosrt::farfree(zoomwin->BufferPtr);
    zoomwin->BufferPtr = pc::FarPtr();
}

int get_key() {
    pc::Regs r;
    r.ah() = 0x00;
    r = dosrt::intr(0x16, r);
    return int8_t(r.ah());
}

namespace {

constexpr int LINES = 50;
constexpr int LINE_BYTES = 80;  // a line as wide as the screen, and its NUL

}  // namespace

int outstr(int x1, int y1, int x2, int y2, int char_color, int bg_color, char ret_char, char space_char,
           char end_char, const char* ss) {
    // The page store, on the stack for the call; zero-filled, so every line
    // stays a NUL-terminated string.
    dosrt::StackBlock store{LINES * LINE_BYTES};
    char* text_str = reinterpret_cast<char*>(store.data());
    auto line_at = [&](int l) { return text_str + l * LINE_BYTES; };

    // One byte takes 8 pixels: a hanzi's two bytes make its 16.
    int cpl = (x2 - x1) / 8;
    int lpp = (y2 - y1) / 16;
    // A line keeps its last byte for the NUL, whatever the width.
    if (cpl > LINE_BYTES - 1) cpl = LINE_BYTES - 1;

    int line = 0, col = 0;
    bool trail = false;  // the next byte is the second of a hanzi
    auto put = [&](char c) {
        if (line >= LINES) return false;
        bool lead = !trail && (uint8_t(c) & 0x80) != 0;
        // A hanzi is not cut: its first byte does not take a line's last
        // column but goes to the next line with its second.
        if (lead && cpl >= 2 && col == cpl - 1) {
            col = 0;
            line++;
            if (line >= LINES) return false;
        }
        trail = lead;
        line_at(line)[col] = c;
        if (col < cpl - 1) {
            col++;
        } else {
            col = 0;
            line++;
        }
        return true;
    };
    auto too_long = [] {
        dosrt::print("line number is too larger to show");
        return -1;
    };

    for (const char* p = ss;; p++) {
        const char c = *p;
        if (c == end_char) break;
        if (c == ret_char) {
            col = 0;
            line++;
            trail = false;
            if (line >= LINES) return too_long();
        } else if (c == space_char) {
            // Two bytes of decimal count, leading blanks skipped; both are
            // consumed, unless the text ends among them.
            const int n = p[1] == end_char ? 0 : p[2] == end_char ? 1 : 2;
            int count = 0, k = 1;
            while (k <= n && p[k] == ' ') k++;
            for (; k <= n && p[k] >= '0' && p[k] <= '9'; k++) count = count * 10 + (p[k] - '0');
            for (int b = 0; b < count; b++)
                if (!put(' ')) return too_long();
            if (n < 2) break;
            p += 2;
        } else if (!put(c)) {
            return too_long();
        }
    }

    const int lines = line + 1;
    if (lines > lpp) lpp--;
    // Too low a rectangle would leave no text line at all.
    if (lpp < 1) lpp = 1;
    const int pages = lines / lpp + (lines % lpp ? 1 : 0);

    OPERATE_VALUE& v = tk->value;
    const int t = (x2 - x1) / 3;
    int page = 0;
    for (;;) {
        v.Color = uint16_t(char_color);
        SetGraphCurrentValue(&v);
        for (int k = 0; k < lpp; k++) {
            SetXY(x1, y1 + 16 + 16 * k);
            const int l = page * lpp + k;
            if (l < LINES && line_at(l)[0] != 0) DrawString(line_at(l));
        }
        if (pages > 1) {
            SetXY(x1 + (t - 48) / 2, y2);
            DrawString("<PgUp>");
            SetXY(x1 + t + (t - 48) / 2, y2);
            DrawString("<PgDn>");
            SetXY(x1 + (2 * (x2 - x1)) / 3 + (t - 40) / 2, y2);
            DrawString("<ESC>");
        }

        for (;;) {
            const int key = get_key();
            if (key == 1) return 0;
            if (pages <= 1) continue;
            if (key == 0x49) {
                page = page == 0 ? pages - 1 : page - 1;
                break;
            }
            if (key == 0x51) {
                page = page == pages - 1 ? 0 : page + 1;
                break;
            }
        }

        v.Color = uint16_t(bg_color);
        v.FillColor = uint16_t(bg_color);
        v.FillPatternIndex = 1;
        SetGraphCurrentValue(&v);
        Rectangle(x1, y1, x2, y2 - 16, 1);
    }
}
