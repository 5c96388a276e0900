// The graphics service calls: each operation loads AX = DC00h and a function
// code, builds its parameter block on the caller's stack where it needs one,
// raises INT 10h and hands back the register results. The records, blocks and
// codes are those of the service's protocol header.
#pragma once

#include <cstdint>

#include "pc/machine/machine.h"
#include "pc/services/graphics/graphics_protocol.h"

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
