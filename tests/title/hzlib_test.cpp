// The 40-dot hanzi libraries: the index lookup, drawing with the slanted
// shadow (as seen by the graphics service), building a small library, and
// the missing-file ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/title/support.h"

namespace {

// Packs each code as a 16-bit word, low byte first, which is how the tests lay out an .IND file:
// 1601 (0x0641) becomes the bytes 0x41, 0x06. The position of a word in the file is the record
// number that read_lib returns.
std::string words(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) {
        s += char(c & 0xFF);
        s += char((c >> 8) & 0xFF);
    }
    return s;
}

std::string read_host(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Pixel {
    int x, y;
    uint16_t color;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The pixels the service was asked to set, with the colour then applied.
std::vector<Pixel> pixels(const tt_test::Recorder& rec) {
    std::vector<Pixel> v;
    // Marks a pixel that was set before a colour had been chosen, so it can't match an expected
    // colour by accident.
    uint16_t color = 0xFFFF;
    for (auto& c : rec.calls) {
        if (c.fn == GS_SET_CURRENT_VALUE) color = c.value.Color;
        // The coordinates arrive in 16-bit registers; the cast to int16_t brings back negative
        // ones, which a strong slant can produce.
        if (c.fn == GS_PUT_PIXEL) v.push_back({int16_t(c.bx), int16_t(c.dx), color});
    }
    return v;
}

}  // namespace

TEST(HanziLibrary, IndexLookup) {
    testpc::PC pc;
    pc.c.write("SMALL.IND", words({1601, 1602, 1603}));
    std::string big;
    // Entry i holds 3000 + i, so a lookup should return the code minus 3000: 3120 gives 120, 3149
    // gives the last entry, 149, and 3150 lies one past the end.
    for (int i = 0; i < 150; i++) big += words({3000 + i});
    pc.c.write("BIG.IND", big);
    tt_test::Console con(*pc.m);
    std::vector<int> got;
    std::vector<std::string> said;
    pc.run<tt_test::Context>([&] {
        for (auto [code, file] : std::vector<std::pair<int, const char*>>{
                 {1603, "SMALL.IND"}, {1601, "SMALL.IND"}, {1604, "SMALL.IND"}, {3120, "BIG.IND"},
                 {3149, "BIG.IND"}, {3099, "BIG.IND"}, {3150, "BIG.IND"}, {2882, "zk40.ind"}, {3887, "zk40.ind"}}) {
            // The console text keeps growing through the run, so its length before the lookup is
            // where this lookup's own message starts.
            size_t before = con.text.size();
            got.push_back(read_lib(code, file));
            said.push_back(con.text.substr(before));
        }
        return 0;
    });
    EXPECT_EQ(got, (std::vector<int>{2, 0, -1, 120, 149, 99, -1, 0, 4}));
    EXPECT_EQ(said, (std::vector<std::string>{"", "", "error\r\n", "", "", "", "error\r\n", "", ""}));
}

TEST(HanziLibrary, OneDotAndItsShadow) {
    // Record 0: only column 0, row 0; record 1: only column 35, row 39.
    std::string lib(360, '\0');
    lib[0] = char(0x80);
    // The offset is the last byte of record 1. A record holds 36 columns: first 2 bytes each for
    // rows 0 to 15 (72 bytes), then 3 bytes each for rows 16 to 39 (108 bytes). Column 35 starts
    // at 72 + 105, and the lowest bit of its third byte is row 39.
    lib[180 + 72 + 3 * 35 + 2] = 0x01;
    // The arguments of draw_hz40 in order, then the two pixels expected. The ink lies at tx +
    // column + 40 / sl: for column 0 and sl -2 that is 100 - 20 = 80. The shadow lies at tx +
    // column + row / sl, moved one dot right for a negative sl and one left for a positive one:
    // for column 35, row 39 and sl -2 that is 135 - 19 + 1 = 117.
    struct Case { int rec, tx, vs, cdl, sl, vhight; Pixel shadow, ink; };
    std::vector<Case> cases = {
        {0, 100, 50, 7, -2, 1, {101, 62, 0}, {80, 50, 7}},
        {0, 100, 50, 7, -2, 0, {101, 50, 0}, {80, 50, 7}},
        {0, 100, 50, 3, 2, 5, {99, 62, 0}, {120, 50, 3}},
        {0, 100, 50, 1, 24, 1, {99, 50, 0}, {101, 50, 1}},
        {0, 100, 50, 1, -4, 1, {101, 57, 0}, {90, 50, 1}},
        // Row 39: the shadow lies next to the character, one row down at most.
        {1, 100, 50, 1, -2, 1, {100 + 35 - 19 + 1, 89 - 1, 0}, {115, 89, 1}},
        {1, 100, 50, 1, 4, 1, {100 + 35 + 9 - 1, 89 - 1, 0}, {145, 89, 1}},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        // The crafted library must be on drive C: before init_24 runs, so that the drawing uses it
        // and not the shipped one.
        pc.c.write("zk40.dat", lib);
        tt_test::Recorder rec(*pc.m, false);
        pc.run<tt_test::Context>([&] {
            init_24();
            draw_hz40(c.rec, c.tx, c.vs, c.cdl, c.sl, c.vhight);
            return 0;
        });
        auto px = pixels(rec);
        // The checks below index px[0] and px[1], so a wrong count has to stop the test here.
        ASSERT_EQ(px.size(), 2u) << c.sl;
        // The shadow has to come first, so that the character's ink wins where the two overlap.
        EXPECT_EQ(px[0], c.shadow) << "sl " << c.sl << " shadow " << px[0].x << "," << px[0].y;
        EXPECT_EQ(px[1], c.ink) << "sl " << c.sl << " ink " << px[1].x << "," << px[1].y;
        auto sets = rec.of(GS_SET_CURRENT_VALUE);
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[0].value.BkColor, 0);
    }
}

