// Placing decoded pictures on the banked page: the byte grid, the clips at
// the page's edges, the five operations, and the rejected parameters.
#include <gtest/gtest.h>

#include "pcxherc/moveherc.h"
#include "tests/support/pc_fixture.h"
#include "tests/title/support.h"

namespace {

// Each test here places a patterned picture through put_image8, or bytes through the MOVE
// routines, and compares memory with independently computed values. The picture and the video
// memory carry different arithmetic patterns, so the right byte at any place can be recalculated
// instead of stored. The background must be filled before a placement, because the AND, OR and XOR
// operations read it. The whole 64 KiB from B0000h is compared where stray writes matter, not just
// the page at B8000h.
constexpr uint32_t PAGE = 0xB8000;

// Neighbouring columns differ by 7 and neighbouring rows by 31, modulo 256, so a picture shifted
// by one byte or one row shows up.
uint8_t pic_byte(int row, int col) { return uint8_t(row * 31 + col * 7 + 1); }
uint8_t page_byte(uint32_t i) { return uint8_t(i * 13 + 5); }

// Fills all of B000h..BFFFFh with a pattern.
void fill_video(pc::Machine& m) {
    for (uint32_t i = 0; i < 0x10000; i++) m.wb(0xB0000 + i, page_byte(i));
}

// Makes a picture record of width bytes x height rows in the far heap.
pc::FarPtr make_picture(int width, int height) {
    pc::FarPtr rec = dosrt::farcalloc(sizeof(IMGHERCImage));
    pc::FarPtr buf = dosrt::farmalloc(uint32_t(width) * height);
    // Rows follow each other without padding: with width 40, row 1 starts at offset 40.
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) dosrt::pokeb(buf + uint32_t(r * width + c), pic_byte(r, c));
    IMGHERCImage* img = dosrt::ptr<IMGHERCImage>(rec);
    img->bufferp = buf;
    img->width = uint16_t(width);
    img->height = uint16_t(height);
    return rec;
}

// x and y are the target in pixels; x1..x2 and y1..y2 are the source window, both ends included.
// Horizontal positions count only by whole bytes, so x1 = 3 and x2 = 5 select one full byte.
struct Place {
    int x, y, x1, y1, x2, y2, type;
};

// What the page must hold after a placement, worked out pixel row by pixel
// row from the page geometry.
std::vector<uint8_t> expected(const Place& p, [[maybe_unused]] int width) {
    std::vector<uint8_t> v(0x10000);
    for (uint32_t i = 0; i < v.size(); i++) v[i] = page_byte(i);
    // Clipping shortens the copy, never moves it: y = 390 with source rows 250..299 asks for 50
    // rows and keeps 10.
    for (int r = 0; r < p.y2 - p.y1 + 1 && p.y + r < 400; r++)
        for (int c = 0; c < p.x2 / 8 - p.x1 / 8 + 1 && p.x / 8 + c < 80; c++) {
            // Four banks of 2000h bytes hold every fourth row each. For x = 180, y = 50: bank 2
            // gives 4000h, row 12 in it gives 3C0h, byte column 22 gives 16h, so the index is
            // C3D6h.
            uint32_t at = 0x8000 + uint32_t(((p.y + r) % 4) * 0x2000 + ((p.y + r) / 4) * 80 + p.x / 8 + c);
            uint8_t s = pic_byte(p.y1 + r, p.x1 / 8 + c), d = v[at];
            // Type 4 ignores the old page byte; types 1 to 3 combine with it.
            v[at] = p.type == 0 ? s : p.type == 1 ? d & s : p.type == 2 ? d | s : p.type == 3 ? d ^ s : uint8_t(~s);
        }
    return v;
}

}  // namespace

