// A recording handler in front of the graphics service: every AX = DC00h call
// a program makes is written down as one readable line (operation and
// arguments in the operation's own order) and then passed on unchanged.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cgraph/cgraph.h"
#include "tool/tool.h"
#include "dosrt/dosrt.h"
#include "tests/support/pc_fixture.h"

namespace tooltest {

class GsRecorder {
public:
    std::vector<std::string> calls;
    bool on = true;
    // Runs after each recorded call has been served, with its line.
    std::function<void(const std::string&)> after;

    // Hooks INT 10h from inside the running program.
    void install() {
        old_ = dosrt::hook_interrupt(0x10, 0x58, [this](pc::Regs& r) {
            const bool rec = r.ax == 0xDC00 && on;
            if (rec) calls.push_back(describe(r));
            dosrt::machine().call_far(old_, r);
            if (rec && after) after(calls.back());
        });
    }
    void uninstall() {
        pc::Regs r;
        r.al() = 0x10;
        r.ds = old_.seg;
        r.dx = old_.off;
        dosrt::dos(0x25, r);
    }
    // Calls whose line starts with prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    pc::FarPtr old_;

    static std::string words(pc::Regs& r, int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            int16_t v = int16_t(dosrt::peekw(r.es_bx() + uint32_t(2 * i)));
            s += " " + std::to_string(v);
        }
        return s;
    }
    static int16_t word(pc::Regs& r, int i) { return int16_t(dosrt::peekw(r.es_bx() + uint32_t(2 * i))); }

    static std::string describe(pc::Regs& r) {
        auto n = [](int v) { return std::to_string(v); };
        switch (r.cx) {
        case GS_SET_CURRENT_VALUE: {
            auto* v = dosrt::ptr<OPERATE_VALUE>(r.es_bx());
            return "Value c=" + n(v->Color) + " ls=" + n(v->LineStyle) + " lw=" + n(v->LineWidth) +
                   " fc=" + n(v->FillColor) + " fp=" + n(v->FillPatternIndex);
        }
        case GS_LINE: return "Line" + words(r, 4);
        case GS_RECTANGLE:
            return "Rect " + n(word(r, 2)) + " " + n(word(r, 1)) + " " + n(word(r, 4)) + " " + n(word(r, 3)) +
                   " " + n(r.dh());
        case GS_FLOOD_FILL: return "Fill" + words(r, 3);
        case GS_SET_XY: return "XY " + n(int16_t(r.bx)) + " " + n(int16_t(r.dx));
        case GS_DRAW_STRING: return "Text " + dosrt::machine().str(r.es_bx());
        case GS_GET_IMAGE: return "GetImage" + words(r, 4);
        case GS_PUT_IMAGE: return "PutImage" + words(r, 2) + " op=" + n(r.dx);
        case GS_IMAGE_SIZE: return "ImageSize" + words(r, 4);
        case GS_SET_VIEW_PORT: return "ViewPort" + words(r, 4);
        case GS_OPEN_WINDOW: {
            auto* w = dosrt::ptr<WINDOW_TYPE>(r.es_bx());
            char buf[120];
            std::snprintf(buf, sizeof buf, "Open t=%u %u %u %u %u buf=%04X:%04X", w->WindowType, w->XLeft,
                          w->YTop, w->XRight, w->YBottom, w->BufferPtr.seg, w->BufferPtr.off);
            return buf;
        }
        case GS_CLOSE_WINDOW: return "Close " + n(r.dx);
        default: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "Fn%03X", r.cx);
            return buf;
        }
        }
    }
};

// A test's own record in the program's image, beside the toolkit's.
template <class G> struct Own {
    static inline G* p = nullptr;
};
template <class G> using ToolContext = dosrt::Context<tk, Own<G>::p>;

// A fresh machine running test code as a program whose image holds the
// toolkit's record and G, every graphics call recorded and the console
// output kept.
template <class G>
struct RecordedRun {
    testpc::PC pc;
    GsRecorder rec;
    std::string out;
    G* g = nullptr;
    RecordedRun() {
        pc.m->dos().set_console_mirror([this](uint8_t c) { out += char(c); });
    }
    int go(const std::function<void()>& body) {
        return pc.run<ToolContext<G>>([&] {
            g = Own<G>::p;
            rec.install();
            body();
            rec.uninstall();
            return 0;
        });
    }
};

}  // namespace tooltest
