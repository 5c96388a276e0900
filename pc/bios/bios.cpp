#include "pc/bios/bios.h"

#include "pc/hardware/keyboard.h"

namespace pc {

namespace {

// INT 16h: AH=00h/10h read a key, waiting; AH=01h/11h test for a key.
// Keys come from the keyboard's feed (the host); with none attached nothing
// can ever be typed, so a read that would wait for ever switches off.
void int16(Machine& m, Regs& r) {
    Keyboard& kb = m.keyboard();
    uint8_t fn = r.ah();
    if (fn == 0x00 || fn == 0x10) {
        for (;;) {
            m.poll();
            if (kb.feed()) kb.feed()->look(kb, true);
            if (auto k = kb.read()) {
                r.ax = *k;
                return;
            }
            if (!kb.feed()) throw PowerOff{0, "no keyboard"};
            kb.feed()->idle(kb);
        }
    }
    if (fn == 0x01 || fn == 0x11) {
        m.poll();
        if (kb.feed()) kb.feed()->look(kb, false);
        if (auto k = kb.peek()) {
            r.ax = *k;
            r.set_zf(false);
            return;
        }
        r.set_zf(true);
        return;
    }
    if (fn == 0x02 || fn == 0x12) {
        r.al() = 0;  // no shift keys held
        return;
    }
}

// INT 15h AH=86h: wait CX:DX microseconds.
void int15(Machine& m, Regs& r) {
    if (r.ah() == 0x86) {
        uint64_t us = (uint64_t(r.cx) << 16) | r.dx;
        m.advance(us);
        r.set_cf(false);
        return;
    }
    r.ah() = 0x86;  // function not supported
    r.set_cf(true);
}

}  // namespace

void bios_beep(Machine& m) {
    m.out(0x43, 0xB6);
    m.out(0x42, 0x33);
    m.out(0x42, 0x05);
    uint8_t v = m.in(0x61);
    m.out(0x61, v | 3);
    m.spin(2 * 65536);
    m.out(0x61, v);
}

void install_bios(Machine& m) {
    // Every vector starts at an IRET in ROM.
    FarPtr iret(Machine::ROM_SEG, ROM_IRET);
    for (int i = 0; i < 256; i++) m.set_vector(uint8_t(i), iret);
    m.place_handler(FarPtr(Machine::ROM_SEG, ROM_INT10), [&m](Regs& r) { rom_video(m, r); }, "rom int10");
    m.place_handler(FarPtr(Machine::ROM_SEG, ROM_INT15), [&m](Regs& r) { int15(m, r); }, "rom int15");
    m.place_handler(FarPtr(Machine::ROM_SEG, ROM_INT16), [&m](Regs& r) { int16(m, r); }, "rom int16");
    m.set_vector(0x10, FarPtr(Machine::ROM_SEG, ROM_INT10));
    m.set_vector(0x15, FarPtr(Machine::ROM_SEG, ROM_INT15));
    m.set_vector(0x16, FarPtr(Machine::ROM_SEG, ROM_INT16));

    // BIOS data area: monochrome adapter, 80 columns, memory size.
    uint32_t bda = Machine::linear(BDA_SEG, 0);
    m.ww(bda + 0x10, 0x0030);  // equipment: 80x25 monochrome
    m.ww(bda + 0x13, uint16_t(m.conventional_kb()));
    m.wb(bda + 0x49, 7);
    m.ww(bda + 0x4A, 80);
    m.ww(bda + 0x63, 0x3B4);
    m.wb(bda + 0x65, 0x00);
    m.ww(bda + 0x60, 0x0B0C);
    // Power-on: the card in text mode 7 with a blank screen.
    set_text_mode(m);
}

}  // namespace pc
