// Installation of the driver and the dispatch of every INT 10h call.
#include "gfxdrv/gfxdrv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dosrt/context.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "gfxdrv/gfxdrv_data.h"

extern const uint8_t font8x14_image[];
extern const size_t font8x14_image_size;

GfxdrvData* gd = nullptr;
pc::Machine* gm = nullptr;

namespace {

// The driver's one record, bound while the driver runs: at its start and in
// every call of its handler.
using GfxdrvContext = dosrt::Context<gd>;

using Function = void (*)(pc::Regs&);
void passed_on(pc::Regs&) {}

// The BIOS functions by AH, 00h to 13h; the rows left at passed_on go to the
// handler below.
const Function bios_functions[20] = {
    set_mode, set_cursor_type, set_cursor_pos, read_cursor, passed_on,
    select_page, scroll_up, scroll_down, read_cell, write_cells,
    write_char, passed_on, passed_on, passed_on, teletype,
    read_mode, passed_on, passed_on, passed_on, write_string,
};

bool served(uint8_t ah) {
    return ah <= 0x13 && bios_functions[ah] != passed_on;
}

// Far address of a field of the resident record.
pc::FarPtr field_address(uint16_t seg, size_t offset) { return pc::FarPtr(seg, uint16_t(0x0100 + offset)); }

uint16_t gseg = 0;  // segment of the driver now running

void dc02(pc::Regs& r) {
    switch (r.cl()) {
    case 0: {
        pc::FarPtr p = field_address(gseg, offsetof(GfxdrvData, display_info));
        r.es = p.seg;
        r.bx = p.off;
        break;
    }
    case 1: gd->dbcs_mode = r.bl(); break;
    case 2: {
        pc::FarPtr to(r.es, r.bx);
        if (r.dh() == 0) {
            uint8_t cell[16] = {};
            std::memcpy(cell + 1, gd->font8x14 + 14 * r.dl(), 14);
            gm->write(to, cell, 16);
        } else {
            fetch_hanzi(r.dx);
            gm->write(to, gd->hanzi_matrix, 32);
        }
        break;
    }
    default: break;
    }
}

// The calls the driver serves itself: the mode set always, and while it
// does not pass everything on, its BIOS text functions and its own DCh
// calls (AL = 01h status, 02h display and font data). Every other call goes
// on, registers unchanged, to the vector found at installation.
bool serves(const GfxdrvData& d, const pc::Regs& r) {
    uint8_t ah = r.ah();
    if (ah == 0x00) return true;
    if (d.chain_all == 1) return false;
    return served(ah) || (ah == 0xDC && (r.al() == 0x01 || r.al() == 0x02));
}

// A call the driver serves, with its record and its machine bound.
[[gnu::noinline]] void serve(pc::Machine* m, uint16_t seg, pc::Regs& r) {
    pc::Machine* outer_gm = gm;
    uint16_t outer_seg = gseg;
    gm = m;
    gseg = seg;
    GfxdrvContext::Bound bound(seg);
    uint8_t ah = r.ah();
    if (ah == 0x00 || served(ah)) {
        if (ah == 0x13) gd->string_seg = r.es;
        // Work on a copy; only the named results go back to the caller.
        pc::Regs w = r;
        bios_functions[ah](w);
        switch (ah) {
        case 0x03: r.cx = w.cx; r.dx = w.dx; break;
        case 0x08: r.ax = w.ax; break;
        case 0x0F: r.al() = w.al(); r.ah() = w.ah(); r.bh() = w.bh(); break;
        default: break;
        }
    } else {  // DCh, AL = 01h or 02h
        pc::Regs w = r;
        if (r.al() == 0x01 && r.bh() == 7) {
            w.cl() = 0;
            dc02(w);
            r.es = w.es;
            r.bx = w.bx;
        } else if (r.al() == 0x01) {
            status_call(w);
            if (r.bh() == 6) r.ax = w.ax;
        } else {
            dc02(w);
            if (r.cl() == 0) {
                r.es = w.es;
                r.bx = w.bx;
            }
        }
    }
    gm = outer_gm;
    gseg = outer_seg;
}

// resident: the driver's record in its block at seg (machine memory).
void video_handler(pc::Machine* m, uint16_t seg, const GfxdrvData& resident, pc::Regs& r) {
    if (serves(resident, r)) {
        serve(m, seg, r);
        return;
    }
    // A call passed on needs nothing of the driver but the old vector.
    m->call_far(resident.old_video_vector, r);
}

// The program's image as it is loaded: tables, font and initial state.
void load_image(GfxdrvData* d, uint16_t seg) {
    static const uint8_t crtc[16] = {0x35, 0x28, 0x2D, 0x07, 0x64, 0x0D, 0x64, 0x64,
                                     0x02, 0x03, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(d->signature, GFXDRV_SIGNATURE, sizeof d->signature);
    std::memcpy(d->crtc_params, crtc, 16);
    for (int r = 0; r < 25; r++) {
        int y = 14 * r;
        d->row_offset[r] = uint16_t((y & 3) * 0x2000 + (y >> 2) * 80);
    }
    std::memcpy(d->font8x14, font8x14_image, std::min(sizeof d->font8x14, font8x14_image_size));
    for (auto& w : d->status_text) w = 0x0720;
    d->status_pending_char = 0xFF;
    d->status_pending_attr = 0xFF;
    d->status_pending_pos = 0xFFFF;
    d->status_row_offset[0] = 0x5BD0;
    d->status_row_offset[1] = 0x1D10;
    d->status_row_offset[2] = 0x5E00;
    d->video_mode = 7;
    d->cursor_height = 2;
    pc::FarPtr shadow = field_address(seg, offsetof(GfxdrvData, text_shadow));
    d->display_info = DISPLAY_INFO{640, 400, 0x2580, 0x0E00, GRAPHICS_PAGE_SEG, shadow.off, shadow.seg};
}

// A video vector that leads to a resident copy of this driver: the handler's
// offset, and the signature in the driver's record at the vector's segment.
bool resident_copy_at(pc::FarPtr vec) {
    if (vec.off != GFXDRV_VIDEO_ENTRY) return false;
    char mark[sizeof GFXDRV_SIGNATURE];
    dosrt::machine().read(field_address(vec.seg, offsetof(GfxdrvData, signature)), mark, sizeof mark);
    return std::memcmp(mark, GFXDRV_SIGNATURE, sizeof mark) == 0;
}

int gfxdrv_main(const std::string&) {
    uint16_t seg = dosrt::psp();
    load_image(gd, seg);

    pc::Regs r;
    r.al() = 0x10;
    pc::Regs v = dosrt::dos(0x35, r);
    if (resident_copy_at(pc::FarPtr(v.es, v.bx))) {
        dosrt::StackString msg(std::string(dosrt::gb("Ｏ Ｒ Ｂ Ａ 已经存在 ！")) + "\r\n$");
        pc::Regs p;
        p.ds = msg.far().seg;
        p.dx = msg.far().off;
        dosrt::dos(0x09, p);
        pc::Regs e;
        e.al() = 0;
        dosrt::dos(0x4C, e);
        return 0;
    }
    gd->old_video_vector = pc::FarPtr(v.es, v.bx);

    pc::Machine* m = &dosrt::machine();
    pc::FarPtr entry = dosrt::handler_address(GFXDRV_VIDEO_ENTRY);
    const GfxdrvData* resident = m->obj<GfxdrvContext::Record>(field_address(seg, 0));
    m->place_handler(
        entry, [m, seg, resident](pc::Regs& regs) { video_handler(m, seg, *resident, regs); }, "gfxdrv int10");
    pc::Regs s;
    s.al() = 0x10;
    s.ds = entry.seg;
    s.dx = entry.off;
    dosrt::dos(0x25, s);

    pc::Regs mode;
    mode.ax = 0x0007;
    dosrt::intr(0x10, mode);

    dosrt::keep_resident(3, GFXDRV_PARAGRAPHS);
}

}  // namespace

pc::Program gfxdrv_program() {
    return GfxdrvContext::program("GFXDRV", gfxdrv_main);
}