TEST(HanziLibrary, TitleCharactersAndTheFullLibraryCodes) {
    testpc::PC pc;
    tt_test::Recorder rec(*pc.m, false);
    std::vector<size_t> counts;
    pc.run<tt_test::Context>([&] {
        init_24();
        for (int i = 0; i < 5; i++) {
            size_t before = rec.of(GS_PUT_PIXEL).size();
            draw_hz40(read_lib(chin24[i], "zk40.ind"), 0, 0, 1, 2, 1);
            counts.push_back(rec.of(GS_PUT_PIXEL).size() - before);
        }
        // Read as a full library that starts at zone 16: 1603 is record 2.
        tt->lib_flag = 0;
        size_t before = rec.of(GS_PUT_PIXEL).size();
        draw_hz40(1603, 0, 0, 1, 2, 1);
        counts.push_back(rec.of(GS_PUT_PIXEL).size() - before);
        // Not found, past the library's end, or no slant to divide by: nothing.
        before = rec.of(GS_PUT_PIXEL).size();
        // Back to record numbers: with the flag at 0 the first argument would be taken as a
        // character code.
        tt->lib_flag = 1;
        draw_hz40(-1, 0, 0, 1, 2, 1);
        draw_hz40(7, 0, 0, 1, 2, 1);
        draw_hz40(0, 0, 0, 1, 0, 1);
        tt->lib_flag = 0;
        // Zone 15 comes before the library's first zone, so the code would give a negative record:
        // (15 - 16) * 94 + 0 = -94.
        draw_hz40(1501, 0, 0, 1, 2, 1);
        counts.push_back(rec.of(GS_PUT_PIXEL).size() - before);
        return 0;
    });
    // Twice the inked dots of each record (shadow and character).
    std::string lib = read_host(testpc::data_dir() + "/zk40.dat");
    for (int i = 0; i < 5; i++) {
        size_t dots = 0;
        for (int b = 0; b < 180; b++) dots += size_t(__builtin_popcount(uint8_t(lib[size_t(180 * i + b)])));
        // Without this a blank record would pass the next check as 0 against 0.
        EXPECT_GT(dots, 100u);
        EXPECT_EQ(counts[size_t(i)], 2 * dots) << i;
    }
    EXPECT_EQ(counts[5], counts[2]);
    EXPECT_EQ(counts[6], 0u);
}

TEST(HanziLibrary, ExtractBuildsASmallLibraryAndIndex) {
    testpc::PC pc;
    // One index entry and one matching 72-byte record, so the extraction below must append to both
    // files and keep what they hold.
    pc.c.write("OLD.IND", words({1601}));
    pc.c.write("OLD.DAT", std::string(72, 'x'));
    pc.run<tt_test::Context>([&] {
        extract_hz24_lib(2882, "zk24.dat", "NEW.DAT", "NEW.IND");
        extract_hz24_lib(1601, "zk24.dat", "NEW.DAT", "NEW.IND");
        extract_hz24_lib(3887, "zk24.dat", "OLD.DAT", "OLD.IND");
        // Looked up within the same program run, so the extractor must have written its index out
        // by the time it returns.
        EXPECT_EQ(read_lib(1601, "NEW.IND"), 1);
        return 0;
    });
    std::string full = read_host(testpc::data_dir() + "/zk24.dat");
    // The full 24-dot library counts from zone 0 with 94 characters a zone and 72 bytes each: zone
    // 16, position 1 is record 1504, at byte 108288.
    auto rec = [&](int zone, int pos) { return full.substr(size_t(72 * (94 * zone + pos - 1)), 72); };
    EXPECT_EQ(pc.c.read("NEW.DAT"), rec(28, 82) + rec(16, 1));
    EXPECT_EQ(pc.c.read("NEW.IND"), words({2882, 1601}));
    EXPECT_EQ(pc.c.read("OLD.DAT"), std::string(72, 'x') + rec(38, 87));
    EXPECT_EQ(pc.c.read("OLD.IND"), words({1601, 3887}));
    EXPECT_NE(rec(28, 82), std::string(72, '\0'));
}

