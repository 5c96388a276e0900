// The graphics service's call protocol: the records and parameter blocks that
// travel with an INT 10h call of AX = DC00h, and the function codes (CX).
// The caller (cgraph) builds them and the service reads them; this header is
// the one definition both sides use. Every field is pinned to its byte offset:
// the blocks are machine memory, little-endian words, far addresses as an
// offset word followed by a segment word.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "pc/machine/machine.h"

// The service's answer in AX.
enum : uint16_t {
    GS_DONE = 0x0000,
    GS_REFUSED = 0xFFFF,
};

// Function codes of the service (CX).
enum : uint16_t {
    GS_ENTER_GRAPH = 0x000,
    GS_GET_GRAPH_MODE = 0x001,
    GS_LEAVE_GRAPH = 0x002,
    GS_OPEN_WINDOW = 0x100,
    GS_CLOSE_WINDOW = 0x101,
    GS_SELECT_WINDOW = 0x102,
    GS_CLEAR_WINDOW = 0x103,
    GS_REDRAW_WINDOW = 0x104,
    GS_SET_VIEW_PORT = 0x105,
    GS_GET_CURRENT_VALUE = 0x200,
    GS_SET_CURRENT_VALUE = 0x201,
    GS_PUT_PIXEL = 0x300,
    GS_LINE = 0x301,
    GS_POLY = 0x302,
    GS_ELLIPSE = 0x303,
    GS_FLOOD_FILL = 0x304,
    GS_GET_IMAGE = 0x305,
    GS_PUT_IMAGE = 0x306,
    GS_IMAGE_SIZE = 0x307,
    GS_GET_PIXEL = 0x308,
    GS_RECTANGLE = 0x30A,
    GS_DRAW_SYMBOL = 0x30B,
    GS_SET_XY = 0x400,
    GS_GET_XY = 0x401,
    GS_DRAW_STRING = 0x402,
    GS_SET_FONT_VALUE = 0x403,
    GS_GET_FONT_DOT = 0x404,
};

// The kinds of the ellipse family (low byte of DX of GS_ELLIPSE).
enum : uint8_t {
    GS_KIND_ELLIPSE = 0,
    GS_KIND_ARC = 1,
    GS_KIND_PIE_SLICE = 2,
    GS_KIND_SECTOR = 3,
};

#pragma pack(push, 2)

// Current drawing values, handed to the service whole (ES:BX).
struct OPERATE_VALUE {
    uint16_t Color;
    uint16_t BkColor;
    uint16_t LineStyle;
    uint16_t LineWidth;
    uint16_t WriteMode;
    uint16_t YAspectratio;
    uint16_t FillColor;
    uint16_t FillPatternIndex;
    uint8_t FillPattern[8];
};

// A window of the service (ES:BX of GS_OPEN_WINDOW).
struct WINDOW_TYPE {
    uint16_t WindowType;
    uint16_t XLeft;
    uint16_t YTop;
    uint16_t XRight;
    uint16_t YBottom;
    pc::FarPtr BufferPtr;
    uint16_t WindowColor;
    uint16_t WindowPattern;
    uint16_t BorderColor;
    uint16_t BorderWidth;
    uint16_t HeaderColor;
    uint16_t HeaderPattern;
    uint16_t NumberOfWindow;
    uint16_t ViewPortLeft;
    uint16_t ViewPortTop;
    uint16_t ViewPortRight;
    uint16_t ViewPortBottom;
    char Title[78];
};

// A text font: the block of GS_SET_FONT_VALUE.
struct FONT {
    uint16_t FontType;
    uint16_t Width;
    uint16_t Height;
    uint16_t CharSpace;
    uint16_t LineSpace;
};

// Parameter blocks (ES:BX), signed words unless said otherwise.

// GS_SET_VIEW_PORT, GS_IMAGE_SIZE.
struct GS_RECT_BLOCK {
    int16_t left, top, right, bottom;
};

