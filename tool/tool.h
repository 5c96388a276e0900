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

#pragma pack(push, 2)
// One key button, and one node of a doubly linked hot-key list. Nodes live in
// the far heap; their links are far addresses.
struct HOT_KEY_TYPE {
    uint16_t key_code;
    char key_text[20];
    int16_t key_x1, key_y1, key_x2, key_y2;
    pc::FarPtr prev_key;
    pc::FarPtr next_key;
};
#pragma pack(pop)
static_assert(sizeof(HOT_KEY_TYPE) == 38);

void draw_frame(FRAME_TYPE frame);
void draw_key_node(int flag, int left, int top, int right, int bottom, const char* str, int text_color);
void pull_rectangle(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int bd_color,
                    int center_color);
void pull_box(int x1, int y1, int x2, int y2, int startx, int starty, int step, int shadow, int center_color,
              int center_pattern, int header_color, int header_pattern, const char* title, int title_color,
              int bd_color);

// Hot-key lists. list_key1 is the address (in the machine's memory) of the
// list's head pointer.
void add_node_list(HOT_KEY_TYPE hot_node, pc::FarPtr* list_key1);
void copy_node(HOT_KEY_TYPE* hot_node, const HOT_KEY_TYPE* hot1_node);
void draw_list(HOT_KEY_TYPE hot_node, pc::FarPtr* list_key1, int key_color);
int press_key(uint16_t key_code, uint16_t up_down_flag, pc::FarPtr* list_key1, int key_color_af);
int free_key_list(pc::FarPtr* list_key1);

// Windows with a zoom effect, and the paged text viewer.
void clear_window(WINDOW_TYPE* buffer1, int fillColor, int fillPattern);
void zoom_window(WINDOW_TYPE* zoomwin, uint16_t* winnum);
void erase_window(WINDOW_TYPE* zoomwin);
int outstr(int x1, int y1, int x2, int y2, int char_color, int bg_color, char ret_char, char space_char,
           char end_char, const char* ss);
int get_key();
