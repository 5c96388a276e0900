// The picture reader against the pictures it ships with, a picture written by
// netpbm, and damaged or unusual files.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/title/support.h"

using tt_test::Bits;

namespace {

std::string data_file(const std::string& name) { return testpc::data_dir() + "/" + name; }

// A 128-byte header of a one-plane, one-bit picture.
std::string header(uint16_t x2, uint16_t y2, uint16_t bpl, uint8_t planes = 1, uint8_t encode = 1) {
    std::string h(128, '\0');
    auto w16 = [&](int off, uint16_t v) {
        h[off] = char(v & 0xFF);
        h[off + 1] = char(v >> 8);
    };
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = char(encode);
    h[3] = 1;
    w16(8, x2);
    w16(10, y2);
    w16(12, 72);
    w16(14, 72);
    h[16 + 3] = h[16 + 4] = h[16 + 5] = char(0xFF);
    h[65] = char(planes);
    w16(66, bpl);
    return h;
}

// Run-length encodes one scan line the way the picture files store it.
std::string encode_line(const std::vector<uint8_t>& line) {
    std::string s;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 63) n++;
        if (n > 1 || line[i] >= 0xC0) s += char(0xC0 + n);
        s += char(line[i]);
        i += n;
    }
    return s;
}

// The decoded picture as bits (width bytes x height rows).
struct Decoded {
    int result = -99;
    bool record = false;
    bool handed_out = false;  // a picture record came back
    // The largest free DOS block before the read and after the picture (if
    // any) was freed again, in paragraphs.
    uint16_t free_before = 0, free_after = 0;
    alignas(4) IMGHERCImage img{};
    std::vector<uint8_t> bytes;
    std::string out;
    Bits bits() const {
        Bits b;
        b.w = img.width * 8;
        b.h = img.height;
        for (int y = 0; y < b.h; y++)
            for (int x = 0; x < b.w; x++) b.px.push_back((bytes[size_t(y) * img.width + x / 8] >> (7 - x % 8)) & 1);
        return b;
    }
};

Decoded decode(testpc::PC& pc, const std::string& name, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    Decoded d;
    tt_test::Console con(*pc.m);
    auto largest_free = [] {
        pc::Regs r;
        r.bx = 0xFFFF;
        return dosrt::dos(0x48, r).bx;
    };
    pc.run<tt_test::Context>([&] {
        d.free_before = largest_free();
        pc::FarPtr p(0x1234, 0x5678);  // must stay as it is when no record is made
        d.result = readimghercfile(name.c_str(), x1, y1, x2, y2, &p);
        d.record = !(p == pc::FarPtr(0x1234, 0x5678));
        d.handed_out = d.record && !p.null();
        if (d.record && !p.null()) {
            d.img = *dosrt::ptr<IMGHERCImage>(p);
            if (!d.img.bufferp.null() && d.result == 1) {
                uint8_t* b = dosrt::bytes(d.img.bufferp, size_t(d.img.width) * d.img.height);
                d.bytes.assign(b, b + size_t(d.img.width) * d.img.height);
            }
            freeimgherc(p);
        }
        d.free_after = largest_free();
        return 0;
    });
    d.out = con.text;
    return d;
}

void expect_same(const Bits& got, const Bits& want, int ox, int oy, const std::string& what) {
    int wrong = 0;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++)
            if (got.at(x, y) != want.at(x + ox, y + oy)) wrong++;
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace

TEST(PictureReader, ShippedPicturesDecodeToTheirNetpbmPreviews) {
    for (const char* name : {"2elephen", "monkey", "monkey1"}) {
        Bits want = tt_test::read_png(std::string(TB_SOURCE_DIR) + "/tools/preview/" + name + ".png");
        ASSERT_EQ(want.w, 320) << name;
        ASSERT_EQ(want.h, 300) << name;
        testpc::PC pc;
        Decoded d = decode(pc, std::string(name) + ".mon", 0, 0, 319, 299);
        ASSERT_EQ(d.result, 1) << name << d.out;
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.img.width, 40);
        EXPECT_EQ(d.img.height, 300);
        EXPECT_EQ(d.img.leftleft, 0);
        EXPECT_EQ(d.img.rightleft, 8);
        EXPECT_TRUE(d.img.plane[0].null() && d.img.plane[3].null());
        expect_same(d.bits(), want, 0, 0, name);
        // The window the title screen uses: rows 8..205, byte columns 0..27.
        Decoded w = decode(pc, std::string(name) + ".mon", 0, 8, 220, 205);
        ASSERT_EQ(w.result, 1);
        EXPECT_EQ(w.img.width, 28);
        EXPECT_EQ(w.img.height, 198);
        EXPECT_EQ(w.img.rightleft, 220 % 8 + 1);
        expect_same(w.bits(), want, 0, 8, std::string(name) + " window");
    }
}

