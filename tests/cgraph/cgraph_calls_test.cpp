// The graphics service calls as the service receives them: a recording
// handler in front of the service keeps the registers of every AX = DC00h
// call and the bytes its ES:BX points to, and either passes the call on or
// answers it itself with chosen registers.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "cgraph/cgraph.h"
#include "tests/support/pc_fixture.h"

using pc::FarPtr;
using pc::Regs;

namespace {

// A free place in the upper memory area for the recorder's entry.
constexpr FarPtr RECORDER_AT(0xD000, 0x0100);

// One DC00h call as it was caught. The block has a fixed size of 128 bytes, enough for the largest
// record checked here, the 114 bytes of WINDOW_TYPE; for shorter parameters the tail is just
// whatever follows them in memory, so comparisons must cut it to the expected length.
struct Seen {
    Regs in;                          // registers as the call arrived
    Regs out;                         // registers as it went back
    std::array<uint8_t, 128> block;   // bytes at ES:BX as the call arrived
};

// Puts itself on interrupt 10h by taking over the vector. The placed handler captures this
// object's address, so a Recorder must stay where it is and outlive the last interrupt 10h call of
// its machine. Who sees a call first depends on the order of installation: a program that hooks
// the vector later stands in front of the recorder.
class Recorder {
public:
    // Without an answer the call goes on to the handler that was in place.
    using Answer = std::function<void(pc::Machine&, Regs&)>;
    // The old vector is read in the initializer list, before set_vector below replaces it. Read
    // afterwards, it would be the recorder's own entry, and passing a call on would never end.
    Recorder(pc::Machine& m, Answer answer = {}) : m_(m), answer_(std::move(answer)), old_(m.vector(0x10)) {
        m.place_handler(RECORDER_AT, [this](Regs& r) { handle(r); }, "call recorder");
        m.set_vector(0x10, RECORDER_AT);
    }
    // Calls in the order they finished. The tests clear this between operations or count on from
    // the earlier entries.
    std::vector<Seen> calls;

private:
    void handle(Regs& r) {
        // Other interrupt 10h requests go straight on and leave no entry, so the size of the list
        // counts graphics service calls alone.
        if (r.ax != 0xDC00) {
            m_.call_far(old_, r);
            return;
        }
        // The registers and the block are copied before the call is answered, because an answer
        // may change both: check_out_parameters, for example, overwrites the record at ES:BX and
        // then loads new registers.
        Seen s{};
        s.in = r;
        // ES:BX is read whatever the operation. Where it points to no parameter, as in PutPixel
        // with its x in BX, the bytes mean nothing and the row leaves them unchecked.
        m_.read(r.es_bx(), s.block.data(), s.block.size());
        if (answer_) answer_(m_, r);
        else m_.call_far(old_, r);
        s.out = r;
        calls.push_back(s);
    }
    pc::Machine& m_;
    Answer answer_;
    FarPtr old_;
};

// The test program's globals: the records and buffers it hands over.
struct G {
    // These must lie in the emulated program's memory, since the service gets their addresses as
    // segment and offset. start() places them there.
    OPERATE_VALUE v;
    WINDOW_TYPE win;
    // A count and then x, y pairs: four points need 1 + 2 * 4 = 9 words.
    uint16_t poly[9];
    uint16_t n;
    char text[8];
    char buf[64];
};

// Words as they lie in memory: low byte first.
std::vector<uint8_t> le(std::initializer_list<int> words) {
    // Each int is cut to its low 16 bits, so negative and unsigned arguments can stand side by
    // side: -1 gives FF FF, and 0x8000 gives 00 80, the same bytes as -32768.
    std::vector<uint8_t> b;
    for (int w : words) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t((w >> 8) & 0xFF));
    }
    return b;
}

// Turns a host pointer into the segment and offset by which the service knows the same byte.
FarPtr far(const void* p) { return dosrt::far_of(p); }

// One operation: how it is called, and what the service must see.
struct Row {
    const char* op;
    std::function<int(G&)> call;
    uint16_t cx;
    // An empty optional means the register is not compared for this operation; an expected zero
    // has to be written out, as Rectangle outline does with DX.
    std::optional<uint16_t> bx = {};
    std::optional<uint16_t> dx = {};
    // ES:BX points to a parameter block on the caller's stack holding these bytes...
    std::function<std::vector<uint8_t>(G&)> stack_block = {};
    // ...or to the caller's own object.
    std::function<const void*(G&)> object = {};
};

