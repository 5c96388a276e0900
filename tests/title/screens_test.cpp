// The title screen and the closing animation on a fresh machine: what they
// ask the graphics service for, the tune on the speaker, the pictures on the
// page, and the keys that end them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dosrt/gbtext.h"
#include "host/capture.h"
#include "player/tone.h"
#include "tests/editor/editor_fixture.h"
#include "tests/title/support.h"

namespace {

using tt_test::Recorder;

constexpr uint64_t MS = 1000;

struct Note {
    uint64_t start, dur;
    uint16_t divisor;
    bool step_end;  // the key is looked at after this note
};

// The tune as it must sound from t0 on, for reps repetitions.
std::vector<Note> tune_from(uint64_t t0, int reps) {
    std::vector<Note> v;
    uint64_t t = t0;
    for (int rep = 0; rep < reps; rep++) {
        int s = 0;
        for (int j = 0; j < 36; j++) {
            if (j == 16 || j == 18 || j == 22 || j == 24) {
                v.push_back({t, 150 * MS, tone_divisor(fux[j]), false});
                t += 150 * MS;
                j++;
                v.push_back({t, 150 * MS, tone_divisor(fux[j]), true});
                t += 150 * MS;
            } else {
                v.push_back({t, 295 * MS, tone_divisor(fux[j]), true});
                t += 295 * MS;
            }
            t += 22 * MS;
            if (++s % 4 == 0) t += 35 * MS;
        }
        t += 100 * MS;
    }
    return v;
}

// Runs the title screen; returns the machine time when it returned.
uint64_t run_title(testpc::PC& pc) {
    uint64_t end = 0;
    pc.run<tt_test::Context>([&] {
        EnterGraph();
        startscreen();
        end = pc.m->now_us();
        return 0;
    });
    return end;
}

std::pair<int, int> star_centre(const tt_test::Call& c) { return {int16_t(c.block[1]), int16_t(c.block[2]) + 5}; }

}  // namespace

TEST(TitleScreen, TuneRepeatsUntilAKeyAndTheKeyIsTaken) {
    const uint64_t t0 = 16 * 55 * MS;  // the roller's waits come first
    std::vector<Note> want = tune_from(t0, 3);
    ASSERT_EQ(want.size(), 3u * 36);
    const uint64_t rep = 10544 * MS;
    EXPECT_EQ(want[36].start - want[0].start, rep);
    // Keys: during the drawing, in a single note, in the first and second
    // note of a pair, in the wait after a step, in the second repetition.
    struct K { uint64_t at; size_t last; };
    std::vector<K> cases = {{0, 0}, {want[3].start + 100 * MS, 3}, {want[16].start + 10 * MS, 17},
                            {want[17].start + 10 * MS, 17}, {want[5].start + 300 * MS, 6},
                            {want[36 + 20].start + 1, 36 + 20}, {want[35].start + 295 * MS + 50 * MS, 36}};
    for (auto& k : cases) {
        testpc::PC pc;
        Recorder rec(*pc.m, false);
        pc.keys("wait:" + std::to_string(k.at / MS) + " a");
        // Key times are whole milliseconds.
        uint64_t key_at = k.at / MS * MS;
        size_t last = k.last;
        while (want[last].start + want[last].dur < key_at || !want[last].step_end) last++;
        uint64_t end = run_title(pc);
        auto tones = pc.tones();
        ASSERT_EQ(tones.size(), last + 1) << "key at " << key_at;
        for (size_t i = 0; i < tones.size(); i++) {
            EXPECT_EQ(tones[i].start_us, want[i].start) << i;
            EXPECT_EQ(tones[i].dur_us, want[i].dur) << i;
            EXPECT_EQ(tones[i].divisor, want[i].divisor) << i;
        }
        EXPECT_EQ(end, want[last].start + want[last].dur);
        EXPECT_FALSE(pc.m->keyboard().peek().has_value()) << "the key was left for the editor";
    }
}

