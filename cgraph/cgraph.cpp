/*
 * Turns C graphics functions into INT 10h requests and returns the service's AX as a signed int.
 * Short arguments travel in BX and DX, longer ones as a block copied to the machine's stack, while
 * buffers and records already in machine memory go by far address. The helpers at the top fill in
 * the common registers and raise the interrupt; the functions below choose a code, lay out
 * arguments and pick further results out of the returned registers.
 */
#include "cgraph/cgraph.h"

#include "dosrt/dosrt.h"

using dosrt::StackBlock;
using pc::Regs;

namespace {

// Raises the call on the caller's registers, which then hold the results.
Regs& call(uint16_t fn, Regs& r) {
    // AX and CX are overwritten here, so arguments can only travel in the other registers.
    r.ax = 0xDC00;
    r.cx = fn;
    dosrt::raise(0x10, r);
    return r;
}
Regs call(uint16_t fn) {
    Regs r;
    call(fn, r);
    return r;
}

// A call with a parameter block on the stack in ES:BX.
template <class Block>
int call_block(uint16_t fn, const Block& block, uint16_t dx = 0, Regs* out = nullptr) {
    // Must stay in scope until the call returns, since ES:BX points into it.
    StackBlock b{uint16_t(sizeof(Block))};
    // Copied byte for byte, so the struct's layout has to be exactly the one the service reads.
    dosrt::machine().write(b.far(), &block, sizeof(Block));
    Regs r;
    r.es = b.far().seg;
    r.bx = b.far().off;
    r.dx = dx;
    call(fn, r);
    if (out) *out = r;
    // AX is read as signed: FFFFh becomes -1.
    return int16_t(r.ax);
}

// Passes the record's own address without a copy, so it must lie in machine memory; this is how
// the service can fill in a caller's record.
int call_record(uint16_t fn, const void* rec, Regs* out = nullptr) {
    pc::FarPtr p = dosrt::far_of(rec);
    Regs r;
    r.es = p.seg;
    r.bx = p.off;
    call(fn, r);
    if (out) *out = r;
    return int16_t(r.ax);
}

uint16_t w(int v) { return uint16_t(v); }
// Keeps the low 16 bits as a signed value: 40000 becomes -25536.
int16_t i16(int v) { return int16_t(uint16_t(v)); }

}  // namespace

int EnterGraph() { return int16_t(call(GS_ENTER_GRAPH).ax); }

int GetGraphMode(uint16_t* mode) {
    Regs r = call(GS_GET_GRAPH_MODE);
    *mode = r.dx;
    return int16_t(r.ax);
}

int LeaveGraph() { return int16_t(call(GS_LEAVE_GRAPH).ax); }

int OpenWindow(WINDOW_TYPE* buffer, uint16_t* number) {
    Regs r;
    int res = call_record(GS_OPEN_WINDOW, buffer, &r);
    *number = r.dx;
    return res;
}

int CloseWindow(int Number) {
    Regs r;
    r.dx = w(Number);
    return int16_t(call(GS_CLOSE_WINDOW, r).ax);
}

int SelectWindow(int number) {
    Regs r;
    r.dx = w(number);
    return int16_t(call(GS_SELECT_WINDOW, r).ax);
}

int ClearWindow(int number) {
    Regs r;
    r.dx = w(number);
    return int16_t(call(GS_CLEAR_WINDOW, r).ax);
}

int RedrawWindow() { return int16_t(call(GS_REDRAW_WINDOW).ax); }

int SetViewPort(int Left, int Top, int Right, int Bottom) {
    return call_block(GS_SET_VIEW_PORT, GS_RECT_BLOCK{i16(Left), i16(Top), i16(Right), i16(Bottom)});
}

int GetGraphCurrentValue(OPERATE_VALUE* buffer) { return call_record(GS_GET_CURRENT_VALUE, buffer); }
int SetGraphCurrentValue(OPERATE_VALUE* buffer) { return call_record(GS_SET_CURRENT_VALUE, buffer); }

int PutPixel(int x, int y) {
    Regs r;
    r.bx = w(x);
    r.dx = w(y);
    return int16_t(call(GS_PUT_PIXEL, r).ax);
}

int GetPixel(int x, int y) {
    Regs r;
    r.bx = w(x);
    r.dx = w(y);
    // The pixel's value comes back in AX, the register other calls use for their result.
    return int16_t(call(GS_GET_PIXEL, r).ax);
}

int Line(int x1, int y1, int x2, int y2) {
    return call_block(GS_LINE, GS_LINE_BLOCK{i16(x1), i16(y1), i16(x2), i16(y2)});
}

int Poly(char mode, uint16_t* buffer) {
    pc::FarPtr p = dosrt::far_of(buffer);
    Regs r;
    r.es = p.seg;
    r.bx = p.off;
    // Mode goes in DH over a fixed 1 in DL: mode 2 gives 0201h.
    r.dx = uint16_t((uint8_t(mode) << 8) | 1);
    return int16_t(call(GS_POLY, r).ax);
}