// The expectations take G as an argument because the addresses of its buffers are known only once
// start() has run inside the program. Several operations share one CX and differ in DX: under 303h
// the low byte of DX tells full circles and ellipses (0), Arc (1), PieSlice (2) and Sector (3)
// apart, while the high byte carries the fill flag.
std::vector<Row> rows() {
    using B = std::vector<uint8_t>;
    // Some parameters do not go over as they were given. Rectangle's block starts with the word 2
    // and puts y before x, so (10, 20, 30, 40) becomes 2, 20, 10, 40, 30. Circle repeats its
    // radius and adds the angles 0 and 360. SetFontValue sets DX to 1 when its first argument is
    // negative as a 16-bit number: 8001h and -1 give 1, 1 and 7FFFh give 0.
    return {
        {.op = "EnterGraph", .call = [](G&) { return EnterGraph(); }, .cx = 0x000},
        {.op = "GetGraphMode", .call = [](G& g) { return GetGraphMode(&g.n); }, .cx = 0x001},
        {.op = "LeaveGraph", .call = [](G&) { return LeaveGraph(); }, .cx = 0x002},
        {.op = "OpenWindow", .call = [](G& g) { return OpenWindow(&g.win, &g.n); }, .cx = 0x100,
         .object = [](G& g) -> const void* { return &g.win; }},
        {.op = "CloseWindow", .call = [](G&) { return CloseWindow(0x0203); }, .cx = 0x101, .dx = 0x0203},
        {.op = "SelectWindow", .call = [](G&) { return SelectWindow(-2); }, .cx = 0x102, .dx = 0xFFFE},
        {.op = "ClearWindow", .call = [](G&) { return ClearWindow(0x0405); }, .cx = 0x103, .dx = 0x0405},
        {.op = "RedrawWindow", .call = [](G&) { return RedrawWindow(); }, .cx = 0x104},
        {.op = "SetViewPort", .call = [](G&) { return SetViewPort(-1, 2, 640, 480); }, .cx = 0x105,
         .stack_block = [](G&) { return le({-1, 2, 640, 480}); }},
        {.op = "GetGraphCurrentValue", .call = [](G& g) { return GetGraphCurrentValue(&g.v); }, .cx = 0x200,
         .object = [](G& g) -> const void* { return &g.v; }},
        {.op = "SetGraphCurrentValue", .call = [](G& g) { return SetGraphCurrentValue(&g.v); }, .cx = 0x201,
         .object = [](G& g) -> const void* { return &g.v; }},
        {.op = "PutPixel", .call = [](G&) { return PutPixel(639, -1); }, .cx = 0x300, .bx = 0x027F, .dx = 0xFFFF},
        {.op = "GetPixel", .call = [](G&) { return GetPixel(0x0123, 0x0145); }, .cx = 0x308, .bx = 0x0123,
         .dx = 0x0145},
        {.op = "Line", .call = [](G&) { return Line(-3, 700, 0x1234, -32768); }, .cx = 0x301,
         .stack_block = [](G&) { return le({-3, 700, 0x1234, 0x8000}); }},
        {.op = "Poly mode 1", .call = [](G& g) { return Poly(1, g.poly); }, .cx = 0x302, .dx = 0x0101,
         .object = [](G& g) -> const void* { return g.poly; }},
        {.op = "Poly mode 2", .call = [](G& g) { return Poly(2, g.poly); }, .cx = 0x302, .dx = 0x0201,
         .object = [](G& g) -> const void* { return g.poly; }},
        {.op = "Rectangle outline", .call = [](G&) { return Rectangle(10, 20, 30, 40, 0); }, .cx = 0x30A,
         .dx = 0x0000, .stack_block = [](G&) { return le({2, 20, 10, 40, 30}); }},
        {.op = "Rectangle filled", .call = [](G&) { return Rectangle(-5, 0x101, 639, 479, 1); }, .cx = 0x30A,
         .dx = 0x0100, .stack_block = [](G&) { return le({2, 0x101, -5, 479, 639}); }},
        {.op = "Circle filled", .call = [](G&) { return Circle(100, 200, 37, 1); }, .cx = 0x303, .dx = 0x0100,
         .stack_block = [](G&) { return le({100, 200, 37, 37, 0, 360}); }},
        {.op = "Circle outline", .call = [](G&) { return Circle(-100, 0x1FF, 300, 0); }, .cx = 0x303,
         .dx = 0x0000, .stack_block = [](G&) { return le({-100, 0x1FF, 300, 300, 0, 360}); }},
        {.op = "Ellipse filled", .call = [](G&) { return Ellipse(-10, 20, 30, 40, 1); }, .cx = 0x303,
         .dx = 0x0100, .stack_block = [](G&) { return le({-10, 20, 30, 40, 0, 360}); }},
        {.op = "Ellipse outline", .call = [](G&) { return Ellipse(320, 200, 0x123, 5, 0); }, .cx = 0x303,
         .dx = 0x0000, .stack_block = [](G&) { return le({320, 200, 0x123, 5, 0, 360}); }},
        {.op = "Arc", .call = [](G&) { return Arc(50, 60, 5, 6, 90, 270); }, .cx = 0x303, .dx = 0x0001,
         .stack_block = [](G&) { return le({50, 60, 5, 6, 90, 270}); }},
        {.op = "PieSlice", .call = [](G&) { return PieSlice(70, 80, 9, 45, 315); }, .cx = 0x303, .dx = 0x0002,
         .stack_block = [](G&) { return le({70, 80, 9, 9, 45, 315}); }},
        {.op = "Sector", .call = [](G&) { return Sector(1, 2, 3, 4, -90, 400); }, .cx = 0x303, .dx = 0x0003,
         .stack_block = [](G&) { return le({1, 2, 3, 4, -90, 400}); }},
        {.op = "FloodFill", .call = [](G&) { return FloodFill(300, 200, 15); }, .cx = 0x304,
         .stack_block = [](G&) { return le({300, 200, 15}); }},
        {.op = "GetImage", .call = [](G& g) { return GetImage(150, 20, 500, 30, g.buf); }, .cx = 0x305,
         .stack_block = [](G& g) { return le({150, 20, 500, 30, far(g.buf).off, far(g.buf).seg}); }},
        {.op = "PutImage exclusive-or", .call = [](G& g) { return PutImage(-4, 399, g.buf + 3, 1); }, .cx = 0x306,
         .dx = 0x0001, .stack_block = [](G& g) { return le({-4, 399, far(g.buf + 3).off, far(g.buf + 3).seg}); }},
        {.op = "PutImage copy", .call = [](G& g) { return PutImage(0x150, 0x160, g.buf, 0); }, .cx = 0x306,
         .dx = 0x0000, .stack_block = [](G& g) { return le({0x150, 0x160, far(g.buf).off, far(g.buf).seg}); }},
        {.op = "ImageSize", .call = [](G& g) { return ImageSize(0, 0, 350, 10, &g.n); }, .cx = 0x307,
         .stack_block = [](G&) { return le({0, 0, 350, 10}); }},
        {.op = "DrawSymbol", .call = [](G&) { return DrawSymbol(0xB0A1); }, .cx = 0x30B, .bx = 0xB0A1},
        {.op = "SetXY", .call = [](G&) { return SetXY(250, 184); }, .cx = 0x400, .bx = 250, .dx = 184},
        {.op = "GetXY", .call = [](G&) { int x, y; return GetXY(&x, &y); }, .cx = 0x401},
        {.op = "DrawString of the program's own text", .call = [](G& g) { return DrawString(g.text); },
         .cx = 0x402, .object = [](G& g) -> const void* { return g.text; }},
        {.op = "DrawString of a constant", .call = [](G&) { return DrawString("A\xB0\xA1z"); }, .cx = 0x402,
         .stack_block = [](G&) { return B{'A', 0xB0, 0xA1, 'z', 0}; }},
        {.op = "SetFontValue 8001h", .call = [](G&) { return SetFontValue(0x8001, 16, 24, 2, 3); }, .cx = 0x403,
         .dx = 1, .stack_block = [](G&) { return le({0x8001, 16, 24, 2, 3}); }},
        {.op = "SetFontValue -1", .call = [](G&) { return SetFontValue(-1, 0x1234, 0, 0x0506, -7); }, .cx = 0x403,
         .dx = 1, .stack_block = [](G&) { return le({-1, 0x1234, 0, 0x0506, -7}); }},
        {.op = "SetFontValue 1", .call = [](G&) { return SetFontValue(1, 16, 16, 0, 0); }, .cx = 0x403, .dx = 0,
         .stack_block = [](G&) { return le({1, 16, 16, 0, 0}); }},
        {.op = "SetFontValue 7FFFh", .call = [](G&) { return SetFontValue(0x7FFF, 8, 8, 1, 1); }, .cx = 0x403,
         .dx = 0, .stack_block = [](G&) { return le({0x7FFF, 8, 8, 1, 1}); }},
        {.op = "GetFontDot", .call = [](G& g) { return GetFontDot(0xB0A1, g.buf + 1); }, .cx = 0x404,
         .stack_block = [](G& g) { return le({0xB0A1, far(g.buf + 1).off, far(g.buf + 1).seg}); }},
    };
}

