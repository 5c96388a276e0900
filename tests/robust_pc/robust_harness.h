// Hostile calls at the resident code of a fresh machine: random registers and
// parameter blocks for the graphics service, the text driver, the hanzi font
// service, DOS and the BIOS, with a check after every call that nothing was
// written outside the memory the call may write.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfxdrv/gfxdrv_data.h"
#include "pc/bios/bios.h"
#include "pc/services/hanzi/hanzi_service.h"
#include "tests/support/pc_fixture.h"

namespace robust {

using pc::FarPtr;
using pc::Regs;

// FFFF:FFFF is linear 10FFEF, so 64K beyond 1 MiB holds every address a seg:off pair can form.
constexpr uint32_t SPACE = pc::Machine::MEM_SIZE + 0x10000;  // memory plus the tail seg:off reaches

// Linear addresses from lin up to, not including, lin + len. lin may lie beyond 1 MiB;
// check_writes matches the wrapped address as well.
struct Span {
    uint32_t lin, len;
};

// One call: the interrupt, its registers, and the memory it may write
// besides the page, the BIOS data area and the resident services' own data.
struct Call {
    uint8_t n = 0x10;
    // The registers as they go in. raise works on a copy, so its checks and messages still see
    // what was asked.
    Regs r;
    std::vector<Span> may_write;
    std::string what;
};

// Names, sizes and times of a folder's files: what a run must not change.
inline std::string folder_listing(const std::string& dir) {
    std::ostringstream out;
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is walked in no fixed order; without the sort, two listings of an unchanged
    // folder could differ.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        auto p = std::filesystem::path(dir) / n;
        out << n << " " << (std::filesystem::is_regular_file(p) ? std::filesystem::file_size(p) : 0) << " "
            << std::filesystem::last_write_time(p).time_since_epoch().count() << "\n";
    }
    return out.str();
}

// Does not wrap: FFFF:0010 gives 100000, not 0. Callers that need the wrapped address mask it with
// FFFFF.
inline uint32_t lin_of(FarPtr p) { return (uint32_t(p.seg) << 4) + p.off; }

class Fuzzer {
public:
    Fuzzer(uint32_t seed, bool gfxdrv) : rng_(seed) {
        if (gfxdrv) {
            int rc = pc_.run_program("GFXDRV");
            EXPECT_EQ(rc, 3);  // stays resident
            // The driver has taken over INT 10h by now, so that vector's segment is where it
            // resides. Without the driver the field stays 0 and every driver check is skipped.
            drv_seg_ = pc_.m->vector(0x10).seg;
        }
        // Gives the DOS calls an existing file to open, read, rename or delete.
        pc_.c.write("DATA.BIN", std::string(3000, 'x'));
        refill_keys();
    }
    pc::Machine& m() { return *pc_.m; }
    testpc::PC& pc() { return pc_; }