// draw_hz40 reads 180-byte records: a record its file does not hold whole (a
// library the extractor wrote, with 72-byte records, or a library cut short)
// is not drawn at all, and the first such read is reported once.
TEST(HanziLibrary, RecordsTheFileDoesNotHoldWholeAreNotDrawn) {
    testpc::PC first;
    first.run<tt_test::Context>([&] {
        extract_hz24_lib(2882, "zk24.dat", "SMALL.DAT", "SMALL.IND");
        extract_hz24_lib(3855, "zk24.dat", "SMALL.DAT", "SMALL.IND");
        return 0;
    });
    const std::string extracted = first.c.read("SMALL.DAT");
    ASSERT_EQ(extracted.size(), 144u);
    const std::string full = read_host(testpc::data_dir() + "/zk40.dat");
    ASSERT_GE(full.size(), 360u);
    // Draws the listed records in turn from lib; drawn[i] tells whether draw i may produce output.
    // With 280 bytes, record 0 is whole but record 1 has only 100 of its 180 bytes. The later draw
    // of record 0 shows that a short read does not spoil the next one.
    struct Case {
        const char* what;
        std::string lib;
        std::vector<int> records;
        std::vector<bool> drawn;
    };
    const Case cases[] = {
        {"72-byte records", extracted, {0, 1, 0}, {false, false, false}},
        {"cut inside the second record", full.substr(0, 180 + 100), {0, 1, 1, 0}, {true, false, false, true}},
        {"whole records", full.substr(0, 360), {1, 0}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::PC pc;
        pc.c.write("zk40.dat", c.lib);
        tt_test::Recorder rec(*pc.m, false);
        tt_test::Console con(*pc.m);
        std::vector<size_t> calls;
        pc.run<tt_test::Context>([&] {
            init_24();
            for (int r : c.records) {
                // Counts service calls of every kind, so a record that is not drawn may not even
                // change the colour.
                size_t before = rec.calls.size();
                draw_hz40(r, 100, 50, 1, 2, 1);
                calls.push_back(rec.calls.size() - before);
            }
            return 0;
        });
        bool any_short = false;
        for (size_t i = 0; i < c.records.size(); i++) {
            EXPECT_EQ(calls[i] > 0, c.drawn[i]) << "draw " << i;
            any_short = any_short || !c.drawn[i];
        }
        // Expects a single message even where several draws fell short, as in the first case with
        // three.
        EXPECT_EQ(con.text, any_short ? "Hanzi File too short\r\n" : "");
    }
}

TEST(HanziLibrary, MissingFilesEndTheProgramWithCode1) {
    // A data folder without one of the files.
    for (const char* gone : {"zk24.dat", "zk40.dat", "zk40.ind"}) {
        testpc::TempDir data;
        for (const char* f : {"zk24.dat", "zk40.dat", "zk40.ind"})
            if (std::string(f) != gone) std::filesystem::copy_file(testpc::data_dir() + "/" + f, data.file(f));
        // The machine must still power on, so that the missing library is what ends the program.
        testpc::put_machine_data(data.path());
        pc::BootOptions o;
        o.data_dir = data.path();
        testpc::PC pc(o);
        tt_test::Console con(*pc.m);
        bool after = false;
        int code = pc.run<tt_test::Context>([&] {
            init_24();
            // The index is named only here, so init_24 alone would not cover a missing zk40.ind.
            read_lib(2882, "zk40.ind");
            // Reached only if neither call ended the program; it must stay false.
            after = true;
            return 0;
        });
        EXPECT_EQ(code, 1) << gone;
        EXPECT_FALSE(after);
        EXPECT_EQ(con.text, "Can't open Hanzi File\r\n") << gone;
    }
    testpc::PC pc;
    tt_test::Console con(*pc.m);
    int code = pc.run<tt_test::Context>([&] {
        extract_hz24_lib(1601, "NOPE.DAT", "A.DAT", "A.IND");
        return 0;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(con.text, "Can't open Hanzi File\r\n");
}

TEST(HanziLibrary, TonebookWithoutTheFullLibraryStopsAtTheTitle) {
    testpc::TempDir data;
    // Copies everything else, the machine's own fonts included, so the boot succeeds and the
    // failure comes from the program.
    for (auto& e : std::filesystem::directory_iterator(testpc::data_dir()))
        if (e.path().filename() != "zk24.dat") std::filesystem::copy_file(e.path(), data.file(e.path().filename()));
    pc::BootOptions o;
    o.data_dir = data.path();
    testpc::PC pc(o);
    tt_test::Console con(*pc.m);
    EXPECT_EQ(pc.run_program("TONEBOOK"), 1);
    EXPECT_EQ(con.text, "Can't open Hanzi File\r\n");
    // No tone since the boot shows that the program ended before it played anything.
    EXPECT_TRUE(pc.tones().empty());
}