// Has to be called inside pc.run, where the program whose globals these are is running. The
// polygon is a square of four points, and the text is copied with its closing zero, five bytes in
// total.
G& start() {
    G& g = *dosrt::start_globals<G>();
    const uint16_t star[9] = {4, 10, 10, 20, 10, 20, 20, 10, 20};
    std::memcpy(g.poly, star, sizeof star);
    std::memcpy(g.text, "Hi\xD2\xF4", 5);
    return g;
}

// Counts DOS calls while armed: the drawing calls must work inside a failing
// DOS request (the critical-error handler draws), so they make none.
struct DosSpy {
    // Away from RECORDER_AT, as both handlers are in place at the same time.
    static constexpr FarPtr AT{0xD000, 0x0200};
    pc::Machine& m;
    FarPtr old;
    // Set just around the operation under test, so that DOS calls made by the set-up or by the
    // test's own code are not counted.
    bool armed = false;
    int calls = 0;
    // Requests are passed on whether counted or not, so DOS goes on working for the program. The
    // handler captures this object, which therefore has to live as long as the program runs.
    explicit DosSpy(pc::Machine& mm) : m(mm), old(mm.vector(0x21)) {
        m.place_handler(AT, [this](Regs& r) {
            if (armed) calls++;
            m.call_far(old, r);
        }, "dos spy");
        m.set_vector(0x21, AT);
    }
};