    // A number from 0 to n - 1. n must not be 0, as n - 1 would wrap and give the full 32-bit
    // range.
    uint32_t u(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    uint16_t w() { return uint16_t(u(0x10000)); }
    // True once in "in" draws: coin() is one in two, !coin(4) three in four.
    bool coin(int in = 2) { return u(uint32_t(in)) == 0; }

    // Whether n bytes at p (as the byte accessors wrap) reach the driver's memory.
    bool in_driver(FarPtr p, uint32_t n) const {
        if (!drv_seg_) return false;
        uint32_t lo = uint32_t(drv_seg_) << 4, hi = lo + uint32_t(GFXDRV_PARAGRAPHS) * 16;
        uint32_t a = lin_of(p) & 0xFFFFF;
        return a < hi && a + n > lo;
    }
    // A program may write the BIOS data area as it likes: the cursor's
    // column and row there (page 0) take any value.
    void scribble_cursor() {
        m().wb(0x450, uint8_t(coin() ? u(256) : u(80)));
        m().wb(0x451, uint8_t(coin() ? 25 + u(231) : u(25)));
    }
    // A coordinate: mostly on or near the screen, sometimes anything.
    int16_t coord() {
        switch (u(6)) {
        case 0: return int16_t(w());
        case 1: return int16_t(coin() ? 32767 - u(4) : -32768 + int(u(4)));
        case 2: return int16_t(int(u(2000)) - 1000);
        default: return int16_t(u(700));
        }
    }
    // Somewhere a caller could point: its own area, the last bytes before
    // 1 MiB and beyond, the ROM, the page, the low vectors.
    FarPtr pointer() {
        switch (u(8)) {
        case 0: return FarPtr(0xFFFF, uint16_t(0xFF00 + u(0x100)));
        case 1: return FarPtr(0xFFFF, uint16_t(u(0x20)));
        case 2: return FarPtr(0xF000, uint16_t(0xFF00 + u(0x100)));
        case 3: return FarPtr(0xF000, w());
        case 4: return FarPtr(0xB800, w() & 0x7FFF);
        case 5: return FarPtr(uint16_t(0x9FF0 + u(0x20)), w());
        default: return FarPtr(0x7000, uint16_t(u(0xFFF0)));
        }
    }
    void fill(FarPtr p, size_t n) {
        for (size_t i = 0; i < n; i++) m().wb(lin_of(p) + uint32_t(i), uint8_t(u(256)));
    }
    void put_words(FarPtr p, std::initializer_list<int> ws) {
        uint32_t a = lin_of(p);
        for (int v : ws) m().ww(a, uint16_t(v)), a += 2;
    }
    void put_string(FarPtr p, size_t n, bool nul) {
        for (size_t i = 0; i < n; i++) m().wb(lin_of(p) + uint32_t(i), uint8_t(coin(3) ? 0xA1 + u(94) : 0x20 + u(0x5F)));
        if (nul) m().wb(lin_of(p) + uint32_t(n), 0);
    }

    // ---- the graphics service ----
    Call graphics() {
        static const uint16_t codes[] = {0x000, 0x001, 0x002, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105,
                                         0x200, 0x201, 0x300, 0x301, 0x302, 0x303, 0x304, 0x305, 0x306,
                                         0x307, 0x308, 0x30A, 0x30B, 0x400, 0x401, 0x402, 0x403, 0x404};
        Call c;
        c.r.ax = 0xDC00;
        // One call in eight takes any word, which is nearly always a code outside the table.
        c.r.cx = coin(8) ? w() : codes[u(std::size(codes))];
        c.r.bx = coin(3) ? w() : uint16_t(coord());
        c.r.dx = coin(3) ? w() : uint16_t(coin() ? u(20) : coord());
        FarPtr blk = pointer();
        c.r.es = blk.seg;
        c.r.bx = coin(4) ? c.r.bx : blk.off;
        // BX may have been left random above, so the block is taken again from ES:BX: the
        // parameters must be written where the service will read them.
        blk = FarPtr(c.r.es, c.r.bx);
        // The writes below are the harness's own and would wreck the driver before the call was
        // even made, so such a block is moved to 7000:0000.
        if (in_driver(blk, 0x1000)) blk = FarPtr(0x7000, 0), c.r.es = blk.seg, c.r.bx = blk.off;
        // Parameter words: coordinates mostly.
        if (!coin(5)) {
            uint32_t a = lin_of(blk);
            for (int i = 0; i < 12; i++) m().ww(a + uint32_t(2 * i), uint16_t(coord()));
        }
        std::ostringstream what;
        what << "graphics CX=" << std::hex << c.r.cx;
        switch (c.r.cx) {
        case 0x100: {  // window record
            // The record's 13 words fill offsets 0 to 25; the service may write the ten bytes
            // after them, and the string starts at 36.
            c.may_write.push_back({lin_of(blk) + 26, 10});
            // One record in four keeps the words it already has, so its save pointer is whatever
            // they form.
            if (coin(4)) break;
            uint32_t a = lin_of(blk);
            FarPtr save = coin(3) ? FarPtr() : pointer();
            int l = coord(), t = coord();
            if (coin()) l = int(u(600)), t = int(u(380));
            // Three in four get an edge 0 to 199 beyond the opposite one; the others may come out
            // reversed or far off the screen.
            int rr = !coin(4) ? l + int(u(200)) : coord(), b = !coin(4) ? t + int(u(200)) : coord();
            put_words(blk, {int(u(4)), l, t, rr, b, save.off, save.seg, int(u(16)), int(u(14)), int(u(16)),
                            coin(4) ? int(w()) : int(u(5)), int(u(16)), int(u(14))});
            if (coin()) put_string(FarPtr(blk.seg, uint16_t(blk.off + 36)), u(60), !coin(4));
            (void)a;
            break;
        }
        case 0x101:
        case 0x102:
        case 0x103:
            if (!coin(4)) c.r.dx = uint16_t(1 + u(4));
            break;
        case 0x200: c.may_write.push_back({lin_of(blk), 24}); break;
        case 0x201:
            if (coin()) put_words(blk, {int(u(16)), int(u(16)), int(u(5)), coin() ? int(u(16)) : int(w()), int(u(6)),
                                        int(w()), int(u(16)), int(u(14))});
            break;
        case 0x302:
            // The first word is the number of points. It may be far larger than the points
            // written, so the service goes on into whatever memory follows.
            if (coin()) m().ww(lin_of(blk), uint16_t(coin() ? u(20) : w()));
            c.r.dh() = uint8_t(u(4));
            break;
        // One more than the kinds 0 to 3, so an unknown kind comes up too.
        case 0x303: c.r.dl() = uint8_t(u(5)); break;
        case 0x305: {
            FarPtr buf = pointer();
            // The buffer pointer follows the four corner words, at offsets 8 and 10.
            m().ww(lin_of(blk) + 8, buf.off);
            m().ww(lin_of(blk) + 10, buf.seg);
            // The image's size depends on random corners, so a whole 64K from the buffer is
            // allowed.
            c.may_write.push_back({lin_of(buf), 0x10000});
            break;
        }
        case 0x306: {
            FarPtr buf = pointer();
            m().ww(lin_of(blk) + 4, buf.off);
            m().ww(lin_of(blk) + 6, buf.seg);
            if (!coin(4)) {
                // The header claims a width and height that the data need not match: 100 x 100
                // dots take 1300 bytes at 13 a row, but at most 399 are filled in below.
                int iw = coin() ? int(u(100)) : int(w()), ih = coin() ? int(u(100)) : int(w());
                put_words(buf, {iw, ih, coin(4) ? int(w()) : 1});
                fill(FarPtr(buf.seg, uint16_t(buf.off + 6)), u(400));
            }
            c.r.dx = uint16_t(coin(4) ? w() : u(6));
            break;
        }
        case 0x402:
            if (coin()) {
                // A string running to the end of memory without its NUL.
                FarPtr s = coin() ? FarPtr(0xFFFF, uint16_t(0xFFFF - u(64))) : blk;
                // The registers were set from the parameter block, so they must be moved to the
                // string.
                c.r.es = s.seg, c.r.bx = s.off;
                put_string(s, u(80), coin());
            }
            break;
        case 0x403:
            put_words(blk, {int(w()), coin() ? int(u(70)) : coord(), coin() ? int(u(70)) : coord(),
                            coin() ? int(u(70)) : coord(), coord()});
            break;
        case 0x404: {
            FarPtr dst = pointer();
            // Half the codes have both bytes from A1 to FE, for example A1FE; the rest are any
            // word.
            uint16_t code = coin() ? uint16_t(((0xA1 + u(94)) << 8) | (0xA1 + u(94))) : w();
            put_words(blk, {code, dst.off, dst.seg});
            c.may_write.push_back({lin_of(dst), 32});
            break;
        }
        }
        // Read back from memory rather than taken from the values above, because a record may have
        // been left as it was or overwritten by its own string.
        if (c.r.cx == 0x100) {
            // The save block the record names, whatever the record holds.
            FarPtr save = m().rfar((lin_of(blk) + 10) & 0xFFFFF);
            uint32_t drv = uint32_t(drv_seg_) << 4, at = lin_of(save) & 0xFFFFF;
            // True if any part of the 64K allowed from the save address would overlap the driver.
            if (drv_seg_ && at + 0x10000 > drv && at < drv + uint32_t(GFXDRV_PARAGRAPHS) * 16) {
                // Not into the driver's own memory: that is no hostile value but a wrecked driver.
                save = FarPtr();
                // The record itself must be changed too, or the service would still follow the old
                // pointer.
                m().wfar((lin_of(blk) + 10) & 0xFFFFF, save);
            }
            if (!save.null()) c.may_write.push_back({lin_of(save), 0x10000});
        }
        c.what = what.str();
        return c;
    }

    // ---- the text driver and the BIOS video functions ----
    Call video() {
        Call c;
        // AH from 0 to 13h, the standard video functions, with any AL.
        c.r.ax = uint16_t((u(0x14) << 8) | u(256));
        if (coin(6)) c.r.ax = w();
        c.r.bx = w();
        c.r.cx = coin() ? uint16_t(u(100)) : w();
        c.r.dx = coin() ? uint16_t((u(30) << 8) | u(90)) : w();
        FarPtr s = pointer();
        c.r.es = s.seg;
        c.r.bp = s.off;
        if (c.r.ah() == 0x13 && coin()) put_string(s, u(200), false);
        // The length may exceed the 199 bytes at most written above, so the service also reads
        // what lies beyond the string.
        if (c.r.ah() == 0x13) c.r.cx = uint16_t(coin() ? u(300) : w());
        std::ostringstream what;
        what << "video AX=" << std::hex << c.r.ax;
        c.what = what.str();
        return c;
    }
    Call dc01_dc02() {
        Call c;
        c.r.ax = coin() ? 0xDC01 : 0xDC02;
        c.r.bx = coin() ? uint16_t((u(9) << 8) | u(256)) : w();
        c.r.cx = coin() ? uint16_t(u(4)) : w();
        c.r.dx = coin() ? uint16_t((u(4) << 8) | u(90)) : w();
        FarPtr s = pointer();
        c.r.es = s.seg;
        c.r.bp = s.off;
        // This function writes 32 bytes at ES:BX, so BX is pointed at the chosen place to make the
        // allowed span match.
        if (c.r.ax == 0xDC02 && c.r.cl() == 2) {
            c.r.bx = s.off;
            c.may_write.push_back({lin_of(s), 32});
        }
        if (c.r.ax == 0xDC01 && c.r.bh() == 0 && coin()) put_string(s, u(100), false);
        std::ostringstream what;
        what << "driver AX=" << std::hex << c.r.ax << " BX=" << c.r.bx << " CX=" << c.r.cx;
        c.what = what.str();
        return c;
    }
    Call hanzi() {
        Call c;
        // Nothing is added to may_write: the font service may write only its own buffer, which
        // check_writes allows for every call.
        c.n = 0x5F;
        c.r.ax = coin() ? 0 : w();
        c.r.dx = w();
        c.what = "hanzi DX";
        return c;
    }
    Call bios() {
        Call c;
        c.n = coin() ? 0x16 : 0x15;
        c.r.ax = coin() ? uint16_t(u(0x13) << 8) : w();
        // INT 15h function 86h waits CX:DX microseconds. CX up to 2 stays below 0.2 s, while a
        // random CX can ask for more than an hour; raise measures real time, so even that must
        // return quickly.
        if (c.n == 0x15 && coin()) c.r.ah() = 0x86;
        c.r.cx = coin() ? uint16_t(u(3)) : w();
        c.r.dx = w();
        std::ostringstream what;
        what << "bios INT " << std::hex << int(c.n) << " AX=" << c.r.ax;
        c.what = what.str();
        return c;
    }

    // ---- DOS ----
    FarPtr name(std::string& shown) {
        // Names that climb out of the folder, look like a host path, use a missing drive or a
        // device, or break the 8.3 form.
        static const char* names[] = {"C:DATA.BIN", "NEW.TXT", "C:\\NEW2.TXT", "POEM.TXT", "C:\\..\\ESC.TXT",
                                      "..\\ESC.TXT", "/tmp/ESC.TXT", "C:\\SUB\\X.TXT", "Z:X.TXT", "C:", "",
                                      "AUX", "A.B.C", "C:*.*", "TOOLONGNAME.TEXT", "\\\\X"};
        static const char* good[] = {"C:DATA.BIN", "NEW.TXT", "POEM.TXT", "C:\\NEW2.TXT", "*.*", "C:*.TXT"};
        FarPtr p = pointer();
        if (coin(4)) {
            // One in three has no NUL, so the name runs on into the bytes already there.
            put_string(p, u(40), !coin(3));
            shown = "(random)";
        } else if (coin()) {
            shown = good[u(std::size(good))];
            m().write(p, shown.c_str(), shown.size() + 1);
        } else {
            shown = names[u(std::size(names))];
            m().write(p, shown.c_str(), shown.size() + 1);
        }
        return p;
    }
    Call dos() {
        static const uint8_t fns[] = {0x02, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0E, 0x19, 0x1A, 0x2F, 0x25, 0x35,
                                      0x2C, 0x30, 0x48, 0x49, 0x4A, 0x3C, 0x3D, 0x41, 0x43, 0x56, 0x3E, 0x3F,
                                      0x40, 0x42, 0x4E, 0x4F};
        Call c;
        c.n = 0x21;
        uint8_t fn = coin(10) ? uint8_t(u(256)) : fns[u(std::size(fns))];
        // Replaced by the version query, so that the call returns to the harness.
        if (fn == 0x31 || fn == 0x4C || fn == 0x00) fn = 0x30;  // ending the program is not a hostile value
        c.r.ax = uint16_t((fn << 8) | u(256));
        c.r.bx = coin() ? uint16_t(u(45)) : w();
        c.r.cx = coin() ? uint16_t(u(600)) : w();
        c.r.dx = w();
        std::string shown;
        std::ostringstream what;
        what << "dos AH=" << std::hex << int(fn);
        switch (fn) {
        case 0x09: {
            FarPtr p = pointer();
            c.r.ds = p.seg, c.r.dx = p.off;
            put_string(p, u(100), false);
            // Function 09 ends at a dollar sign, not a NUL. In the other half the text may run on
            // far past what was written.
            if (coin()) m().wb(lin_of(p) + u(100), '$');
            break;
        }
        case 0x1A: {
            FarPtr p = pointer();
            c.r.ds = p.seg, c.r.dx = p.off;
            // Remembered when the call is made, not when it is raised, so that later searches know
            // where their result will go.
            dta_ = p;
            break;
        }
        case 0x25:
            // Only vectors nobody calls: a vector to nowhere is an IRET.
            c.r.al() = uint8_t(0x60 + u(0x60));
            c.r.ds = w();
            // A vector takes four bytes at its number times 4, so vector 60h is at 180h.
            // check_writes puts the table back afterwards.
            c.may_write.push_back({uint32_t(c.r.al()) * 4, 4});
            break;
        case 0x48: c.r.bx = coin() ? uint16_t(u(0x100)) : w(); break;
        case 0x49:
        case 0x4A:
            // Any segment but the driver's and the program's own blocks.
            c.r.es = coin() ? uint16_t(0x2000 + u(0x1000)) : w();
            // Starts 20h paragraphs early, to spare what lies just ahead of the driver's segment
            // as well. The subtraction is done in int, so a drv_seg_ of 0 does not wrap.
            if (c.r.es >= drv_seg_ - 0x20 && c.r.es <= drv_seg_ + GFXDRV_PARAGRAPHS) c.r.es = 0x9000;
            if (c.r.es >= prog_seg_ - 0x20 && c.r.es <= prog_seg_ + 0x2000) c.r.es = 0x9000;
            break;
        case 0x3C:
        case 0x3D:
        case 0x41:
        case 0x43:
        case 0x4E:
        case 0x56: {
            FarPtr p = name(shown);
            c.r.ds = p.seg, c.r.dx = p.off;
            if (fn == 0x3D) c.r.al() = uint8_t(coin(4) ? u(256) : u(3));
            if (fn == 0x4E) c.r.cx = uint16_t(coin() ? 0x10 : w());
            if (fn == 0x56) {
                std::string to;
                // A second name at its own pointer; it may overlap the first and overwrite it.
                FarPtr q = name(to);
                c.r.es = q.seg, c.r.di = q.off;
                shown += " -> " + to;
            }
            what << " " << shown;
            break;
        }
        case 0x3F:
        case 0x40: {
            // Mostly a handle that an earlier call returned, which may be closed by now. 5 is the
            // first number after DOS's five standard handles.
            if (!coin(4)) c.r.bx = handles_.empty() ? 5 : handles_[u(uint32_t(handles_.size()))];
            FarPtr p = pointer();
            c.r.ds = p.seg, c.r.dx = p.off;
            if (fn == 0x3F) c.may_write.push_back({lin_of(p), c.r.cx});
            break;
        }
        case 0x3E:
            if (coin()) c.r.bx = handles_.empty() ? 5 : handles_[u(uint32_t(handles_.size()))];
            break;
        case 0x42:
            if (!coin(4)) c.r.bx = handles_.empty() ? 5 : handles_[u(uint32_t(handles_.size()))];
            // Origins 0 to 2 exist; 3 does not.
            c.r.al() = uint8_t(u(4));
            // CX is the high half of the offset, so 0 and FFFF give moves of under 64K forward or
            // back; FFFF:FFFF is -1.
            if (coin()) c.r.cx = coin() ? 0 : 0xFFFF;
            break;
        }
        // Find first and find next leave a 43-byte record in the current DTA.
        if (fn == 0x4E || fn == 0x4F) c.may_write.push_back({lin_of(dta_), 43});
        c.what = what.str();
        return c;
    }

    // The processor time this thread has used, in milliseconds: the work a
    // call does, whatever else the machine it runs on is busy with (a wall
    // clock would count the time other processes took too).
    static int64_t cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }

