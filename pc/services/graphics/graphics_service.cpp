/*
 * Serves the graphics calls of INT 10h and hooks itself in front of the handler already there.
 * Installing loads the fonts, saves the old vector and places a handler that sends AX = DC00h to
 * call and the rest down the chain. The call picks the operation from CX, takes its arguments from
 * registers or a block at ES:BX, and leaves a status in AX.
 */
#include "pc/services/graphics/graphics_service.h"

#include <memory>

#include "pc/hardware/hgc.h"
#include "pc/machine/data_file.h"
#include "pc/services/graphics/service.h"

namespace pc::services {

namespace gfx {

// One AX = DC00h call, by its function code in CX. The result goes to AX.
void Service::call(Regs& r) {
    // The call made most often (dotted backgrounds) goes first.
    if (r.cx == GS_PUT_PIXEL) {
        // Coordinates arrive as signed words: BX = FFFFh means x = -1.
        dot(int16_t(r.bx), int16_t(r.dx), v.Color);
        r.ax = OK;
        return;
    }
    uint16_t res = OK;
    switch (r.cx) {
    // mode, values, view port, windows
    case GS_ENTER_GRAPH: enter_graph(); break;
    // The answer travels in DX, since AX is overwritten with the status at the end.
    case GS_GET_GRAPH_MODE: r.dx = m.hgc().graphics() ? 1 : 0; break;
    case GS_LEAVE_GRAPH: leave_graph(r); break;
    case GS_OPEN_WINDOW: res = open_window(r.es_bx(), r); break;
    case GS_CLOSE_WINDOW: res = close_window(r.dx); break;
    case GS_SELECT_WINDOW: res = select_window(r.dx); break;
    case GS_CLEAR_WINDOW: res = clear_window(r.dx); break;
    case GS_REDRAW_WINDOW: redraw_windows(); break;
    case GS_SET_VIEW_PORT: {
        auto b = block<GS_RECT_BLOCK>(r);
        set_view(normalise(b.left, b.top, b.right, b.bottom));
        break;
    }
    case GS_GET_CURRENT_VALUE: m.write(r.es_bx(), &v, sizeof v); break;
    // The whole record is replaced, so a caller changing one value must supply the others as well.
    case GS_SET_CURRENT_VALUE: m.read(r.es_bx(), &v, sizeof v); break;

    // primitives
    case GS_GET_PIXEL: {
        int x = int16_t(r.bx), y = int16_t(r.dx);
        // On success AX holds the colour itself instead of OK.
        res = (x >= 0 && x < W && y >= 0 && y < H) ? uint16_t(colour_at(x, y)) : REFUSED;
        break;
    }
    case GS_LINE: {
        auto b = block<GS_LINE_BLOCK>(r);
        line(b.x1, b.y1, b.x2, b.y2, v.Color);
        break;
    }
    // The point list varies in length, so its address is passed on instead of a fixed block.
    case GS_POLY: res = poly(r.es_bx(), r.dh()); break;
    case GS_RECTANGLE: {
        auto b = block<GS_RECTANGLE_BLOCK>(r);
        // This block stores top before left; naming the fields puts them in the order normalise is
        // given elsewhere.
        Rect rc = normalise(b.left, b.top, b.right, b.bottom);
        if (r.dh()) rect_fill(rc);
        else rect_outline(rc, v.Color);
        break;
    }
    case GS_ELLIPSE: {
        uint8_t kind = r.dl();
        // Checked before the block is read, so an unknown kind draws nothing. DX = 0102h gives
        // kind 2, a pie slice, with the DH flag set.
        if (kind > GS_KIND_SECTOR) { res = REFUSED; break; }
        auto b = block<GS_ELLIPSE_BLOCK>(r);
        ellipse(b.x, b.y, b.w, b.h, b.start, b.end, kind, r.dh() != 0);
        break;
    }
    case GS_FLOOD_FILL: {
        auto b = block<GS_FLOOD_BLOCK>(r);
        flood(b.x, b.y, b.border);
        break;
    }

    // images
    case GS_GET_IMAGE: {
        auto b = block<GS_GET_IMAGE_BLOCK>(r);
        res = get_image(normalise(b.left, b.top, b.right, b.bottom), b.buffer);
        break;
    }
    case GS_PUT_IMAGE: {
        auto b = block<GS_PUT_IMAGE_BLOCK>(r);
        res = put_image(b.x, b.y, b.buffer, r.dx);
        break;
    }
    case GS_IMAGE_SIZE: {
        auto b = block<GS_RECT_BLOCK>(r);
        long size = image_size(normalise(b.left, b.top, b.right, b.bottom));
        // DX holds 16 bits: a size of 65536 would be cut to 0, so it is refused instead.
        if (size > 0xFFFF) { r.dx = 0; res = REFUSED; }
        else r.dx = uint16_t(size);
        break;
    }

    // text and its position
    case GS_DRAW_SYMBOL: res = draw_symbol(r.bx); break;
    case GS_SET_XY: tx = int16_t(r.bx), ty = int16_t(r.dx); break;
    // CX held the function code, but the switch has already used it, so it can carry x back.
    case GS_GET_XY: r.cx = uint16_t(tx), r.dx = uint16_t(ty); break;
    case GS_DRAW_STRING: draw_string(r.es_bx()); break;
    case GS_SET_FONT_VALUE: set_font(block<FONT>(r)); break;
    case GS_GET_FONT_DOT: res = font_dot(block<GS_FONT_DOT_BLOCK>(r)); break;
    default: res = REFUSED; break;
    }
    r.ax = res;
}

}  // namespace gfx

// The mask keeps the index in 0 to 15: 16 reads entry 0 and -1 reads entry 15.
int fill_density(int colour) { return gfx::DENSITY[colour & 15]; }

void install_graphics(Machine& m, const std::string& data_dir) {
    // Shared ownership lets the handler's closure be copied, as std::function requires, and keeps
    // the service alive as long as the closure.
    auto s = std::make_shared<gfx::Service>(m);
    // The files must be exactly 4096 and 282752 bytes. A BootError from either leaves vector 10h
    // untouched.
    s->font8 = read_data_file(data_dir + "/font8x16.bin", 256 * 16);
    s->hanzi = read_data_file(data_dir + "/hanzi16.bin", 94 * 94 * 32);
    // Must be read before set_vector below; afterwards it would hold this handler's own address,
    // and chaining would recurse without end.
    s->prev = m.vector(0x10);
    FarPtr at(GRAPHICS_SEG, GRAPHICS_OFF);
    m.place_handler(
        at,
        [s](Regs& r) {
            if (r.ax != 0xDC00) {
                // The old handler works on the same registers, so its results reach the caller
                // directly.
                s->m.call_far(s->prev, r);
                return;
            }
            s->call(r);
        },
        "graphics service");
    m.set_vector(0x10, at);
}

}  // namespace pc::services