// Runs every row once; each call is answered with AX = 8001h.
void check_every_operation(testpc::PC& pc, Recorder& rec) {
    // Expects a recorder that answers with answer_8001. It may be called with the recorder
    // directly on the vector or with another handler in front of it; the expectations are the
    // same.
    pc::Machine& m = *pc.m;
    DosSpy dos(m);
    pc.run([&] {
        G& g = start();
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.op);
            rec.calls.clear();
            // Taken before the call for two checks: the operation must leave SP at this value, and
            // its parameter block must end at or below it.
            const uint16_t sp_before = m.sp;
            dos.calls = 0;
            dos.armed = true;
            const int result = row.call(g);
            dos.armed = false;
            EXPECT_EQ(dos.calls, 0) << "no DOS call";
            EXPECT_EQ(m.sp, sp_before) << "the stack is given back";
            EXPECT_EQ(rec.calls.size(), 1u) << "one service call";
            // The check above does not stop the test, so this keeps calls[0] from being read when
            // nothing was recorded. An ASSERT cannot be used here: it returns without a value, and
            // this lambda returns an int.
            if (rec.calls.size() != 1) continue;
            const Seen& s = rec.calls[0];
            EXPECT_EQ(s.in.ax, 0xDC00);
            EXPECT_EQ(s.in.cx, row.cx);
            if (row.bx) {
                EXPECT_EQ(s.in.bx, *row.bx);
            }
            if (row.dx) {
                EXPECT_EQ(s.in.dx, *row.dx);
            }
            if (row.stack_block) {
                const std::vector<uint8_t> want = row.stack_block(g);
                // In the calling operation's frame: on the program's stack,
                // below where its stack pointer stood before the call.
                EXPECT_EQ(s.in.es, m.ss);
                // SP as the call arrived is the lower bound: a block beneath it would lie in free
                // stack, where the next push or interrupt could overwrite it.
                EXPECT_GE(s.in.bx, s.in.sp);
                // The sum is made in 32 bits; in 16 bits a block running past the end of the
                // segment would wrap to a small offset and pass.
                EXPECT_LE(uint32_t(s.in.bx) + want.size(), uint32_t(sp_before));
                EXPECT_EQ(std::vector<uint8_t>(s.block.begin(), s.block.begin() + long(want.size())), want);
            }
            if (row.object) {
                // Compared as linear addresses, because different pairs can name the same byte:
                // 1234:0010 and 1235:0000 are both 12350h.
                EXPECT_EQ(s.in.es_bx().linear(), far(row.object(g)).linear());
            }
            // 8001h is 32769, and 32769 - 65536 = -32767. A result widened without its sign would
            // show up as 32769.
            EXPECT_EQ(result, -32767) << "the result is AX, signed";
        }
        // WriteImage makes no call and touches nothing.
        rec.calls.clear();
        // A known fill, so that a write by WriteImage to the buffer would show.
        std::memset(g.buf, 0x5A, sizeof g.buf);
        WriteImage(10, 10, 8, 8, g.buf);
        EXPECT_TRUE(rec.calls.empty());
        for (char c : g.buf) EXPECT_EQ(uint8_t(c), 0x5A);
        return 0;
    });
}