    // Raises the call and checks what it left behind, and that its work
    // ends (a call may wait long in machine time, as INT 15h AH=86h does).
    void raise(Call& c, uint32_t allowed_ms = 3000) {
        std::vector<uint8_t> before(m().raw(), m().raw() + SPACE);
        Regs r = c.r;
        int64_t t0 = cpu_ms();
        try {
            m().interrupt(c.n, r);
        } catch (const pc::PowerOff&) {
            refill_keys();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": exception " << e.what();
        }
        int64_t ms = cpu_ms() - t0;
        EXPECT_LT(ms, int64_t(allowed_ms)) << c.what << " took " << ms << " ms of processor time";
        if (c.n == 0x21 && (c.r.ah() == 0x3C || c.r.ah() == 0x3D) && !r.cf()) handles_.push_back(r.ax);
        if (c.n == 0x21 && c.r.ah() == 0x48 && !r.cf()) c.may_write.push_back({uint32_t(r.ax) << 4, uint32_t(c.r.bx) * 16u + 16});
        check_writes(c, before);
        keys_used_ += (c.n == 0x16 || c.n == 0x21);
        if (keys_used_ > 20) refill_keys(), keys_used_ = 0;
    }

    void check_writes(const Call& c, const std::vector<uint8_t>& before) {
        std::vector<Span> ok = c.may_write;
        ok.push_back({0xB8000, 0x8000});                          // the page
        ok.push_back({0xB0000, 80 * 25 * 2});                     // the ROM's text page
        ok.push_back({0x400, 0x100});                             // BIOS data area
        ok.push_back({uint32_t(pc::services::HANZI_SEG) << 4, pc::services::HANZI_BUFFER_BYTES});
        ok.push_back({uint32_t(pc::Dos::DOS_SEG) << 4, 0x100});    // DOS's data and default DTA
        if (drv_seg_) ok.push_back({uint32_t(drv_seg_) << 4, uint32_t(GFXDRV_PARAGRAPHS) * 16});
        const uint8_t* now = m().raw();
        // Tries the address as it is, 1 MiB higher and 1 MiB lower, because a span and a write may
        // be on different sides of the wrap. A span of 16 bytes at FFFF8 thus allows a write at
        // address 3, which matches as 100003.
        auto allowed = [&](uint32_t a) {
            for (auto& s : ok) {
                uint64_t lo = s.lin, hi = uint64_t(s.lin) + s.len;
                if ((a >= lo && a < hi) || (a + 0x100000ull >= lo && a + 0x100000ull < hi) ||
                    (a >= 0x100000 && a - 0x100000 >= lo && a - 0x100000 < hi))
                    return true;
            }
            return false;
        };
        int shown = 0;
        for (uint32_t a = 0; a < SPACE; a++) {
            // Skips equal 4K blocks at once; the loop's own a++ adds the last byte of the step.
            // SPACE must be a multiple of 4096, or the comparison would run past the copy.
            if ((a & 4095) == 0 && std::memcmp(now + a, before.data() + a, 4096) == 0) {
                a += 4095;
                continue;
            }
            if (now[a] == before[a] || allowed(a)) continue;
            // Four messages at most, so one runaway write does not flood the output.
            if (shown++ < 4)
                ADD_FAILURE() << c.what << " BX=" << std::hex << c.r.bx << " CX=" << c.r.cx << " DX=" << c.r.dx
                              << " ES=" << c.r.es << " DS=" << c.r.ds << ": wrote " << a << " (" << int(before[a])
                              << " -> " << int(now[a]) << ")";
        }
        if (drv_seg_) check_driver_state(c, before);
        // Put back what the call may write outside the page, so that a later
        // call does not run over a vector table or a record a buffer hit.
        std::memcpy(m().raw(), before.data(), 0x400);
    }

