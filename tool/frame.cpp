/*
 * Draws the toolkit's panels, keys and pop-up boxes from lines, rectangles and flood fills. All of
 * it works through the one settings record in tk->value: a function changes fields there, hands
 * the record over with use_value, then draws. A key is a frame with a caption on top, and a titled
 * box is a growing rectangle with a header laid over it. Since the record is shared, what a
 * function leaves in it carries over to the next drawing call.
 */
#include "tool/tool.h"

#include <cstring>

ToolData* tk = nullptr;

namespace {

// Hands the toolkit's settings to the service.
void use_value() { SetGraphCurrentValue(&tk->value); }

}  // namespace

void draw_frame(FRAME_TYPE frame) {
    OPERATE_VALUE& v = tk->value;
    // Without a border no room is kept for one, and the bevel starts at the frame's own edge. The
    // frame is passed by value, so the caller's copy stays as it was.
    if (frame.fill_border_flag == 0) frame.border_width = 0;
    const int w = frame.frame_width;
    const int left = frame.x1 + frame.border_width;
    const int top = frame.y1 + frame.border_width;
    const int right = frame.x2 - frame.border_width;
    const int bottom = frame.y2 - frame.border_width;

    // Top and left half of the bevel.
    v.Color = uint16_t(frame.up_color);
    v.LineWidth = 1;
    v.LineStyle = 0;
    v.FillPatternIndex = uint16_t(frame.frame_pattern);
    v.FillColor = uint16_t(frame.up_color);
    use_value();
    // The six lines close an outline around the half, so that the flood has a boundary in its own
    // colour.
    Line(left, top, left, bottom);
    Line(left, top, right, top);
    Line(right, top, right - w, top + w);
    Line(right - w, top + w, left + w, top + w);
    Line(left + w, top + w, left + w, bottom - w);
    Line(left + w, bottom - w, left, bottom);
    // At width 1 the inner line lies directly beside the outer one, so there is no pixel between
    // them to start a fill from.
    if (w > 1) {
        FloodFill(left + 1, top + 1, frame.up_color);
        FloodFill(left + 1, top + w + 2, frame.up_color);
    }

    // Bottom and right half; drawn second, it owns the shared diagonals.
    v.Color = uint16_t(frame.down_color);
    v.FillColor = uint16_t(frame.down_color);
    use_value();
    Line(right, top, right, bottom);
    Line(right, bottom, left, bottom);
    Line(left, bottom, left + w, bottom - w);
    Line(left + w, bottom - w, right - w, bottom - w);
    Line(right - w, bottom - w, right - w, top + w);
    Line(right - w, top + w, right, top);
    if (w > 1) FloodFill(right - 1, bottom - 1, frame.down_color);

    // Face.
    if (frame.fill_centr_flag == 1) {
        v.Color = uint16_t(frame.center_color);
        v.FillColor = uint16_t(frame.center_color);
        v.FillPatternIndex = uint16_t(frame.center_pattern);
        use_value();
        // The face starts one pixel inside the bevel's inner line: with x1 = 100, a border of 1
        // and a bevel of 2, the lines are at 101 and 103 and the face begins at 104.
        Rectangle(left + w + 1, top + w + 1, right - w - 1, bottom - w - 1, 1);
        FloodFill(left + w + 1, top + w + 1, frame.center_color);
    }

    // Border: a thin outline, a 3-pixel outline, or a filled ring.
    if (frame.fill_border_flag == 1) {
        v.Color = uint16_t(frame.border_color);
        v.FillColor = uint16_t(frame.border_color);
        v.FillPatternIndex = uint16_t(frame.border_pattern);
        // Widths 2 and 3 are both drawn by one thick line. A wider border gets a second outline at
        // its inner edge and a flood between the two.
        v.LineWidth = (frame.border_width == 2 || frame.border_width == 3) ? 3 : 1;
        use_value();
        Rectangle(frame.x1, frame.y1, frame.x2, frame.y2, 0);
        if (frame.border_width > 3) {
            Rectangle(left, top, right, bottom, 0);
            FloodFill(frame.x1 + 4, frame.y1 + 4, frame.border_color);
        }
    }

    // Callers find colour 15, fill colour 6 and line width 1 afterwards, whatever they had set
    // before; the pattern stays as last used.
    v.Color = 15;
    v.FillColor = 6;
    v.LineWidth = 1;
    use_value();
}