int Rectangle(int left, int top, int right, int bottom, char fill) {
    // This block leads with a 2 and puts top before left, unlike the left, top order of the
    // viewport and image blocks.
    return call_block(GS_RECTANGLE, GS_RECTANGLE_BLOCK{2, i16(top), i16(left), i16(bottom), i16(right)},
                      uint16_t(uint8_t(fill) << 8));
}

int Circle(int x, int y, int r, char fill) {
    // A circle is an ellipse with both radii r and the full 0 to 360 degrees; DH carries the fill,
    // DL the kind of shape.
    return call_block(GS_ELLIPSE, GS_ELLIPSE_BLOCK{i16(x), i16(y), i16(r), i16(r), 0, 360},
                      uint16_t((uint8_t(fill) << 8) | GS_KIND_ELLIPSE));
}

int Ellipse(int x, int y, int wd, int h, char fill) {
    return call_block(GS_ELLIPSE, GS_ELLIPSE_BLOCK{i16(x), i16(y), i16(wd), i16(h), 0, 360},
                      uint16_t((uint8_t(fill) << 8) | GS_KIND_ELLIPSE));
}

int Arc(int x, int y, int wd, int h, int startangle, int endangle) {
    // Same function code and block as the ellipse; the kind in DX makes it an arc, and no fill is
    // passed.
    return call_block(GS_ELLIPSE, GS_ELLIPSE_BLOCK{i16(x), i16(y), i16(wd), i16(h), i16(startangle), i16(endangle)},
                      GS_KIND_ARC);
}

int PieSlice(int x, int y, int r, int startangle, int endangle) {
    return call_block(GS_ELLIPSE, GS_ELLIPSE_BLOCK{i16(x), i16(y), i16(r), i16(r), i16(startangle), i16(endangle)},
                      GS_KIND_PIE_SLICE);
}

int Sector(int x, int y, int wd, int h, int startangle, int endangle) {
    return call_block(GS_ELLIPSE, GS_ELLIPSE_BLOCK{i16(x), i16(y), i16(wd), i16(h), i16(startangle), i16(endangle)},
                      GS_KIND_SECTOR);
}

int FloodFill(int x, int y, int bordercolor) {
    return call_block(GS_FLOOD_FILL, GS_FLOOD_BLOCK{i16(x), i16(y), i16(bordercolor)});
}

int GetImage(int left, int top, int right, int bottom, char* buffer) {
    pc::FarPtr p = dosrt::far_of(buffer);
    // Two addresses are involved: the block lies on the stack, and the far pointer inside it names
    // the caller's buffer in machine memory.
    return call_block(GS_GET_IMAGE, GS_GET_IMAGE_BLOCK{i16(left), i16(top), i16(right), i16(bottom), p});
}

int PutImage(int x, int y, char* buffer, int ops) {
    pc::FarPtr p = dosrt::far_of(buffer);
    return call_block(GS_PUT_IMAGE, GS_PUT_IMAGE_BLOCK{i16(x), i16(y), p}, w(ops));
}

int ImageSize(int left, int top, int right, int bottom, uint16_t* SizeImage) {
    Regs r;
    // The size returns in DX, so it is at most 65535; AX still holds the result.
    int res = call_block(GS_IMAGE_SIZE, GS_RECT_BLOCK{i16(left), i16(top), i16(right), i16(bottom)}, 0, &r);
    *SizeImage = r.dx;
    return res;
}

int DrawSymbol(uint16_t symbol) {
    Regs r;
    r.bx = symbol;
    return int16_t(call(GS_DRAW_SYMBOL, r).ax);
}

int SetXY(int x, int y) {
    Regs r;
    r.bx = w(x);
    r.dx = w(y);
    return int16_t(call(GS_SET_XY, r).ax);
}

int GetXY(int* x, int* y) {
    // X comes back in CX although SetXY sends it in BX; CX is free for a result once the function
    // code has been read.
    Regs r = call(GS_GET_XY);
    *x = int16_t(r.cx);
    *y = int16_t(r.dx);
    return int16_t(r.ax);
}

int DrawString(const char* string) {
    // A named object, so that the string's far address stays valid until the interrupt returns.
    dosrt::FarString s(string);
    Regs r;
    r.es = s.far().seg;
    r.bx = s.far().off;
    return int16_t(call(GS_DRAW_STRING, r).ax);
}

int SetFontValue(int font, int width, int height, int charspace, int linespace) {
    // DX is 1 when bit 15 of font is set: 8001h gives 1, 0001h gives 0. The block carries the font
    // number with that bit intact.
    return call_block(GS_SET_FONT_VALUE, FONT{w(font), w(width), w(height), w(charspace), w(linespace)},
                      (uint16_t(font) & 0x8000) ? 1 : 0);
}

int GetFontDot(uint16_t Code, char* DotBuffer) {
    pc::FarPtr p = dosrt::far_of(DotBuffer);
    return call_block(GS_GET_FONT_DOT, GS_FONT_DOT_BLOCK{Code, p});
}

int WriteImage(int, int, int, int, char*) { return 0; }