// Changes AX and nothing else. The high bit is set so that the sign of the result is put to the
// test in each operation.
void answer_8001(pc::Machine&, Regs& r) { r.ax = 0x8001; }

}  // namespace

TEST(CgraphCalls, EveryOperationLoadsItsRegistersAndParameterBlock) {
    testpc::PC pc;
    Recorder rec(*pc.m, answer_8001);
    check_every_operation(pc, rec);
}

// The recorder is installed before GFXDRV is run, so the driver's handler comes first and the
// recorder sees what the driver hands on.
TEST(CgraphCalls, GfxdrvPassesEveryCallOnUnchanged) {
    testpc::PC pc;
    Recorder rec(*pc.m, answer_8001);
    ASSERT_EQ(pc.run_program("GFXDRV"), 3);
    // Shows that the driver really took the vector. Otherwise calls would reach the recorder
    // directly and the checks below would pass without testing the driver.
    ASSERT_NE(pc.m->vector(0x10).linear(), RECORDER_AT.linear());
    check_every_operation(pc, rec);
}

TEST(CgraphRecords, TheServiceSeesEveryFieldAtItsOffset) {
    // The sizes add up without padding: eight words and eight pattern bytes make 24; eighteen
    // words, counting the far pointer as two, and a title of 78 bytes make 114.
    static_assert(sizeof(OPERATE_VALUE) == 24 && sizeof(WINDOW_TYPE) == 114 && sizeof(FONT) == 10);
    static_assert(offsetof(FONT, FontType) == 0 && offsetof(FONT, Width) == 2 && offsetof(FONT, Height) == 4 &&
                  offsetof(FONT, CharSpace) == 6 && offsetof(FONT, LineSpace) == 8);
    testpc::PC pc;
    Recorder rec(*pc.m, answer_8001);
    pc.run([&] {
        G& g = start();
        // The two bytes of each word differ and no two fields hold the same value, so a swapped
        // byte order, a shifted field or two exchanged fields changes the compared bytes.
        g.v.Color = 0x0102;
        g.v.BkColor = 0x0304;
        g.v.LineStyle = 0x0506;
        g.v.LineWidth = 0x0708;
        g.v.WriteMode = 0x090A;
        g.v.YAspectratio = 10000;
        g.v.FillColor = 0x0D0E;
        g.v.FillPatternIndex = 0x0F10;
        for (int i = 0; i < 8; i++) g.v.FillPattern[i] = uint8_t(0xA0 + i);
        SetGraphCurrentValue(&g.v);
        std::vector<uint8_t> want = le({0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 10000, 0x0D0E, 0x0F10});
        for (int i = 0; i < 8; i++) want.push_back(uint8_t(0xA0 + i));
        EXPECT_EQ(rec.calls.size(), 1u);
        if (rec.calls.size() != 1) return 1;
        EXPECT_EQ(std::vector<uint8_t>(rec.calls[0].block.begin(), rec.calls[0].block.begin() + 24), want);

        g.win.WindowType = 0x0102;
        g.win.XLeft = 0x0304;
        g.win.YTop = 0x0506;
        g.win.XRight = 0x0708;
        g.win.YBottom = 0x090A;
        // A far pointer lies in memory with its offset first, hence 0x5678 before 0x1234 in the
        // expected words.
        g.win.BufferPtr = FarPtr(0x1234, 0x5678);
        g.win.WindowColor = 0x0B0C;
        g.win.WindowPattern = 0x0D0E;
        g.win.BorderColor = 0x0F10;
        g.win.BorderWidth = 0x1112;
        g.win.HeaderColor = 0x1314;
        g.win.HeaderPattern = 0x1516;
        g.win.NumberOfWindow = 0x1718;
        g.win.ViewPortLeft = 0x191A;
        g.win.ViewPortTop = 0x1B1C;
        g.win.ViewPortRight = 0x1D1E;
        g.win.ViewPortBottom = 0x1F20;
        std::memcpy(g.win.Title, "Zoom\xD2\xF4", 6);
        // The last byte of the title, at 36 + 77 = 113 in the record, pins down its end.
        g.win.Title[77] = '!';
        OpenWindow(&g.win, &g.n);
        want = le({0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x5678, 0x1234, 0x0B0C, 0x0D0E, 0x0F10, 0x1112, 0x1314,
                   0x1516, 0x1718, 0x191A, 0x1B1C, 0x1D1E, 0x1F20});
        EXPECT_EQ(want.size(), 36u);
        const uint8_t title[6] = {'Z', 'o', 'o', 'm', 0xD2, 0xF4};
        want.insert(want.end(), title, title + 6);
        // Fills the expected title with zeros up to its last byte. This relies on the globals
        // starting out as zeros, since the test sets just seven bytes of the title.
        want.resize(113, 0);
        want.push_back('!');
        // The list was not cleared after SetGraphCurrentValue, so OpenWindow is the second entry.
        EXPECT_EQ(rec.calls.size(), 2u);
        if (rec.calls.size() != 2) return 1;
        EXPECT_EQ(std::vector<uint8_t>(rec.calls[1].block.begin(), rec.calls[1].block.begin() + 114), want);
        return 0;
    });
}