TEST(TitleScreen, WhatItDraws) {
    testpc::PC pc;
    Recorder rec(*pc.m, false);
    pc.keys("wait:2000 Esc");
    run_title(pc);

    // First drawing: the whole screen filled in colour 15.
    auto rects = rec.of(GS_RECTANGLE);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].block, (std::vector<uint16_t>{2, 0, 0, 399, 639}));
    EXPECT_EQ(rects[0].dx, 0x0100);
    auto sets = rec.of(GS_SET_CURRENT_VALUE);
    ASSERT_FALSE(sets.empty());
    const OPERATE_VALUE& v = sets[0].value;
    EXPECT_EQ(std::vector<int>({v.Color, v.BkColor, v.LineStyle, v.LineWidth, v.WriteMode, v.YAspectratio, v.FillColor,
                                v.FillPatternIndex}),
              std::vector<int>({15, 0, 0, 1, 0, 10000, 15, 1}));

    // Stars: none with its centre in the roller's band; the credit stars.
    auto polys = rec.of(GS_POLY);
    ASSERT_GE(polys.size(), 4u);
    size_t title_stars = polys.size() - 4;
    EXPECT_GT(title_stars, 25u);
    EXPECT_LE(title_stars, 40u);
    for (size_t i = 0; i < polys.size(); i++) {
        auto [x, y] = star_centre(polys[i]);
        EXPECT_EQ(polys[i].block.size(), 17u);
        EXPECT_EQ(polys[i].dx, 0x0101);
        if (i < title_stars) {
            EXPECT_TRUE(y <= 15 || y >= 35) << y;
            EXPECT_TRUE(x >= 10 && x <= 630 && y >= 10 && y <= 390);
        } else {
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(45, 170 + 20 * int(i - title_stars)));
        }
    }

    // The roller: the strip captured once and put twice per step, 55 ms apart.
    auto gets = rec.of(GS_GET_IMAGE);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(std::vector<uint16_t>(gets[0].block.begin(), gets[0].block.begin() + 4),
              (std::vector<uint16_t>{150, 20, 500, 30}));
    auto puts = rec.of(GS_PUT_IMAGE);
    ASSERT_EQ(puts.size(), 34u);
    for (size_t i = 0; i < puts.size(); i++) {
        int want_y = i == 0 ? 10 : i == 1 ? 20 : 20 + 5 * int((i - 2) / 2) + ((i - 2) % 2 ? 5 : 0);
        EXPECT_EQ(puts[i].block[0], 150);
        EXPECT_EQ(puts[i].block[1], want_y) << i;
        EXPECT_EQ(puts[i].dx, 1);
        EXPECT_EQ(puts[i].at_us, i < 2 ? 0 : 55 * MS * ((i - 2) / 2)) << i;
        EXPECT_EQ(puts[i].block[2] | puts[i].block[3] << 16, gets[0].block[4] | gets[0].block[5] << 16);
    }

    // The texts, byte for byte.
    using dosrt::gb;
    auto texts = rec.texts();
    std::vector<std::pair<std::pair<int, int>, std::string>> want = {
        {{284, 40}, gb("版本1.0A")},
        {{110, 170}, gb("研  制  人")},
        {{65, 200}, gb("总体设计：tonebook")},
        {{65, 220}, gb("程序编制：tonebook")},
        {{65, 240}, gb("点阵字库：tonebook")},
        {{65, 260}, gb("乐曲录入：tonebook")},
        {{150, 348}, gb("地址：tonebook 项目")},
        {{150, 368}, gb("电话：无")},
        {{150, 388}, gb("联系人：tonebook 开发组")},
    };
    ASSERT_GE(texts.size(), want.size());
    // draw_frame may draw text of its own; ours come in this order.
    std::vector<std::pair<std::pair<int, int>, std::string>> ours;
    for (auto& t : texts)
        for (auto& w : want)
            if (t == w) ours.push_back(t);
    EXPECT_EQ(ours, want);
    for (int k = 2; k < 6; k++) EXPECT_LE(want[size_t(k)].second.size(), 22u);
    EXPECT_EQ(want[0].second, "\xb0\xe6\xb1\xbe" "1.0A");
    EXPECT_EQ(want[1].second, "\xd1\xd0  \xd6\xc6  \xc8\xcb");

    // The five title characters, each with its shadow, from their records.
    auto px = rec.of(GS_PUT_PIXEL);
    EXPECT_GT(px.size(), 5u * 2 * 100);

    // The elephant, rows 8..205 and byte columns 0..27, at byte column 48, row 115.
    tt_test::Bits ele = tt_test::read_png(std::string(TB_SOURCE_DIR) + "/tools/preview/2elephen.png");
    int wrong = 0;
    for (int r = 0; r < 198; r++)
        for (int x = 0; x < 224; x++)
            if (tt_test::page_pixel(*pc.m, 384 + x, 115 + r) != ele.at(x, 8 + r)) wrong++;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(tt_test::page_pixel(*pc.m, 383, 115), 0);
    EXPECT_EQ(tt_test::page_pixel(*pc.m, 608, 115), 0);
}

