// The graphics service calls: each operation loads AX = DC00h and a function
// code, builds its parameter block on the caller's stack where it needs one,
// raises INT 10h and hands back the register results.
#pragma once

#include <cstdint>

#include "pc/machine/machine.h"

#pragma pack(push, 2)
// Current drawing values, handed to the service whole.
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
static_assert(sizeof(OPERATE_VALUE) == 24);

// A window of the service.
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
static_assert(sizeof(WINDOW_TYPE) == 114);

struct FONT {
    uint16_t FontType;
    uint16_t Width;
    uint16_t Height;
    uint16_t CharSpace;
    uint16_t LineSpace;
};
#pragma pack(pop)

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

// Pointers passed here point into the machine's memory (a program's image,
// stack or far heap); strings may also be host constants, which are copied
// to the stack for the call.
int EnterGraph();
int GetGraphMode(uint16_t* mode);
int LeaveGraph();
int OpenWindow(WINDOW_TYPE* buffer, uint16_t* number);
int CloseWindow(int Number);
int SelectWindow(int number);
int ClearWindow(int number);
int RedrawWindow();
int SetViewPort(int Left, int Top, int Right, int Bottom);
int GetGraphCurrentValue(OPERATE_VALUE* buffer);
int SetGraphCurrentValue(OPERATE_VALUE* buffer);
int PutPixel(int x, int y);
int GetPixel(int x, int y);
int Line(int x1, int y1, int x2, int y2);
int Poly(char mode, uint16_t* buffer);
int Rectangle(int left, int top, int right, int bottom, char fill);
int Circle(int x, int y, int r, char fill);
int Ellipse(int x, int y, int w, int h, char fill);
int Arc(int x, int y, int w, int h, int startangle, int endangle);
int PieSlice(int x, int y, int r, int startangle, int endangle);
int Sector(int x, int y, int w, int h, int startangle, int endangle);
int FloodFill(int x, int y, int bordercolor);
int GetImage(int left, int top, int right, int bottom, char* buffer);
int PutImage(int x, int y, char* buffer, int ops);
int ImageSize(int left, int top, int right, int bottom, uint16_t* SizeImage);
int DrawSymbol(uint16_t symbol);
int SetXY(int x, int y);
int GetXY(int* x, int* y);
int DrawString(const char* string);
int SetFontValue(int font, int width, int height, int charspace, int linespace);
int GetFontDot(uint16_t Code, char* DotBuffer);
int WriteImage(int x, int y, int w, int h, char* buffer);