namespace {

// The recorder plays the service, giving each result register its own value, so a wrapper that
// reads the wrong register returns a recognizable wrong number. GFXDRV, if wanted, is loaded after
// the recorder and must bring the same registers back.
void check_out_parameters(bool with_gfxdrv) {
    testpc::PC pc;
    // Every register holds a different value; the service's record fills are
    // told apart from register results.
    Recorder rec(*pc.m, [](pc::Machine& m, Regs& r) {
        // Byte i of the record becomes 31h + i, so a field's value tells its offset: Color at 0
        // reads 3231h, FillPatternIndex at 14 reads 403Fh, and the pattern at 16 to 23 reads 41h
        // to 48h.
        if (r.cx == 0x200)
            for (int i = 0; i < 24; i++) m.wb(r.es_bx() + uint32_t(i), uint8_t(0x31 + i));
        // Offset 26 is NumberOfWindow, the fourteenth word. It gets a value unlike DX, so the two
        // possible sources of the window number can be told apart. These writes must come before
        // the registers are replaced, as they use the caller's CX and ES:BX.
        if (r.cx == 0x100) m.ww(r.es_bx() + 26, 0x7777);
        r.ax = 0x0A0B, r.bx = 0x1B1C, r.cx = 0xC1C2, r.dx = 0xD1D2;
        r.si = 0x5151, r.di = 0xD0D0, r.es = 0xE0E0;
    });
    if (with_gfxdrv) {
        ASSERT_EQ(pc.run_program("GFXDRV"), 3);
    }
    pc.run([&] {
        G& g = start();
        // Cleared before each call, because the same value is expected three times and a leftover
        // would hide a missing write.
        g.n = 0;
        EXPECT_EQ(GetGraphMode(&g.n), 0x0A0B);
        EXPECT_EQ(g.n, 0xD1D2);
        g.n = 0;
        EXPECT_EQ(OpenWindow(&g.win, &g.n), 0x0A0B);
        EXPECT_EQ(g.n, 0xD1D2) << "the number comes from DX, not from the record";
        g.n = 0;
        EXPECT_EQ(ImageSize(0, 0, 350, 10, &g.n), 0x0A0B);
        EXPECT_EQ(g.n, 0xD1D2);
        int x = 0, y = 0;
        EXPECT_EQ(GetXY(&x, &y), 0x0A0B);
        // Coordinates are signed: C1C2h must arrive as -15934, not 49602.
        EXPECT_EQ(x, int16_t(0xC1C2));
        EXPECT_EQ(y, int16_t(0xD1D2));
        EXPECT_EQ(GetPixel(3, 4), 0x0A0B);
        EXPECT_EQ(GetGraphCurrentValue(&g.v), 0x0A0B);
        EXPECT_EQ(g.v.Color, 0x3231);
        EXPECT_EQ(g.v.FillPatternIndex, 0x403F);
        EXPECT_EQ(g.v.FillPattern[0], 0x41);
        EXPECT_EQ(g.v.FillPattern[7], 0x48);
        return 0;
    });
}

}  // namespace