TEST(TitleScreen, StarsDependOnTheTimeOfDay) {
    std::vector<std::vector<std::pair<int, int>>> runs;
    // Machine time since power-on, and the time of day set at power-on.
    for (uint64_t at : {0, 0, 7, 1007}) {
        testpc::PC pc;
        if (at < 1000) pc.m->advance(at * 1000 * MS);
        else pc.m->dos().set_clock_base((at - 1000) * 1000 * MS);
        Recorder rec(*pc.m, false);
        pc.keys("Esc");
        run_title(pc);
        std::vector<std::pair<int, int>> s;
        for (auto& c : rec.of(GS_POLY)) s.push_back(star_centre(c));
        runs.push_back(s);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
    EXPECT_EQ(runs[2], runs[3]);
}

TEST(TitleScreen, MakerandCoversItsWholeRange) {
    testpc::PC pc;
    // (uplimit, downlimit) and the range the values must fill: the remainder
    // of a non-negative value is added to downlimit, whatever the span's sign;
    // a span of nothing gives downlimit.
    struct Case { int up, down, lo, hi; };
    std::vector<Case> cases = {{630, 10, 10, 630}, {3, -2, -2, 3}, {7, 7, 7, 7}, {5, 10, 10, 13}, {9, 10, 10, 10}};
    std::vector<std::pair<int, int>> got(cases.size(), {1000, -1000});
    pc.run<tt_test::Context>([&] {
        for (int i = 0; i < 100000; i++)
            for (size_t k = 0; k < cases.size(); k++) {
                int v = makerand(cases[k].up, cases[k].down);
                got[k].first = std::min(got[k].first, v);
                got[k].second = std::max(got[k].second, v);
            }
        return 0;
    });
    for (size_t k = 0; k < cases.size(); k++)
        EXPECT_EQ(got[k], std::make_pair(cases[k].lo, cases[k].hi)) << cases[k].up << "," << cases[k].down;
}

TEST(TitleScreen, NoMemoryForTheStripEndsWithCode255) {
    testpc::PC pc;
    Recorder rec(*pc.m, false);
    tt_test::Console con(*pc.m);
    pc.keys("Esc");
    int code = pc.run<tt_test::Context>([&] {
        pc::FarPtr probe = dosrt::farmalloc(16);
        dosrt::farfree(probe);
        pc.m->dos().set_memory_top(probe.seg);
        startscreen();
        return 0;
    });
    EXPECT_EQ(code, 255);
    // The picture's record could not be had either.
    EXPECT_EQ(con.text, " Memory not enough.\r\nmemory full\r\n");
    EXPECT_TRUE(pc.tones().empty());
}

TEST(TitleScreen, MissingOrBrokenPicture) {
    // The screen goes on without the elephant, and the reader says why; the
    // placer is not asked for a picture that was not read whole.
    std::string elephant;
    {
        std::ifstream f(testpc::data_dir() + "/2elephen.mon", std::ios::binary);
        elephant.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GT(elephant.size(), 3000u);
    struct Case {
        std::string bytes;
        std::string said;
    };
    const Case cases[] = {
        {"", ""},
        {std::string("\x0A\x05\x01\x01", 4), "ERROR READING IMGHERC FILE HEADER\r\n"},
        {std::string(300, 'z'), "ERROR NOT A IMGHERC FILE\r\n"},
        {elephant.substr(0, 3000), "File read error.\r\n"},  // cut in the middle of the picture
    };
    for (const Case& c : cases) {
        const std::string& bytes = c.bytes;
        testpc::PC pc;
        pc.c.write("2elephen.mon", bytes);
        Recorder rec(*pc.m, false);
        tt_test::Console con(*pc.m);
        pc.keys("Esc");
        run_title(pc);
        EXPECT_EQ(con.text, c.said);
        int lit = 0;
        for (int y = 0; y < 400; y++)
            for (int x = 0; x < 640; x++) lit += tt_test::page_pixel(*pc.m, x, y);
        EXPECT_EQ(lit, 0);
        EXPECT_EQ(pc.tones().size(), 1u);
    }
}

namespace {

// Which closing frame the page shows at (176, 50): 1, 2, or 0 for neither.
int frame_on_page(pc::Machine& m, const tt_test::Bits& f1, const tt_test::Bits& f2) {
    int d1 = 0, d2 = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 320; x++) {
            int p = tt_test::page_pixel(m, 176 + x, 50 + y);
            d1 += p != f1.at(x, y);
            d2 += p != f2.at(x, y);
        }
    return d1 == 0 ? 1 : d2 == 0 ? 2 : 0;
}

struct Wait {
    uint64_t at, us;
    int frame;
};

}  // namespace

TEST(ClosingScreen, FramesAlternateUntilAKeyAfterAWholeCycle) {
    std::string dir = std::string(TB_SOURCE_DIR) + "/tools/preview/";
    tt_test::Bits f1 = tt_test::read_png(dir + "monkey.png"), f2 = tt_test::read_png(dir + "monkey1.png");
    ASSERT_NE(f1.px, f2.px);
    for (uint64_t key_ms : {1234, 1400, 50}) {
        testpc::PC pc;
        pc::Machine& m = *pc.m;
        Recorder rec(m, false);
        // Log every BIOS wait with the frame on the page when it starts.
        std::vector<Wait> waits;
        pc::FarPtr old15 = m.vector(0x15);
        m.place_handler(pc::FarPtr(0xF000, 0xD100), [&](pc::Regs& r) {
            if (r.ah() == 0x86) waits.push_back({m.now_us(), (uint32_t(r.cx) << 16) | r.dx, frame_on_page(m, f1, f2)});
            m.call_far(old15, r);
        });
        m.set_vector(0x15, pc::FarPtr(0xF000, 0xD100));
        // Two keys typed before the animation, one during it.
        pc.keys("a b wait:" + std::to_string(key_ms) + " c");
        uint64_t end = 0;
        pc.run<tt_test::Context>([&] {
            endscreen();
            end = m.now_us();
            return 0;
        });

        uint64_t cycles = (key_ms * MS + 199 * MS) / (200 * MS);
        if (cycles == 0) cycles = 1;
        EXPECT_EQ(end, cycles * 200 * MS) << key_ms;
        ASSERT_EQ(waits.size(), 2 * cycles);
        for (size_t i = 0; i < waits.size(); i++) {
            EXPECT_EQ(waits[i].us, 100 * MS);
            EXPECT_EQ(waits[i].at, 100 * MS * i);
            EXPECT_EQ(waits[i].frame, i % 2 ? 2 : 1) << i;
        }
        EXPECT_EQ(frame_on_page(m, f1, f2), 2);
        EXPECT_FALSE(m.keyboard().peek().has_value());

        // The wipe: 340 black lines across the screen before the fill.
        auto lines = rec.of(GS_LINE);
        ASSERT_GE(lines.size(), 340u);
        std::vector<int> ys;
        for (size_t i = 0; i < 340; i++) {
            EXPECT_EQ(lines[i].block[0], 0);
            EXPECT_EQ(lines[i].block[2], 639);
            EXPECT_EQ(lines[i].block[1], lines[i].block[3]);
            ys.push_back(lines[i].block[1]);
        }
        std::vector<int> want;
        for (int y = 0; y <= 476; y += 4) want.push_back(y);
        for (int y = 1; y <= 477; y += 4) want.push_back(y);
        for (int y = 2; y <= 398; y += 4) want.push_back(y);
        EXPECT_EQ(ys, want);
        EXPECT_EQ(rec.of(GS_SET_CURRENT_VALUE)[0].value.Color, 0);
        EXPECT_EQ(rec.of(GS_POLY).size(), 40u);
        auto rects = rec.of(GS_RECTANGLE);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].block, (std::vector<uint16_t>{2, 0, 0, 399, 639}));
    }
}