// GS_LINE.
struct GS_LINE_BLOCK {
    int16_t x1, y1, x2, y2;
};

// GS_RECTANGLE: the corner count of the rectangle form (always 2), then the
// corners as top, left, bottom, right. DH is the fill flag.
struct GS_RECTANGLE_BLOCK {
    int16_t corners;
    int16_t top, left, bottom, right;
};

// GS_ELLIPSE: centre, horizontal and vertical radius, angles in degrees.
struct GS_ELLIPSE_BLOCK {
    int16_t x, y, w, h, start, end;
};

// GS_FLOOD_FILL.
struct GS_FLOOD_BLOCK {
    int16_t x, y, border;
};

// GS_GET_IMAGE: the rectangle and the caller's buffer.
struct GS_GET_IMAGE_BLOCK {
    int16_t left, top, right, bottom;
    pc::FarPtr buffer;
};

// GS_PUT_IMAGE: the top-left corner and the image. DX is the operation.
struct GS_PUT_IMAGE_BLOCK {
    int16_t x, y;
    pc::FarPtr buffer;
};

// GS_GET_FONT_DOT: the code and the caller's buffer.
struct GS_FONT_DOT_BLOCK {
    uint16_t code;
    pc::FarPtr buffer;
};

// GS_POLY: a count n followed by n pairs of words x, y (the caller's list).
struct GS_POLY_HEAD {
    int16_t count;
};
struct GS_POINT {
    int16_t x, y;
};

#pragma pack(pop)

static_assert(sizeof(pc::FarPtr) == 4 && offsetof(pc::FarPtr, off) == 0 && offsetof(pc::FarPtr, seg) == 2);

static_assert(sizeof(OPERATE_VALUE) == 24);
static_assert(offsetof(OPERATE_VALUE, Color) == 0);
static_assert(offsetof(OPERATE_VALUE, BkColor) == 2);
static_assert(offsetof(OPERATE_VALUE, LineStyle) == 4);
static_assert(offsetof(OPERATE_VALUE, LineWidth) == 6);
static_assert(offsetof(OPERATE_VALUE, WriteMode) == 8);
static_assert(offsetof(OPERATE_VALUE, YAspectratio) == 10);
static_assert(offsetof(OPERATE_VALUE, FillColor) == 12);
static_assert(offsetof(OPERATE_VALUE, FillPatternIndex) == 14);
static_assert(offsetof(OPERATE_VALUE, FillPattern) == 16);

static_assert(sizeof(WINDOW_TYPE) == 114);
static_assert(offsetof(WINDOW_TYPE, WindowType) == 0);
static_assert(offsetof(WINDOW_TYPE, XLeft) == 2);
static_assert(offsetof(WINDOW_TYPE, YTop) == 4);
static_assert(offsetof(WINDOW_TYPE, XRight) == 6);
static_assert(offsetof(WINDOW_TYPE, YBottom) == 8);
static_assert(offsetof(WINDOW_TYPE, BufferPtr) == 10);
static_assert(offsetof(WINDOW_TYPE, WindowColor) == 14);
static_assert(offsetof(WINDOW_TYPE, WindowPattern) == 16);
static_assert(offsetof(WINDOW_TYPE, BorderColor) == 18);
static_assert(offsetof(WINDOW_TYPE, BorderWidth) == 20);
static_assert(offsetof(WINDOW_TYPE, HeaderColor) == 22);
static_assert(offsetof(WINDOW_TYPE, HeaderPattern) == 24);
static_assert(offsetof(WINDOW_TYPE, NumberOfWindow) == 26);
static_assert(offsetof(WINDOW_TYPE, ViewPortLeft) == 28);
static_assert(offsetof(WINDOW_TYPE, ViewPortTop) == 30);
static_assert(offsetof(WINDOW_TYPE, ViewPortRight) == 32);
static_assert(offsetof(WINDOW_TYPE, ViewPortBottom) == 34);
static_assert(offsetof(WINDOW_TYPE, Title) == 36);

