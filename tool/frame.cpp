#include "tool/tool.h"

ToolData* tk = nullptr;

// Frames and buttons are not in place yet.
void draw_frame(FRAME_TYPE) {}
void draw_key_node(int, int, int, int, int, const char*, int) {}
void pull_rectangle(int, int, int, int, int, int, int, int, int, int) {}
void pull_box(int, int, int, int, int, int, int, int, int, int, int, int, const char*, int, int) {}