TEST(ClosingScreen, MissingFramesLeaveTheStarsAlone) {
    testpc::PC pc;
    pc.c.write("monkey1.mon", "");
    pc.c.write("monkey.mon", std::string(200, '\x0A'));
    tt_test::Console con(*pc.m);
    Recorder rec(*pc.m, false);
    pc.keys("wait:300 Esc");
    uint64_t end = 0;
    for (uint32_t i = 0; i < 0x8000; i++) pc.m->wb(0xB8000 + i, 0xFF);  // no service draws here
    pc.run<tt_test::Context>([&] {
        endscreen();
        end = pc.m->now_us();
        return 0;
    });
    EXPECT_EQ(end, 400 * MS);
    // The first frame failed after its block was made: the reader says so
    // and keeps nothing; the empty second frame has no record. Neither is
    // placed: the page stays as it was.
    EXPECT_EQ(con.text, "File read error.\r\n");
    int wrong = 0;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 640; x++) wrong += tt_test::page_pixel(*pc.m, x, y) != 1;
    EXPECT_EQ(wrong, 0);
}

namespace {

// The inked dots of record k of the shipped 40-dot library.
std::vector<std::pair<int, int>> hz40_dots(int k) {
    std::ifstream f(testpc::data_dir() + "/zk40.dat", std::ios::binary);
    std::string lib(std::istreambuf_iterator<char>(f), {});
    std::vector<std::pair<int, int>> v;
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(lib.data()) + 180 * k;
    for (int c = 0; c < 36; c++)
        for (int r = 0; r < 40; r++) {
            uint8_t b = r < 16 ? rec[2 * c + r / 8] : rec[72 + 3 * c + (r - 16) / 8];
            if (b & (0x80 >> (r < 16 ? r % 8 : (r - 16) % 8))) v.push_back({c, r});
        }
    return v;
}

std::string shot_path(const std::string& name) { return std::string(TB_BUILD_DIR) + "/" + name; }

}  // namespace

