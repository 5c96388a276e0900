// The dialog toolkit: 3-D frames, key buttons, pull boxes, hot-key lists,
// window zoom and the text pager.
#pragma once

#include <cstdint>

#include "cgraph/cgraph.h"
#include "pc/machine/machine.h"

// The toolkit's globals, in the image of the program that uses it.
struct ToolData {
    OPERATE_VALUE value;
};
extern ToolData* tk;

struct FRAME_TYPE {
    int16_t x1, y1, x2, y2;
    int16_t border_pattern, border_color, border_width, fill_border_flag;
    int16_t center_pattern, center_color, fill_centr_flag;
    int16_t frame_width, frame_pattern, up_color, down_color;
};

void draw_frame(FRAME_TYPE frame);
void draw_key_node(int flag, int left, int top, int right, int bottom, const char* str, int text_color);
void pull_rectangle(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int bd_color,
                    int center_color);
void pull_box(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int center_color,
              int center_pattern, int header_color, int header_pattern, const char* title, int title_color,
              int bd_color);
