// A snapshot of the whole machine memory, taken inside a running program,
// and the check that nothing changed since but the page, the BIOS data area,
// DOS's data, the program's own block and the memory DOS could hand out when
// the snapshot was taken.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dosrt/dosrt.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

namespace fuzzsnap {

constexpr uint32_t SPACE = pc::Machine::MEM_SIZE + 0x10000;

struct Span {
    uint32_t lo, hi;
    bool has(uint32_t a) const { return a >= lo && a < hi; }
};

inline uint32_t lin(pc::FarPtr p) { return (uint32_t(p.seg) << 4) + p.off; }

class Snapshot {
public:
    // what names the target in the fault messages.
    Snapshot(pc::Machine& m, const char* what) : m_(m), what_(what) {
        // The memory DOS can hand out now: the largest block, as first fit gives it.
        pc::Regs r;
        r.bx = 0xFFFF;
        largest_ = dosrt::dos(0x48, r).bx;
        r = {};
        r.bx = largest_;
        pc::Regs got = dosrt::dos(0x48, r);
        if (got.cf()) fail("cannot take the free block");
        arena_ = {uint32_t(got.ax) << 4, (uint32_t(got.ax) + largest_) << 4};
        r = {};
        r.es = got.ax;
        dosrt::dos(0x49, r);
        psp_ = uint32_t(dosrt::psp()) << 4;
        ok_ = {{0xB0000, 0xC0000},
               {0x400, 0x500},
               {uint32_t(pc::Dos::DOS_SEG) << 4, (uint32_t(pc::Dos::DOS_SEG) << 4) + 0x100},
               {psp_, arena_.lo},  // the program's block: its globals and the runtime's own
               arena_};
        before_.assign(m.raw(), m.raw() + SPACE);
    }

    const Span& arena() const { return arena_; }

    // From now on only these spans may change (in place of the ones above).
    void allow_only(std::vector<Span> spans) { ok_ = std::move(spans); }

    [[noreturn]] void fail(const std::string& why) const {
        std::fprintf(stderr, "%s fault: %s\n", what_, why.c_str());
        std::abort();
    }

    // Fails on the first byte changed outside the allowed spans; note goes
    // into the message.
    void check(const std::string& note) const {
        const uint8_t* now = m_.raw();
        for (uint32_t a = 0; a < SPACE; a++) {
            if ((a & 4095) == 0 && std::memcmp(now + a, before_.data() + a, 4096) == 0) {
                a += 4095;
                continue;
            }
            if (now[a] == before_[a]) continue;
            bool allowed = false;
            for (const Span& s : ok_) allowed = allowed || s.has(a);
            if (!allowed) {
                char msg[200];
                std::snprintf(msg, sizeof msg, "wrote %05X (%02X -> %02X), %s; program at %05X, free %05X-%05X", a,
                              before_[a], now[a], note.c_str(), psp_, arena_.lo, arena_.hi);
                fail(msg);
            }
        }
    }

    // Fails when the largest free block is not what it was.
    void check_freed() const {
        pc::Regs r;
        r.bx = 0xFFFF;
        if (dosrt::dos(0x48, r).bx != largest_) fail("memory not given back");
    }

private:
    pc::Machine& m_;
    const char* what_;
    uint16_t largest_ = 0;
    Span arena_{};
    uint32_t psp_ = 0;
    std::vector<Span> ok_;
    std::vector<uint8_t> before_;
};

}  // namespace fuzzsnap