// Both screens drawn by the resident graphics service, as a person sees them;
// the screenshots are left in the build folder.
TEST(TitleOnScreen, TitleAndClosingScreens) {
    testpc::PC pc;
    pc::Machine& m = *pc.m;
    std::string err;
    std::string dir = std::string(TB_SOURCE_DIR) + "/tools/preview/";
    tt_test::Bits f1 = tt_test::read_png(dir + "monkey.png"), f2 = tt_test::read_png(dir + "monkey1.png");
    bool service = false;
    // A shot of the first closing frame at its first wait.
    pc::FarPtr old15 = m.vector(0x15);
    bool closing = false, shot1 = false;
    int first_frame = -1;
    m.place_handler(pc::FarPtr(0xF000, 0xD100), [&](pc::Regs& r) {
        if (closing && !shot1 && r.ah() == 0x86) {
            shot1 = true;
            first_frame = frame_on_page(m, f1, f2);
            host::write_screen(m, shot_path("title_closing1.png"), err);
        }
        m.call_far(old15, r);
    });
    m.set_vector(0x15, pc::FarPtr(0xF000, 0xD100));
    pc.keys("wait:3000 Enter wait:1000 x");
    pc.run<tt_test::Context>([&] {
        EnterGraph();
        service = m.hgc().graphics();
        if (!service) return 0;
        startscreen();
        host::write_screen(m, shot_path("title_screen.png"), err);
        closing = true;
        endscreen();
        host::write_screen(m, shot_path("title_closing2.png"), err);
        LeaveGraph();
        return 0;
    });
    if (!service) GTEST_SKIP() << "no graphics service answers";
    EXPECT_EQ(err, "");
    EXPECT_EQ(first_frame, 1);
    EXPECT_EQ(tt_test::read_png(shot_path("title_closing2.png")).w, 640);

    // The title screen: each character's dots dark where the character pass
    // put them, on the lit panel.
    tt_test::Bits title = tt_test::read_png(shot_path("title_screen.png"));
    ASSERT_EQ(title.w, 640);
    const int place[5][3] = {{213, 30, -2}, {254, 38, -4}, {297, 45, 24}, {336, 37, 4}, {377, 30, 2}};
    for (int i = 0; i < 5; i++) {
        auto dots = hz40_dots(i);
        ASSERT_GT(dots.size(), 100u);
        int lit = 0;
        for (auto [c, r] : dots) lit += title.at(place[i][0] + c + 40 / place[i][2], place[i][1] + r);
        EXPECT_EQ(lit, 0) << "character " << i;
    }
    // The elephant at (384, 115), the rest of the screen mostly lit.
    tt_test::Bits ele = tt_test::read_png(dir + "2elephen.png");
    int wrong = 0, lit = 0;
    for (int r = 0; r < 198; r++)
        for (int x = 0; x < 224; x++) wrong += title.at(384 + x, 115 + r) != ele.at(x, 8 + r);
    for (int v : title.px) lit += v;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 640 * 400 * 3 / 4);
}

