// Playback of the score: what the speaker sounds and when, the keys during
// playback, and the page the editor is left on.
#include <gtest/gtest.h>

#include "tests/editing/editor_harness.h"

namespace {

using Tone = pc::PitSpeaker::Tone;

// One run of playback on the emulated clock. Because that clock is simulated, the tests compare
// start times and lengths to the exact microsecond, with no tolerance.
struct Played {
    edtest::Result r;
    std::vector<Tone> tones;  // relative to the start of playback
    uint64_t took_us = 0;
};

// Runs play() on the score that setup fills in. Waits in the key script count from the start of
// playback, so "wait:100 Esc" presses Esc at 100 ms.
Played play_score(testpc::PC& pc, const std::function<void(TonebookData&)>& setup, const std::string& keys = {}) {
    Played p;
    // The script outlasts the playback: a key test after the last key of a
    // used-up script would end the run.
    p.r = edtest::run(pc, keys + " wait:600000", setup, [] { play(); });
    // Tone starts come on the machine's own clock, so the start of the body is taken off to make a
    // note that sounds at once start at 0.
    for (auto t : edtest::tones_from(pc, p.r.body_start_us)) {
        t.start_us -= p.r.body_start_us;
        p.tones.push_back(t);
    }
    p.took_us = p.r.body_end_us - p.r.body_start_us;
    return p;
}

// Integer division drops the fraction: 1193180 / 262 gives 4554. hz must not be 0, so callers
// leave out silent codes first.
uint32_t div_of(int hz) { return 1193180u / uint32_t(hz); }

TEST(Play, EachCellCodeSoundsAndWaitsAsItsKindSays) {
    // One cell in slot 0 of bar 0 at the start tempo: beat 324, short 157,
    // gap 92 ms.
    struct Case {
        int16_t code;
        int hz;  // 0: silent
        uint64_t sound_ms;
        uint64_t total_ms;
    };
    // The totals are sums of the tempo's parts. A long note takes 324 + 2 * 92 = 508, a short one
    // 157 + 92 = 249, and a silent code just its two gaps, 184. The rests add a length of their
    // own: 0x20 takes 250 + 184 = 434 and 0x60 takes 120 + 184 = 304.
    const Case cases[] = {
        {0x21, 262, 324, 508}, {0x11, 131, 324, 508}, {0x37, 988, 324, 508}, {0x27, 494, 324, 508},
        {0x61, 262, 157, 249}, {0x77, 988, 157, 249}, {0x51, 131, 157, 249}, {0xA1, 277, 324, 508},
        {0xB6, 932, 324, 508}, {0xA7, 523, 324, 508}, {0x97, 262, 324, 508}, {0xA3, 349, 324, 508},
        {0xD4, 185, 157, 249}, {0xE5, 415, 157, 249}, {0xF6, 932, 157, 249}, {0xB1, 554, 324, 508},
        {0xB7, 0, 0, 184},     {0xF7, 0, 0, 184},     {0x10, 0, 0, 184},     {0x20, 0, 0, 434},
        {0x60, 0, 0, 304},     {0x18, 0, 0, 184},     {0x41, 0, 0, 184},     {0x50, 0, 0, 184},
        {0x38, 0, 0, 184},     {0x0F, 0, 0, 184},     {0x121, 0, 0, 184},
        {0x7FFF, 0, 0, 184},
        // A page whose largest cell is below 0 counts as empty.
        {-1, 0, 0, 0},         {int16_t(0x8021), 0, 0, 0},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        auto p = play_score(pc, [&](TonebookData& d) { d.beat_rec[0][0][0] = c.code; });
        EXPECT_EQ(p.took_us, c.total_ms * 1000) << std::hex << c.code;
        // The time is checked before this point because a silent cell must still take its gaps.
        // Leaving here also keeps 0 out of div_of.
        if (c.hz == 0) {
            EXPECT_TRUE(p.tones.empty()) << std::hex << c.code;
            continue;
        }
        ASSERT_EQ(p.tones.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(p.tones[0].start_us, 0u) << std::hex << c.code;
        EXPECT_EQ(p.tones[0].divisor, div_of(c.hz)) << std::hex << c.code;
        EXPECT_EQ(p.tones[0].dur_us, c.sound_ms * 1000) << std::hex << c.code;
    }
}

TEST(Play, EveryNoteOfTheThreeOctavesSoundsItsPitch) {
    // Degrees 1..7 of each octave, natural and then sharp, one per cell: a
    // sharp 3 sounds F, a sharp 7 the C above, the high sharp 7 is silent.
    struct Note {
        int16_t code;
        int hz;
    };
    // The 42 codes fill seven bars of six slots. The one silent code comes last, so every tone's
    // index is also its cell's index.
    const Note notes[] = {
        {0x11, 131}, {0x12, 147}, {0x13, 165}, {0x14, 175}, {0x15, 196}, {0x16, 220}, {0x17, 247},
        {0x91, 139}, {0x92, 156}, {0x93, 175}, {0x94, 185}, {0x95, 208}, {0x96, 233}, {0x97, 262},
        {0x21, 262}, {0x22, 294}, {0x23, 330}, {0x24, 349}, {0x25, 392}, {0x26, 440}, {0x27, 494},
        {0xA1, 277}, {0xA2, 311}, {0xA3, 349}, {0xA4, 370}, {0xA5, 415}, {0xA6, 466}, {0xA7, 523},
        {0x31, 523}, {0x32, 587}, {0x33, 659}, {0x34, 698}, {0x35, 784}, {0x36, 880}, {0x37, 988},
        {0xB1, 554}, {0xB2, 622}, {0xB3, 698}, {0xB4, 740}, {0xB5, 831}, {0xB6, 932}, {0xB7, 0},
    };
    testpc::PC pc;
    auto p = play_score(pc, [&](TonebookData& d) {
        // Cells run slot first, then bar: note 13, code 0x97, lands in bar 2, slot 1.
        for (size_t i = 0; i < std::size(notes); i++) d.beat_rec[0][i / 6][i % 6] = notes[i].code;
    });
    std::vector<uint32_t> want, got;
    for (auto& n : notes)
        if (n.hz) want.push_back(div_of(n.hz));
    for (auto& t : p.tones) got.push_back(t.divisor);
    EXPECT_EQ(got, want);
    // Each long note takes 508 ms with its gaps, so tone i starts at i * 508 ms; the last cell
    // adds only its 184 ms, and the empty bars after it add nothing.
    for (size_t i = 0; i < p.tones.size(); i++) EXPECT_EQ(p.tones[i].start_us, i * 508000u) << i;
    EXPECT_EQ(p.took_us, 41 * 508000u + 184000u);
}

// The 0x22 makes the page count as having notes, so the two negative cells are walked through
// rather than skipped with the page. Each costs 2 * 92 = 184 ms, which puts the note at 368 ms.
TEST(Play, NegativeCellsOnAPageWithNotesAreSilentWithTwoGaps) {
    testpc::PC pc;
    auto p = play_score(pc, [](TonebookData& d) {
        d.beat_rec[0][0][0] = -1;
        d.beat_rec[0][0][1] = int16_t(0x8021);
        d.beat_rec[0][0][2] = 0x22;
    });
    ASSERT_EQ(p.tones.size(), 1u);
    EXPECT_EQ(p.tones[0].start_us, 2 * 184000u);
    EXPECT_EQ(p.tones[0].divisor, div_of(294));
}

TEST(Play, HoldsLengthenTheQuarterNoteBeforeThemInTheSameBar) {
    struct Case {
        const char* name;
        std::vector<int16_t> cells;  // from bar 0, slot 0
        std::vector<std::pair<uint64_t, uint64_t>> tones_ms;  // start, length
        uint64_t total_ms;
    };
    // A hold adds a beat to the note and still takes its own two gaps when its turn comes. For two
    // holds the tone lasts 3 * 324 = 972, its gaps end at 1156, and the holds' 2 * 184 bring the
    // next note to 1524. A cell of 0 takes no time but ends the count of holds.
    const Case cases[] = {
        {"two holds", {0x21, 0x10, 0x10, 0x23, 0, 0}, {{0, 972}, {1524, 324}}, 1524 + 508},
        {"a hold in the next bar does not carry", {0, 0, 0, 0, 0, 0x21, 0x10}, {{0, 324}}, 508 + 184},
        {"a short note is not lengthened", {0x61, 0x10, 0x23}, {{0, 157}, {249 + 184, 324}}, 249 + 184 + 508},
        {"counting stops at the first other cell", {0x21, 0x10, 0, 0x10}, {{0, 648}}, 832 + 2 * 184},
        {"a hold after a sharp", {0xA4, 0x10, 0x10, 0x10, 0x10, 0x10}, {{0, 1944}}, 2128 + 5 * 184},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        auto p = play_score(pc, [&](TonebookData& d) {
            // The seventh cell of a case goes to bar 1, slot 0, which is how the hold in the next
            // bar is placed.
            for (size_t i = 0; i < c.cells.size(); i++) d.beat_rec[0][i / 6][i % 6] = c.cells[i];
        });
        ASSERT_EQ(p.tones.size(), c.tones_ms.size()) << c.name;
        for (size_t i = 0; i < p.tones.size(); i++) {
            EXPECT_EQ(p.tones[i].start_us, c.tones_ms[i].first * 1000) << c.name << " tone " << i;
            EXPECT_EQ(p.tones[i].dur_us, c.tones_ms[i].second * 1000) << c.name << " tone " << i;
        }
        EXPECT_EQ(p.took_us, c.total_ms * 1000) << c.name;
    }
}

TEST(Play, TheTempoSetsBeatAndGaps) {
    struct Case {
        int16_t patch;
        uint64_t beat, gap;
    };
    // Patch 39 and -59 give the shortest and longest beat here; at 30 and 39 the gap is already 0,
    // so notes follow each other without silence.
    for (auto c : {Case{39, 104, 0}, Case{-59, 496, 178}, Case{30, 140, 0}, Case{0, 260, 60}}) {
        testpc::PC pc;
        auto p = play_score(pc, [&](TonebookData& d) {
            d.patch = c.patch;
            d.beat_rec[0][0][0] = 0x21;
            d.beat_rec[0][0][1] = 0x22;
            d.beat_rec[0][0][2] = 0x20;
            d.beat_rec[0][0][3] = 0x63;
        });
        ASSERT_EQ(p.tones.size(), 3u) << c.patch;
        // Every long note is followed by two gaps: at patch 0 the second one starts at 260 + 2 *
        // 60 = 380 ms.
        EXPECT_EQ(p.tones[1].start_us, (c.beat + 2 * c.gap) * 1000) << c.patch;
        EXPECT_EQ(p.tones[1].dur_us, c.beat * 1000) << c.patch;
        // The rest keeps its fixed length whatever the tempo.
        EXPECT_EQ(p.tones[2].start_us, (2 * c.beat + 4 * c.gap + 250 + 2 * c.gap) * 1000) << c.patch;
        EXPECT_EQ(p.tones[2].dur_us, uint64_t(short_ms(c.patch)) * 1000) << c.patch;
    }
}

TEST(Play, PagesAreTakenInOrderEmptyOnesSkippedAndThePageRestored) {
    testpc::PC pc;
    auto p = play_score(pc, [](TonebookData& d) {
        // Playback must start from the first page, not from the one on show: beginning at page 5
        // would sound 392 Hz first. The note on page 2 sits in the last slot of the last bar, so a
        // page has to be read to its end.
        d.page = 5;
        d.beat_rec[2][11][5] = 0x21;
        d.beat_rec[5][0][0] = 0x25;
        d.beat_rec[9][6][3] = 0x31;
    });
    ASSERT_EQ(p.tones.size(), 3u);
    EXPECT_EQ(p.tones[0].divisor, div_of(262));
    EXPECT_EQ(p.tones[1].divisor, div_of(392));
    EXPECT_EQ(p.tones[2].divisor, div_of(523));
    EXPECT_EQ(p.tones[1].start_us, 508000u);
    // Only the three notes take time; empty pages and empty cells add none.
    EXPECT_EQ(p.took_us, 3 * 508000u);
    EXPECT_EQ(p.r.after.page, 5);
}

TEST(Play, AnEmptyScorePlaysNothingAndTakesNoTime) {
    testpc::PC pc;
    auto p = play_score(pc, [](TonebookData& d) {
        d.page = 7;
        d.dx = 4;
    });
    EXPECT_TRUE(p.tones.empty());
    EXPECT_EQ(p.took_us, 0u);
    EXPECT_EQ(p.r.after.page, 7);
    EXPECT_EQ(p.r.after.dx, 4);
}

// Two long and two short notes on page 3, with page 0 on show, so the page left afterwards tells a
// stop (3) from a finished playback (0). Undisturbed, the notes start at 0, 508, 1016 and 1265 ms
// and playback ends at 1514 ms.
void two_notes(TonebookData& d) {
    d.page = 0;
    d.beat_rec[3][0][0] = 0x21;
    d.beat_rec[3][0][1] = 0x23;
    d.beat_rec[3][0][2] = 0x61;
    d.beat_rec[3][0][3] = 0x65;
}

TEST(Play, EscStopsAfterTheCellAndItsFirstGapAndStaysOnThePage) {
    testpc::PC pc;
    auto p = play_score(pc, two_notes, "wait:100 Esc");
    ASSERT_EQ(p.tones.size(), 1u);
    // Esc is pressed at 100 ms but acted on only after the note and one gap: 324 + 92 = 416 ms.
    // The second gap is not waited for.
    EXPECT_EQ(p.took_us, 416000u);
    EXPECT_EQ(p.r.after.page, 3);
}

TEST(Play, EscDuringAShortNoteStopsRightAfterIt) {
    testpc::PC pc;
    // The short note starts at 1016 ms.
    auto p = play_score(pc, two_notes, "wait:1100 Esc");
    ASSERT_EQ(p.tones.size(), 3u);
    // After a short note the key is looked at before its single gap, so the stop comes at 1173 ms
    // and not at 1265 ms.
    EXPECT_EQ(p.took_us, (1016u + 157u) * 1000);
    EXPECT_EQ(p.r.after.page, 3);
}

TEST(Play, AnyOtherKeyPausesUntilTheNextKeyEvenEsc) {
    testpc::PC pc;
    // The x pressed at 100 ms is seen at 416 ms and starts the pause. The Esc at 1100 ms is used
    // up in ending it, so all four notes play and page 0 comes back.
    auto p = play_score(pc, two_notes, "wait:100 x wait:1000 Esc");
    ASSERT_EQ(p.tones.size(), 4u);
    // Paused from 416 ms to 1100 ms, then the second gap.
    EXPECT_EQ(p.tones[1].start_us, 1192000u);
    EXPECT_EQ(p.r.after.page, 0);
    // The second note starts at 1100 + 92 = 1192 ms, and the rest runs at its usual pace.
    EXPECT_EQ(p.took_us, 1192000u + 508000u + 2 * 249000u);
}

TEST(Play, KeysWaitingBeforeTheStartAreSeenAtTheFirstCell) {
    testpc::PC pc;
    // Two keys at once: the first pauses, the second resumes at once.
    auto p = play_score(pc, two_notes, "F5 F6");
    ASSERT_EQ(p.tones.size(), 4u);
    // Both keys are taken at the same moment, so the total is the same 1514 ms as without any key.
    EXPECT_EQ(p.took_us, 2 * 508000u + 2 * 249000u);
}

}  // namespace