// The inner braces end the first trace message before the second run, so a failure names just the
// path it happened on.
TEST(CgraphResults, OutParametersComeFromTheRegistersNamedForThem) {
    {
        SCOPED_TRACE("straight to the service");
        check_out_parameters(false);
    }
    SCOPED_TRACE("through gfxdrv");
    check_out_parameters(true);
}

// Here the recorder has no answer of its own: the calls go on to the handler that was there
// before, and the recorded registers serve to check what the wrappers return.
TEST(CgraphResults, TheServiceAnswersReachTheCaller) {
    testpc::PC pc;
    Recorder rec(*pc.m);
    pc.run([&] {
        G& g = start();
        // The registers after the latest call; at least one call must have been recorded.
        auto last = [&] { return rec.calls.back().out; };
        EnterGraph();
        EXPECT_EQ(GetGraphMode(&g.n), 0);
        EXPECT_EQ(g.n, 1);

        SetXY(123, -7);
        int x = 0, y = 0;
        GetXY(&x, &y);
        EXPECT_EQ(x, 123);
        EXPECT_EQ(y, -7);
        DrawString("AB");
        GetXY(&x, &y);
        // Two characters move the position on by 16, eight for each; y stays negative and
        // unchanged.
        EXPECT_EQ(x, 123 + 16);
        EXPECT_EQ(y, -7);

        g.n = 0;
        EXPECT_EQ(ImageSize(0, 0, 350, 10, &g.n), 0);
        EXPECT_NE(g.n, 0);
        // Compared with DX as the service returned it, so the test does not depend on how the size
        // is worked out.
        EXPECT_EQ(g.n, last().dx);

        std::memset(&g.v, 0, sizeof g.v);
        g.v.Color = 9;
        g.v.LineWidth = 1;
        g.v.YAspectratio = 10000;
        g.v.FillColor = 7;
        g.v.FillPatternIndex = 1;
        SetGraphCurrentValue(&g.v);
        PutPixel(5, 5);
        EXPECT_EQ(GetPixel(5, 5), 9);
        EXPECT_EQ(GetPixel(6, 5), 0);
        // The latest recorded call is GetPixel, 308h; masking off the low byte leaves 300h.
        EXPECT_EQ(rec.calls.back().in.cx & 0xFF00, 0x300);
        OPERATE_VALUE back;
        std::memcpy(&back, &g.v, sizeof back);
        // Overwritten so that the comparison can succeed only if GetGraphCurrentValue really fills
        // the record again. The whole record can be compared as bytes, as it has no padding.
        std::memset(&g.v, 0xEE, sizeof g.v);
        GetGraphCurrentValue(&g.v);
        EXPECT_EQ(std::memcmp(&back, &g.v, sizeof back), 0);

        g.win = WINDOW_TYPE{};
        g.win.XLeft = 100, g.win.YTop = 100, g.win.XRight = 200, g.win.YBottom = 150;
        g.win.BorderColor = 15, g.win.BorderWidth = 1;
        // Ordinary host variables will do here, since the wrapper stores the number from DX
        // itself. The window record goes to the service by address and so has to lie in G.
        uint16_t first = 0, second = 0;
        OpenWindow(&g.win, &first);
        EXPECT_EQ(first, last().dx);
        OpenWindow(&g.win, &second);
        EXPECT_EQ(second, last().dx);
        EXPECT_NE(first, 0);
        EXPECT_NE(first, second);
        // Closed in the reverse order of opening, the upper window first.
        EXPECT_EQ(CloseWindow(second), 0);
        EXPECT_EQ(CloseWindow(first), 0);
        LeaveGraph();
        return 0;
    });
}