// The running tonebook, the text driver resident, over a damaged picture: the
// title screen shows no picture and no trace of the failure (no black block,
// no text, no cursor): outside the picture's place it is the screen of the
// whole picture, inside it the screen of no picture file at all.
TEST(TitleOnScreen, DamagedPictureLeavesItsPlaceEmpty) {
    std::string elephant;
    {
        std::ifstream f(testpc::data_dir() + "/2elephen.mon", std::ios::binary);
        elephant.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GT(elephant.size(), 3000u);
    std::string bad_mark = elephant;
    bad_mark[0] = 0x0B;
    auto title = [](const std::string* bytes) {
        edtest::Session e;
        if (bytes) e.c.write("2elephen.mon", *bytes);
        e.run_program("GFXDRV");
        e.tonebook("wait:2500 shot:title Enter wait:500 Esc wait:3000 Enter");
        return e.shots.count("title") ? e.shots["title"] : edtest::Screen{};
    };
    // The picture's place: 28 bytes from x = 384, rows 115 to 312.
    const int L = 384, T = 115, R = 384 + 28 * 8 - 1, B = 115 + 197;
    auto outside_differs = [&](const edtest::Screen& a, const edtest::Screen& b) {
        int n = 0;
        for (auto [x, y] : edtest::diff(a, b)) n += x < L || x > R || y < T || y > B;
        return n;
    };
    const std::string empty;
    edtest::Screen whole = title(nullptr), none = title(&empty);
    ASSERT_GT(whole.lit(0, 0, 639, 399), 0);
    EXPECT_EQ(outside_differs(whole, none), 0);
    EXPECT_FALSE(whole.same_box(none, L, T, R, B)) << "the shipped picture shows";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut in the middle", elephant.substr(0, 3000)},
        {"cut after the header", elephant.substr(0, 128 + 200)},
        {"header only", elephant.substr(0, 128)},
        {"not a picture", bad_mark},
        {"short header", elephant.substr(0, 60)},
    };
    for (const Case& c : cases) {
        edtest::Screen s = title(&c.bytes);
        EXPECT_EQ(outside_differs(whole, s), 0) << c.what;
        EXPECT_TRUE(s.same_box(none, L, T, R, B)) << c.what;
    }
}