// netpbm's ppmtopcx wrote tests/title/rings.pcx from a 640 x 400 PBM of
// rings() (1 black); it maps black to palette entry 0, so a set bit is white.
int rings(int x, int y) {
    int dx = x - 320, dy = y - 200;
    return ((dx * dx + dy * dy) / 1500) % 2 ^ (x / 80 + y / 50) % 2;
}

TEST(PictureReader, NetpbmPictureOfAWholePage) {
    testpc::PC pc;
    std::ifstream f(std::string(TB_SOURCE_DIR) + "/tests/title/rings.pcx", std::ios::binary);
    pc.c.write("RINGS.PCX", std::string(std::istreambuf_iterator<char>(f), {}));
    Bits want;
    want.w = 640;
    want.h = 400;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 640; x++) want.px.push_back(uint8_t(1 - rings(x, y)));

    Decoded d = decode(pc, "RINGS.PCX", 0, 0, 639, 399);
    ASSERT_EQ(d.result, 1) << d.out;
    EXPECT_EQ(d.img.width, 80);
    EXPECT_EQ(d.img.height, 400);
    EXPECT_EQ(d.img.leftleft, 0);
    EXPECT_EQ(d.img.rightleft, 8);
    expect_same(d.bits(), want, 0, 0, "whole page");

    // Windows: corners, bytes holding their columns, clips at the page.
    struct W { uint16_t x1, y1, x2, y2; int width, height, left, right; };
    for (W w : {W{3, 0, 5, 0, 1, 1, 3, 6}, W{100, 37, 517, 391, 53, 355, 4, 6}, W{600, 390, 900, 700, 5, 10, 0, 8},
                W{0, 399, 7, 399, 1, 1, 0, 8}}) {
        Decoded e = decode(pc, "RINGS.PCX", w.x1, w.y1, w.x2, w.y2);
        ASSERT_EQ(e.result, 1) << w.x1 << "," << w.y1;
        EXPECT_EQ(e.img.width, w.width);
        EXPECT_EQ(e.img.height, w.height);
        EXPECT_EQ(e.img.leftleft, w.left);
        EXPECT_EQ(e.img.rightleft, w.right);
        expect_same(e.bits(), want, w.x1 / 8 * 8, w.y1, "window");
    }
}

TEST(PictureReader, WindowsAgainstThePicturesLastRow) {
    testpc::PC pc;
    Decoded past = decode(pc, "monkey.mon", 0, 290, 319, 350);  // cut to row 299
    EXPECT_EQ(past.result, 1);
    EXPECT_EQ(past.img.height, 10);
    Decoded last = decode(pc, "monkey.mon", 0, 299, 319, 299);
    EXPECT_EQ(last.result, 1);
    EXPECT_EQ(last.img.height, 1);
    Decoded beyond = decode(pc, "monkey.mon", 0, 300, 319, 300);
    EXPECT_EQ(beyond.result, 0);
    EXPECT_EQ(beyond.out, "Y1 out of image.\r\n");
    EXPECT_TRUE(beyond.record);
}

TEST(PictureReader, CountBytesAndUncompressedMark) {
    // Row 0: a count byte 0xC0 (nothing, eats 0xAA), 63 x 0x11, 17 x 0x22,
    // then rows 1..3 as plain bytes; padded with rows to pass 256 bytes.
    std::string data = "\xC0\xAA\xFF\x11\xD1\x22";
    std::vector<uint8_t> row(80);
    for (int y = 1; y < 8; y++) {
        for (int i = 0; i < 80; i++) row[i] = uint8_t((y * 37 + i) & 0xFF);
        data += encode_line(row);
    }
    for (uint8_t enc : {1, 0}) {
        testpc::PC pc;
        pc.c.write("COUNT.PCX", header(639, 7, 80, 1, enc) + data);
        Decoded d = decode(pc, "COUNT.PCX", 0, 0, 639, 7);
        ASSERT_EQ(d.result, 1) << d.out;
        for (int i = 0; i < 63; i++) EXPECT_EQ(d.bytes[i], 0x11) << i;
        for (int i = 63; i < 80; i++) EXPECT_EQ(d.bytes[i], 0x22) << i;
        for (int y = 1; y < 8; y++)
            for (int i = 0; i < 80; i++) ASSERT_EQ(d.bytes[y * 80 + i], uint8_t((y * 37 + i) & 0xFF));
    }
}