TEST(PicturePlacement, WritesExactlyTheClippedBytesOfThePage) {
    // x = 640 and y = 400 are accepted although nothing remains to be drawn, while 639,399 still
    // leaves one byte.
    std::vector<Place> cases = {
        {0, 0, 0, 0, 319, 299, 0},     {7, 0, 0, 0, 319, 299, 0},     {8, 0, 0, 0, 319, 299, 0},
        {480, 10, 0, 0, 319, 299, 0},  {100, 200, 0, 0, 319, 299, 0}, {639, 399, 0, 0, 319, 299, 0},
        {640, 0, 0, 0, 319, 299, 0},   {0, 400, 0, 0, 319, 299, 0},   {33, 17, 3, 5, 5, 9, 0},
        {180, 50, 0, 0, 319, 299, 1},  {180, 50, 0, 0, 319, 299, 2},  {180, 50, 0, 0, 319, 299, 3},
        {180, 50, 0, 0, 319, 299, 4},  {390, 115, 0, 8, 220, 205, 0}, {600, 390, 100, 250, 319, 299, 3},
    };
    for (const Place& p : cases) {
        testpc::PC pc;
        // Neither valid result is -1, so a run that never reaches the call fails.
        int result = -1;
        tt_test::Console con(*pc.m);
        pc.run([&] {
            pc::FarPtr img = make_picture(40, 300);
            fill_video(*pc.m);
            result = put_image8(p.x, p.y, p.x1, p.y1, p.x2, p.y2, img, p.type);
            return 0;
        }, 1024);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(con.text, "");
        std::vector<uint8_t> want = expected(p, 40);
        int wrong = 0;
        for (uint32_t i = 0; i < want.size(); i++)
            if (pc.m->rb(0xB0000 + i) != want[i]) wrong++;
        EXPECT_EQ(wrong, 0) << "x " << p.x << " y " << p.y << " type " << p.type;
    }
}

TEST(PicturePlacement, EdgeCasesOfThePage) {
    testpc::PC pc;
    pc.run([&] {
        pc::Machine& m = *pc.m;
        pc::FarPtr img = make_picture(40, 300);
        // x = 7 lands where x = 0 does; x = 8 one byte on.
        fill_video(m);
        put_image8(7, 0, 0, 0, 319, 0, img, 0);
        EXPECT_EQ(m.rb(PAGE), pic_byte(0, 0));
        // Row 4 is the second row of bank 0, at offset 80, so x = 8 must leave byte 80 alone and
        // start at 81.
        put_image8(8, 4, 0, 0, 319, 0, img, 0);
        EXPECT_EQ(m.rb(PAGE + 80), page_byte(0x8000 + 80));
        EXPECT_EQ(m.rb(PAGE + 81), pic_byte(0, 0));
        // Row 1 starts at BA000h, row 4 at B8050h.
        put_image8(0, 1, 0, 7, 7, 7, img, 0);
        EXPECT_EQ(m.rb(0xBA000), pic_byte(7, 0));
        // The 320-wide picture at x = 480: byte columns 60..79 only.
        fill_video(m);
        put_image8(480, 0, 0, 0, 319, 0, img, 0);
        for (int c = 0; c < 80; c++)
            EXPECT_EQ(m.rb(PAGE + uint32_t(c)), c < 60 ? page_byte(0x8000 + uint32_t(c)) : pic_byte(0, c - 60)) << c;
        // Byte 80 belongs to row 4, where an unclipped row 0 would spill over.
        EXPECT_EQ(m.rb(PAGE + 80), page_byte(0x8000 + 80));
        // XOR twice restores; NOT shows the picture inverted whatever was there.
        fill_video(m);
        put_image8(100, 100, 0, 0, 319, 299, img, 3);
        put_image8(100, 100, 0, 0, 319, 299, img, 3);
        int changed = 0;
        for (uint32_t i = 0; i < 0x10000; i++)
            if (m.rb(0xB0000 + i) != page_byte(i)) changed++;
        EXPECT_EQ(changed, 0);
        // The page is back to its pattern here; picture byte 5 is 36, so 219 must appear.
        put_image8(0, 0, 0, 0, 319, 0, img, 4);
        EXPECT_EQ(m.rb(PAGE + 5), uint8_t(~pic_byte(0, 5)));
        return 0;
    }, 1024);
}