void draw_key_node(int flag, int left, int top, int right, int bottom, const char* str, int text_color) {
    OPERATE_VALUE& v = tk->value;
    // Flag 1 lights the top and left edges and darkens the others, so the key stands out; other
    // values swap the two and it looks pressed.
    const int16_t up = flag == 1 ? 15 : 8;
    const int16_t down = flag == 1 ? 8 : 15;
    // draw_frame overwrites these, so they are kept for the caller. Fill colour and pattern are
    // not restored.
    const uint16_t old_color = v.Color, old_width = v.LineWidth, old_style = v.LineStyle;

    FRAME_TYPE f;
    f.x1 = int16_t(left);
    f.y1 = int16_t(top);
    f.x2 = int16_t(right);
    f.y2 = int16_t(bottom);
    f.border_pattern = 1;
    f.border_color = 0;
    f.border_width = 1;
    // The flag also decides the border: with 0 the frame drops its one-pixel outline and the bevel
    // moves out to the key's edge.
    f.fill_border_flag = int16_t(flag);
    f.center_pattern = 1;
    f.center_color = 7;
    f.fill_centr_flag = 1;
    f.frame_width = 2;
    f.frame_pattern = 1;
    f.up_color = up;
    f.down_color = down;
    draw_frame(f);

    v.Color = uint16_t(text_color);
    use_value();
    SetXY(left + 4, bottom - 3);
    DrawString(str);

    v.Color = old_color;
    v.LineWidth = old_width;
    v.LineStyle = old_style;
    use_value();
}

void pull_rectangle(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int bd_color,
                    int center_color) {
    OPERATE_VALUE& v = tk->value;
    // A step below 1 would never reach the full box.
    if (step < 1) step = 1;
    int sx1, sx2, sy1, sy2;
    // Each axis is decided separately: a start strictly between the edges is used, otherwise the
    // middle. With x1 = 10 and x2 = 50, a startx of 50 gives 30.
    if (x1 < startx && startx < x2)
        sx1 = sx2 = startx;
    else
        sx1 = sx2 = x1 + (x2 - x1) / 2;
    if (y1 < starty && starty < y2)
        sy1 = sy2 = starty;
    else
        sy1 = sy2 = y1 + (y2 - y1) / 2;

    v.Color = uint16_t(bd_color);
    v.FillColor = uint16_t(center_color);
    v.FillPatternIndex = 1;
    v.LineWidth = 1;
    use_value();

    while (!(sx1 == x1 && sy1 == y1 && sx2 == x2 && sy2 == y2)) {
        Rectangle(sx1, sy1, sx2, sy2, 1);
        if (sx1 > x1) sx1 -= step;
        if (sy1 > y1) sy1 -= step;
        if (sx2 < x2) sx2 += step;
        if (sy2 < y2) sy2 += step;
        // The loop ends on exact equality, so an edge that steps too far must be pulled back: from
        // 30 to 10 by 8 goes 22, 14, then 6, set to 10.
        if (sx1 < x1) sx1 = x1;
        if (sx2 > x2) sx2 = x2;
        if (sy1 < y1) sy1 = y1;
        if (sy2 > y2) sy2 = y2;
    }
    // The loop stops on reaching full size without drawing it, so the final box is drawn here.
    Rectangle(x1, y1, x2, y2, 1);

    v.Color = 0;
    v.FillColor = 0;
    v.FillPatternIndex = 1;
    use_value();
    // The shadow is two strips outside the box: with y2 = 40 and shadow = 6, the lower one covers
    // rows 41 to 46.
    Rectangle(x1 + shadow, y2 + 1, x2 + shadow, y2 + shadow, 1);
    Rectangle(x2 + 1, y1 + shadow, x2 + shadow, y2 + shadow, 1);
}

// The box's body is always filled with pattern 1; center_pattern is taken and
// has no effect.
void pull_box(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int center_color,
              [[maybe_unused]] int center_pattern, int header_color, int header_pattern, const char* title,
              int title_color, int bd_color) {
    OPERATE_VALUE& v = tk->value;
    pull_rectangle(x1, y1, x2, y2, startx, starty, step, shadow, bd_color, center_color);
    // An empty title means a box without a header; title itself must not be null.
    if (title[0] == 0) return;

    v.Color = uint16_t(bd_color);
    v.FillColor = uint16_t(header_color);
    v.FillPatternIndex = uint16_t(header_pattern);
    use_value();
    Rectangle(x1, y1, x2, y1 + 20, 1);

    const int n = int(std::strlen(title));
    v.Color = uint16_t(title_color);
    use_value();
    // Centres the text at 8 pixels per byte: 10 bytes in a box from 100 to 300 start at 200 - 40 =
    // 160.
    SetXY(x1 + (x2 - x1) / 2 - (n / 2) * 8, y1 + 20);
    DrawString(title);
}