    // The driver's tables stay as loaded and its positions on the screen: a
    // write past one of its arrays would change one of them.
    void check_driver_state(const Call& c, const std::vector<uint8_t>& before) {
        // The driver's data structure is laid over memory from offset 100h of its segment.
        uint32_t base = (uint32_t(drv_seg_) << 4) + 0x100;
        uint64_t end = base + sizeof(GfxdrvData);
        // Looks at each span both as given and reduced below 1 MiB, and also at spans that wrap:
        // 64K from FFFF0 ends at 10FFF0, so it reaches a driver that begins below FFF0.
        for (auto& s : c.may_write)
            for (uint64_t lo : {uint64_t(s.lin), uint64_t(s.lin) & 0xFFFFF})
                if ((lo < end && lo + s.len > base) || (lo < 0x100000 && lo + s.len > base + 0x100000)) {
                    // The caller named the driver's memory: put the driver back
                    // rather than go on with a wrecked one.
                    std::memcpy(m().raw() + base, before.data() + base, sizeof(GfxdrvData));
                    return;
                }
        // Both views lie over raw bytes, so GfxdrvData must match the driver's layout in memory
        // exactly.
        auto* now = reinterpret_cast<const GfxdrvData*>(m().raw() + base);
        auto* was = reinterpret_cast<const GfxdrvData*>(before.data() + base);
        auto same = [&](const void* a, const void* b, size_t n, const char* what) {
            EXPECT_EQ(std::memcmp(a, b, n), 0) << c.what << " DS:DX=" << std::hex << c.r.ds << ":" << c.r.dx
                                               << " CX=" << c.r.cx << " BX=" << c.r.bx << ": driver's " << what
                                               << " changed";
        };
        same(now->code, was->code, sizeof now->code, "entry area");
        same(&now->old_video_vector, &was->old_video_vector, sizeof now->old_video_vector, "old vector");
        same(&now->display_info, &was->display_info, sizeof now->display_info, "display information");
        same(now->crtc_params, was->crtc_params, sizeof now->crtc_params, "CRTC table");
        same(now->row_offset, was->row_offset, sizeof now->row_offset, "row table");
        same(now->font8x14, was->font8x14, sizeof now->font8x14, "font");
        same(now->status_row_offset, was->status_row_offset, sizeof now->status_row_offset, "status rows");
        // Row in the high byte, column in the low one: 184F, row 24 and column 79, is the last
        // position that passes.
        EXPECT_TRUE((now->cursor_pos >> 8) < 25 && (now->cursor_pos & 0xFF) < 80) << c.what;
        EXPECT_TRUE((now->status_cursor >> 8) < 3 && (now->status_cursor & 0xFF) < 80) << c.what;
        EXPECT_TRUE(now->status_pending_pos == 0xFFFF ||
                    ((now->status_pending_pos >> 8) < 3 && (now->status_pending_pos & 0xFF) < 80))
            << c.what;
        EXPECT_TRUE((now->lead_pos >> 8) < 25 && (now->lead_pos & 0xFF) < 80) << c.what;
        // One flag for each of the 80 x 25 cells. The loop stops at the first bad one, so a spoilt
        // array is reported once.
        for (int i = 0; i < 2000; i++)
            if (now->cell_flags[i] != CELL_SINGLE && now->cell_flags[i] != CELL_PENDING &&
                now->cell_flags[i] != CELL_LEAD && now->cell_flags[i] != CELL_TRAIL) {
                ADD_FAILURE() << c.what << ": cell flag " << int(now->cell_flags[i]) << " at " << i;
                break;
            }
    }

    // A mix of text, control keys and pauses, for calls that read or wait for the keyboard.
    void refill_keys() { pc_.keys("\"abc\" Enter F1 Esc Up wait:10 \"xyz\" Down Left wait:100000"); }

    // Public, so that a test calling from inside a program can set its segment; at FFFF the check
    // in dos() spares no ordinary block.
    uint16_t prog_seg_ = 0xFFFF;
    // Only ever grows, so closed handles stay in it and one number can appear twice.
    std::vector<uint16_t> handles_;
    FarPtr dta_{pc::Dos::DOS_SEG, 0x80};

private:
    testpc::PC pc_;
    std::mt19937 rng_;
    uint16_t drv_seg_ = 0;
    int keys_used_ = 0;
};

}  // namespace robust