TEST(PicturePlacement, RejectedParametersTouchNothing) {
    struct Bad { int x, y, x1, y1, x2, y2, type; bool null_block; };
    // Each entry breaks one rule. Together with the accepted cases above, 641 and 401 pin the
    // upper limits at 640 and 400.
    std::vector<Bad> cases = {
        {0, 0, 0, 0, 319, 300, 0, false},  // y2 = height
        {0, 0, 0, 0, 320, 299, 0, false},  // x2 / 8 = width
        {0, 0, -1, 0, 319, 299, 0, false}, {0, 0, 0, -1, 319, 299, 0, false},
        {0, 0, 9, 0, 8, 299, 0, false},    {0, 0, 0, 9, 319, 8, 0, false},
        {-1, 0, 0, 0, 319, 299, 0, false}, {641, 0, 0, 0, 319, 299, 0, false},
        {0, -1, 0, 0, 319, 299, 0, false}, {0, 401, 0, 0, 319, 299, 0, false},
        {0, 0, 0, 0, 319, 299, -1, false}, {0, 0, 0, 0, 319, 299, 5, false},
        {0, 0, 0, 0, 7, 0, 0, true},  // a record without its picture block
    };
    for (const Bad& b : cases) {
        testpc::PC pc;
        int result = -1;
        tt_test::Console con(*pc.m);
        // The card shows graphics, so the message leaves video memory alone.
        pc.m->out(0x3BF, 0x03);
        // The order matters: on a Hercules card, port 3BFh must permit graphics before the mode
        // bit in 3B8h can take effect.
        pc.m->out(0x3B8, 0x0A);
        pc.run([&] {
            pc::FarPtr img = make_picture(40, 300);
            // The window of this case is valid, so the null block alone must cause the rejection.
            if (b.null_block) dosrt::ptr<IMGHERCImage>(img)->bufferp = pc::FarPtr{};
            fill_video(*pc.m);
            result = put_image8(b.x, b.y, b.x1, b.y1, b.x2, b.y2, img, b.type);
            return 0;
        }, 1024);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(con.text, "Wrong parameters.\r\n");
        int changed = 0;
        for (uint32_t i = 0; i < 0x10000; i++)
            if (pc.m->rb(0xB0000 + i) != page_byte(i)) changed++;
        EXPECT_EQ(changed, 0);
    }
}

TEST(PicturePlacement, ByteRowRoutinesCombineInAscendingOrder) {
    testpc::PC pc;
    pc.run([&] {
        pc::Machine& m = *pc.m;
        pc::FarPtr s = dosrt::farmalloc(16), d = dosrt::farmalloc(16);
        auto reset = [&] {
            for (int i = 0; i < 16; i++) {
                m.wb(s + uint32_t(i), uint8_t(0xF0 + i));
                m.wb(d + uint32_t(i), uint8_t(0x3C));
            }
        };
        // want takes the old destination byte first and the source byte second.
        struct Op { void (*f)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t); uint8_t (*want)(uint8_t, uint8_t); };
        Op ops[] = {{MOVEAND, [](uint8_t a, uint8_t b) { return uint8_t(a & b); }},
                    {MOVEOR, [](uint8_t a, uint8_t b) { return uint8_t(a | b); }},
                    {MOVEXOR, [](uint8_t a, uint8_t b) { return uint8_t(a ^ b); }},
                    {MOVENOT, [](uint8_t, uint8_t b) { return uint8_t(~b); }}};
        for (auto& op : ops) {
            // Every operation overwrites part of d, so the next one needs fresh data.
            reset();
            op.f(s.seg, s.off, d.seg, uint16_t(d.off + 2), 5);
            // Only bytes 2..6 may change, and d[i] pairs with s[i - 2]: at i = 3 XOR gives 3Ch ^
            // F1h = CDh. The bytes on both sides stay 3Ch, which checks the count and the start.
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(m.rb(d + uint32_t(i)), i >= 2 && i < 7 ? op.want(0x3C, uint8_t(0xF0 + i - 2)) : 0x3C) << i;
        }
        return 0;
    }, 1024);
}