static_assert(sizeof(FONT) == 10);
static_assert(offsetof(FONT, FontType) == 0);
static_assert(offsetof(FONT, Width) == 2);
static_assert(offsetof(FONT, Height) == 4);
static_assert(offsetof(FONT, CharSpace) == 6);
static_assert(offsetof(FONT, LineSpace) == 8);

static_assert(sizeof(GS_RECT_BLOCK) == 8);
static_assert(offsetof(GS_RECT_BLOCK, left) == 0 && offsetof(GS_RECT_BLOCK, top) == 2);
static_assert(offsetof(GS_RECT_BLOCK, right) == 4 && offsetof(GS_RECT_BLOCK, bottom) == 6);

static_assert(sizeof(GS_LINE_BLOCK) == 8);
static_assert(offsetof(GS_LINE_BLOCK, x1) == 0 && offsetof(GS_LINE_BLOCK, y1) == 2);
static_assert(offsetof(GS_LINE_BLOCK, x2) == 4 && offsetof(GS_LINE_BLOCK, y2) == 6);

static_assert(sizeof(GS_RECTANGLE_BLOCK) == 10);
static_assert(offsetof(GS_RECTANGLE_BLOCK, corners) == 0 && offsetof(GS_RECTANGLE_BLOCK, top) == 2);
static_assert(offsetof(GS_RECTANGLE_BLOCK, left) == 4 && offsetof(GS_RECTANGLE_BLOCK, bottom) == 6);
static_assert(offsetof(GS_RECTANGLE_BLOCK, right) == 8);

static_assert(sizeof(GS_ELLIPSE_BLOCK) == 12);
static_assert(offsetof(GS_ELLIPSE_BLOCK, x) == 0 && offsetof(GS_ELLIPSE_BLOCK, y) == 2);
static_assert(offsetof(GS_ELLIPSE_BLOCK, w) == 4 && offsetof(GS_ELLIPSE_BLOCK, h) == 6);
static_assert(offsetof(GS_ELLIPSE_BLOCK, start) == 8 && offsetof(GS_ELLIPSE_BLOCK, end) == 10);

static_assert(sizeof(GS_FLOOD_BLOCK) == 6);
static_assert(offsetof(GS_FLOOD_BLOCK, x) == 0 && offsetof(GS_FLOOD_BLOCK, y) == 2);
static_assert(offsetof(GS_FLOOD_BLOCK, border) == 4);

static_assert(sizeof(GS_GET_IMAGE_BLOCK) == 12);
static_assert(offsetof(GS_GET_IMAGE_BLOCK, left) == 0 && offsetof(GS_GET_IMAGE_BLOCK, top) == 2);
static_assert(offsetof(GS_GET_IMAGE_BLOCK, right) == 4 && offsetof(GS_GET_IMAGE_BLOCK, bottom) == 6);
static_assert(offsetof(GS_GET_IMAGE_BLOCK, buffer) == 8);

static_assert(sizeof(GS_PUT_IMAGE_BLOCK) == 8);
static_assert(offsetof(GS_PUT_IMAGE_BLOCK, x) == 0 && offsetof(GS_PUT_IMAGE_BLOCK, y) == 2);
static_assert(offsetof(GS_PUT_IMAGE_BLOCK, buffer) == 4);

static_assert(sizeof(GS_FONT_DOT_BLOCK) == 6);
static_assert(offsetof(GS_FONT_DOT_BLOCK, code) == 0 && offsetof(GS_FONT_DOT_BLOCK, buffer) == 2);

static_assert(sizeof(GS_POLY_HEAD) == 2 && sizeof(GS_POINT) == 4);
static_assert(offsetof(GS_POINT, x) == 0 && offsetof(GS_POINT, y) == 2);

// The blocks are built and read as host records: the host's byte order must
// be the machine's.
static_assert(std::endian::native == std::endian::little);