// What the title screen says and draws when a file it needs is missing: the
// picture is read before the libraries are opened, and a title character the
// index does not list is left out while the screen goes on.
TEST(TitleScreen, MissingPictureLibraryOrIndexEntry) {
    auto words = [](std::initializer_list<int> codes) {
        std::string s;
        for (int c : codes) s += {char(c & 0xFF), char(c >> 8)};
        return s;
    };
    std::ifstream f(testpc::data_dir() + "/zk40.dat", std::ios::binary);
    std::string lib(std::istreambuf_iterator<char>(f), {});
    ASSERT_EQ(lib.size(), 900u);
    auto dots = [&](int k) {
        int n = 0;
        for (int b = 0; b < 180; b++) n += __builtin_popcount(uint8_t(lib[size_t(180 * k + b)]));
        return n;
    };
    struct Case {
        std::vector<std::string> gone;  // files left out of the data folder
        std::string index;              // zk40.ind written to drive C:, if not empty
        int code;
        std::string out;
        int pixels;  // PutPixel calls: shadow and character of each drawn record
    };
    std::vector<Case> cases = {
        {{"zk24.dat", "2elephen.mon"}, "", 1, "IMGHERC FILE 2elephen.mon NOT FOUND\r\nCan't open Hanzi File\r\n", 0},
        {{"zk40.dat"}, "", 1, "Can't open Hanzi File\r\n", 0},
        // The third title character (1764) is not listed; the others keep
        // their places in the library, the fourth and fifth now at 2 and 3.
        {{}, words({2882, 3855, 2813, 3887}), 0, "error\r\n", 2 * (dots(0) + dots(1) + dots(2) + dots(3))},
    };
    for (auto& c : cases) {
        testpc::TempDir data;
        for (auto& e : std::filesystem::directory_iterator(testpc::data_dir())) {
            std::string name = e.path().filename();
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end())
                std::filesystem::copy_file(e.path(), data.file(name));
        }
        pc::BootOptions o;
        o.data_dir = data.path();
        testpc::PC pc(o);
        if (!c.index.empty()) pc.c.write("zk40.ind", c.index);
        Recorder rec(*pc.m, false);
        tt_test::Console con(*pc.m);
        pc.keys("wait:2000 Esc");
        int code = pc.run<tt_test::Context>([&] {
            startscreen();
            return 0;
        });
        EXPECT_EQ(code, c.code) << c.out;
        EXPECT_EQ(con.text, c.out);
        EXPECT_EQ(int(rec.of(GS_PUT_PIXEL).size()), c.pixels) << c.out;
        // Only a screen that went on plays its tune.
        EXPECT_EQ(pc.tones().empty(), c.code != 0) << c.out;
    }
}

// The star and the slot as calls to the service, with the colour and fill
// colour applied before each.
TEST(TitleScreen, StarAndSlotDrawing) {
    testpc::PC pc;
    Recorder rec(*pc.m, false);
    pc.run<tt_test::Context>([&] {
        tk->value.LineWidth = 3;  // not theirs to change
        drawstar(100, 50, 7);
        drawhole(150, 10);
        return 0;
    });
    std::vector<std::string> got;
    for (auto& c : rec.calls) {
        std::string s;
        auto list = [&](size_t from) {
            for (size_t i = from; i < c.block.size(); i++) s += (i > from ? "," : "") + std::to_string(int16_t(c.block[i]));
        };
        switch (c.fn) {
        case GS_SET_CURRENT_VALUE:
            s = "value " + std::to_string(c.value.Color) + " " + std::to_string(c.value.FillColor) + " " +
                std::to_string(c.value.LineWidth);
            break;
        case GS_POLY: s = "poly " + std::to_string(c.dx >> 8) + " "; list(0); break;
        case GS_ELLIPSE: s = "arc "; list(0); break;
        case GS_LINE: s = "line "; list(0); break;
        case GS_FLOOD_FILL: s = "fill "; list(0); break;
        default: s = "call " + std::to_string(c.fn);
        }
        got.push_back(s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "value 7 0 3",
                       "poly 1 8,100,45,102,48,105,50,102,52,100,55,98,52,95,50,98,48",
                       "value 15 0 3",
                       "value 15 0 3",
                       "arc 155,15,5,5,90,270",
                       "line 155,10,492,10",
                       "line 155,20,492,20",
                       "arc 495,15,3,5,0,360",
                       "fill 155,15,15",
                       "value 15 0 3",
                       "fill 495,15,15",
                   }));
}