TEST(PictureReader, EveryFailureHasItsMessageAndResult) {
    std::string mon;
    {
        std::ifstream f(data_file("monkey.mon"), std::ios::binary);
        mon.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::string bad_mark = mon;
    bad_mark[0] = 0x0B;
    struct Case {
        const char* name;
        std::string bytes;  // empty name content: not written
        bool write;
        uint16_t x1, y1, x2, y2;
        int result;
        bool record;
        std::string out;
    };
    std::vector<Case> cases = {
        {"EMPTY.MON", "", true, 0, 0, 319, 299, 0, false, ""},
        {"NONE.MON", "", false, 0, 0, 319, 299, 0, true, "IMGHERC FILE NONE.MON NOT FOUND\r\n"},
        {"SHORT.MON", mon.substr(0, 100), true, 0, 0, 319, 299, 0, true, "ERROR READING IMGHERC FILE HEADER\r\n"},
        {"MARK.MON", bad_mark, true, 0, 0, 319, 299, 0, true, "ERROR NOT A IMGHERC FILE\r\n"},
        {"HDR.MON", mon.substr(0, 128), true, 0, 0, 319, 299, -1, true, " Memory not enough.\r\n"},
        {"LITTLE.MON", mon.substr(0, 128 + 255), true, 0, 0, 319, 299, 0, true, "File read error.\r\n"},
        {"monkey.mon", "", false, 10, 0, 9, 299, 0, true, "Invalid x,y.\r\n"},
        {"monkey.mon", "", false, 0, 20, 319, 19, 0, true, "Invalid x,y.\r\n"},
        // Starts right of column 639 (or below row 399): nothing is left.
        {"WIDE.PCX", header(799, 450, 100) + std::string(60000, '\0'), true, 700, 0, 799, 10, 0, true,
         "Invalid x,y.\r\n"},
        {"WIDE.PCX", header(799, 450, 100) + std::string(60000, '\0'), true, 0, 420, 799, 450, 0, true,
         "Invalid x,y.\r\n"},
        // The data stops in the middle of the picture.
        {"CUT.MON", mon.substr(0, 3000), true, 0, 0, 319, 299, 0, true, "File read error.\r\n"},
        {"CUT.MON", mon.substr(0, 3000), true, 0, 290, 319, 299, 0, true, "File read error.\r\n"},
        // Far more data than memory.
        {"HUGE.MON", mon + std::string(700000, '\0'), true, 0, 0, 319, 299, -1, true, " Memory not enough.\r\n"},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        if (c.write) pc.c.write(c.name, c.bytes);
        Decoded d = decode(pc, c.name, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.record, c.record) << c.name;
        EXPECT_EQ(d.out, c.out) << c.name;
        // A picture that failed is not handed out and holds no memory.
        EXPECT_FALSE(d.handed_out) << c.name;
        EXPECT_EQ(d.free_after, d.free_before) << c.name;
    }
}

TEST(PictureReader, HostileHeadersAndDataStayInsideTheirBuffers) {
    // Scan lines longer than the line store, many planes, a window beyond
    // the bytes per line, data of nothing but count bytes, random bytes.
    std::string ff(4000, '\xFF');
    std::string random;
    uint32_t s = 7;
    for (int i = 0; i < 5000; i++) random += char((s = s * 1103515245u + 12345u) >> 24);
    struct Case { std::string file; uint16_t x2; };
    std::vector<Case> cases = {
        {header(639, 399, 2000) + std::string(50000, '\x01'), 639},
        {header(639, 399, 40, 200) + ff, 639},
        {header(639, 399, 4) + std::string(2000, '\x55'), 639},
        {header(639, 399, 80) + ff, 639},
        {header(639, 399, 80) + random, 639},
        {header(639, 399, 0) + random, 639},
        {header(639, 65535, 320) + random, 639},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        pc.c.write("H.PCX", c.file);
        for (uint16_t y1 : {0, 3, 390}) {
            Decoded d = decode(pc, "H.PCX", 0, y1, c.x2, 399);
            EXPECT_TRUE(d.result == 1 || d.out == "File read error.\r\n") << d.out;
            if (d.result == 1) {
                EXPECT_EQ(d.img.width, 80);
                EXPECT_EQ(d.img.height, 400 - y1);
            }
        }
    }
    // A line of four bytes read in a window of eighty: the bytes beyond the
    // line are dark.
    testpc::PC pc;
    pc.c.write("H.PCX", header(639, 399, 4) + std::string(2000, '\x55'));
    Decoded d = decode(pc, "H.PCX", 0, 0, 639, 0);
    ASSERT_EQ(d.result, 1);
    for (int i = 0; i < 80; i++) EXPECT_EQ(d.bytes[i], i < 4 ? 0x55 : 0) << i;
}

TEST(PictureReader, HeaderReportAndSizes) {
    testpc::PC pc;
    tt_test::Console con(*pc.m);
    pc.keys("a b");
    int r = -9;
    int32_t size = 0, none = 0;
    pc.run<tt_test::Context>([&] {
        r = ReadIMGHERCFileHdr("monkey.mon", 1);
        size = reckon_file("monkey.mon");
        none = reckon_file("NOPE.MON");
        return 0;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(size, 6065);
    EXPECT_EQ(none, -1);
    std::string want =
        "IMGHERC Image Information For File: monkey.mon\r\n\r\n"
        "\tVersion: 5\r\n\tCompression: RLL\r\n\tBits Per Pixel: 1\r\n"
        "\tx1: 0\r\n\ty1: 0\r\n\tx2: 319\r\n\ty2: 299\r\n"
        "\tHoriz Resolution: 72\r\n\tVert  Resolution: 72\r\n"
        "\tVMode: 0\r\n\tNumber of Planes: 1\r\n\tBytes Per Scan Line One Plane: 40\r\n"
        "\r\nHit any key to proceed\r\n"
        "Color Register Values for IMGHERC file: monkey.mon\r\n\r\n"
        "Palette Index:  0 R =  0 G =  0 B =  0\r\n"
        "Palette Index:  1 R = ff G = ff B = ff\r\n";
    for (int i = 2; i < 16; i++) {
        char line[64];
        snprintf(line, sizeof line, "Palette Index: %2d R =  0 G =  0 B =  0\r\n", i);
        want += line;
    }
    EXPECT_EQ(con.text, want);
    EXPECT_FALSE(pc.m->keyboard().peek().has_value());  // both keys taken
}

TEST(PictureReader, RandomlyDamagedPicturesGiveAClearResult) {
    std::string mon;
    {
        std::ifstream f(data_file("monkey.mon"), std::ios::binary);
        mon.assign(std::istreambuf_iterator<char>(f), {});
    }
    uint32_t s = 12345;
    auto rnd = [&](uint32_t n) {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) & 0xFFFFFF) % n;
    };
    testpc::PC pc;
    for (int i = 0; i < 300; i++) {
        std::string f = mon;
        // Damage: bytes anywhere (header fields too), and a cut at some point.
        int hits = 1 + int(rnd(20));
        for (int k = 0; k < hits; k++) f[rnd(uint32_t(f.size()))] = char(rnd(256));
        if (rnd(3) == 0) f.resize(128 + rnd(uint32_t(f.size() - 128)));
        f[0] = 0x0A;
        pc.c.write("D.MON", f);
        uint16_t x1 = uint16_t(rnd(700)), y1 = uint16_t(rnd(450));
        uint16_t x2 = uint16_t(x1 + rnd(700)), y2 = uint16_t(y1 + rnd(450));
        Decoded d = decode(pc, "D.MON", x1, y1, x2, y2);
        ASSERT_TRUE(d.result == 1 || d.result == 0 || d.result == -1) << i;
        EXPECT_TRUE(d.record);
        EXPECT_EQ(d.handed_out, d.result == 1) << i;
        EXPECT_EQ(d.free_after, d.free_before) << i;
        if (d.result == 1) {
            EXPECT_EQ(d.out, "");
            EXPECT_LE(d.img.width, 80);
            EXPECT_LE(d.img.height, 400);
            EXPECT_EQ(d.bytes.size(), size_t(d.img.width) * d.img.height);
        } else {
            EXPECT_FALSE(d.out.empty()) << i;
        }
    }
}

TEST(PictureReader, EncodedDataPastSixtyFourKilobytes) {
    // 400 plain scan lines of 320 bytes (128,000 bytes of data, read in more
    // than one request, the later rows past the first 64 KiB of the block),
    // then a tail the reader must not need.
    auto byte_at = [](int y, int i) { return uint8_t((y * 7 + i * 3) % 0xC0); };
    std::string data;
    for (int y = 0; y < 400; y++)
        for (int i = 0; i < 320; i++) data += char(byte_at(y, i));
    data += std::string(100000, '\xC5');
    testpc::PC pc;
    pc.c.write("BIG.PCX", header(2559, 399, 320) + data);
    struct W { uint16_t x1, y1, x2, y2; };
    for (W w : {W{0, 0, 639, 399}, W{8, 250, 639, 399}, W{600, 399, 639, 399}}) {
        Decoded d = decode(pc, "BIG.PCX", w.x1, w.y1, w.x2, w.y2);
        ASSERT_EQ(d.result, 1) << d.out;
        ASSERT_EQ(d.img.height, w.y2 - w.y1 + 1);
        ASSERT_EQ(d.img.width, w.x2 / 8 - w.x1 / 8 + 1);
        int wrong = 0;
        for (int r = 0; r < d.img.height; r++)
            for (int c = 0; c < d.img.width; c++)
                wrong += d.bytes[size_t(r) * d.img.width + c] != byte_at(w.y1 + r, w.x1 / 8 + c);
        EXPECT_EQ(wrong, 0) << w.x1 << "," << w.y1;
    }
}
