// MusicXML and MIDI through the model: a song with everything the model
// holds comes back from our MusicXML whole and from our MIDI as the notes it
// plays; MIDI played by hand is quantized to what was meant; tbconv's own
// played timing is recognised; what cannot be kept is said with its measures.
#include <gtest/gtest.h>

#include <random>

#include "convert/grid.h"
#include "convert/midi.h"
#include "convert/musicxml.h"
#include "convert/play_order.h"
#include "convert/smf.h"
#include "convert/timeline.h"
#include "tests/convert/rich_piece.h"

using namespace tbscore;
using namespace tbtest;

namespace {

// Writes the piece once and reads it back from two containers, comparing field by field rather
// than whole pieces, so that a failure names the measure and the property that differs. Tuplets
// get their own comparison because their numbering may change on the way.
TEST(MusicXmlModel, OurDocumentReadsBackToTheSamePiece) {
    Piece p = rich_piece();
    std::string xml = musicxml_of(p, 0);
    // The reader is handed only bytes, with no flag for the container, so it has to tell plain XML
    // from a compressed file by the content itself.
    for (bool compressed : {false, true}) {
        std::vector<uint8_t> bytes(xml.begin(), xml.end());
        std::string err;
        if (compressed) { ASSERT_TRUE(mxl_bytes(xml, bytes, err)) << err; }
        Piece back;
        std::vector<Warning> w;
        ASSERT_TRUE(read_musicxml_piece(bytes, back, w, err)) << err;
        // The streamed text is evaluated only when the check fails, so w[0] is read only if there
        // is a warning to show.
        EXPECT_TRUE(w.empty()) << warning_line(w[0]);
        EXPECT_EQ(back.header, p.header);
        EXPECT_EQ(back.verses, 2);
        // This has to stop the test on a mismatch, since the loop below indexes back.measures by
        // positions in p. The note count and the tuplet count are asserted further down for the
        // same reason.
        ASSERT_EQ(back.measures.size(), p.measures.size());
        for (size_t i = 0; i < p.measures.size(); ++i) {
            const Measure &a = p.measures[i], &b = back.measures[i];
            SCOPED_TRACE("measure " + std::to_string(a.number));
            EXPECT_EQ(b.number, a.number);
            EXPECT_EQ(b.time, a.time);
            EXPECT_EQ(b.key, a.key);
            EXPECT_EQ(b.pickup, a.pickup);
            EXPECT_EQ(b.left, a.left);
            EXPECT_EQ(b.right, a.right);
            EXPECT_EQ(b.endings, a.endings);
            EXPECT_EQ(b.jumps, a.jumps);
            EXPECT_EQ(b.words, a.words);
            EXPECT_EQ(b.tempo_text, a.tempo_text);
            EXPECT_EQ(b.metronome, a.metronome);
            ASSERT_EQ(b.notes.size(), a.notes.size());
            for (size_t k = 0; k < a.notes.size(); ++k) {
                // Copies, because the tuplet lists are emptied before the final comparison and p
                // is needed unchanged for the second pass.
                Note x = a.notes[k], y = b.notes[k];
                // Tuplets by their ratio and nesting, not their numbering.
                ASSERT_EQ(x.tuplets.size(), y.tuplets.size()) << "note " << k;
                for (size_t t = 0; t < x.tuplets.size(); ++t) {
                    // A note holds indexes into its own piece's tuplet table, so each side is
                    // looked up in its own piece: x in p, y in back. Comparing the indexes
                    // directly would fail on a mere renumbering.
                    EXPECT_EQ(p.tuplets[size_t(x.tuplets[t])].actual, back.tuplets[size_t(y.tuplets[t])].actual);
                    EXPECT_EQ(p.tuplets[size_t(x.tuplets[t])].normal, back.tuplets[size_t(y.tuplets[t])].normal);
                    EXPECT_EQ(p.tuplets[size_t(x.tuplets[t])].unit, back.tuplets[size_t(y.tuplets[t])].unit);
                }
                // With the indexes gone, note equality covers whatever else the note holds.
                x.tuplets.clear(), y.tuplets.clear();
                EXPECT_EQ(x, y) << "note " << k;
            }
        }
    }
    // Written as a musician reads it: B natural in 1=F, the key, the lyrics.
    EXPECT_NE(xml.find("<step>B</step>\n          <octave>4</octave>"), std::string::npos);
    EXPECT_NE(xml.find("<accidental>natural</accidental>"), std::string::npos);
    // One flat, which is the key signature of F major; B natural needs its accidental written
    // because this signature flattens B.
    EXPECT_NE(xml.find("<fifths>-1</fifths>"), std::string::npos);
    EXPECT_NE(xml.find("<text>朵</text>"), std::string::npos);
    EXPECT_NE(xml.find("<extend />"), std::string::npos);
}

// A written pitch in a transposing part: the model keeps what sounds.
TEST(MusicXmlModel, TransposingPartsSpellingAndWhatIsNotKept) {
    // Builds a two-part document around the given pieces: attrs follow the divisions in measure 1,
    // notes fill that measure, and more is put after it, still in the first part. With 2 divisions
    // to a quarter, a duration of 8 is a full 4/4 measure, as in the Piano part's rest.
    auto doc = [](const std::string& attrs, const std::string& notes, const std::string& more = "") {
        return "<score-partwise><part-list><score-part id='P1'><part-name>Clarinet</part-name></score-part>"
               "<score-part id='P2'><part-name>Piano</part-name></score-part></part-list><part id='P1'>"
               "<measure number='1'><attributes><divisions>2</divisions>" + attrs + "</attributes>" + notes +
               "</measure>" + more + "</part><part id='P2'><measure number='1'><note><rest/><duration>8</duration></note>"
               "</measure></part></score-partwise>";
    };
    // B flat clarinet written in 1=D (two sharps), sounding in 1=C.
    std::string x = doc("<key><fifths>2</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"
                        "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>",
                        "<note><pitch><step>D</step><octave>5</octave></pitch><duration>4</duration><type>half</type></note>"
                        "<note><pitch><step>G</step><alter>1</alter><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>"
                        "<note><pitch><step>A</step><alter>0.5</alter><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>"
                        "<note><chord/><pitch><step>C</step><octave>6</octave></pitch><duration>2</duration><type>quarter</type></note>",
                        "<measure number='2'><note><pitch><step>E</step><octave>5</octave></pitch><duration>8</duration><voice>1</voice><type>whole</type></note>"
                        "<backup><duration>8</duration></backup><note><rest/><duration>8</duration><voice>2</voice></note>"
                        "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched><duration>0</duration><voice>1</voice></note></measure>");
    Piece p;
    std::vector<Warning> w;
    std::string err;
    ASSERT_TRUE(read_musicxml_piece({x.begin(), x.end()}, p, w, err)) << err;
    ASSERT_EQ(p.measures.size(), 2u);
    const Measure& m = p.measures[0];
    // Two sharps written, sounding two semitones lower: each semitone pair down takes two steps
    // off the circle of fifths, so 2 becomes 0.
    EXPECT_EQ(m.key.fifths, 0);
    ASSERT_GE(m.notes.size(), 3u);
    // D5 is key 74, and the chromatic transposition of -2 makes it 72. The model's key and note
    // must be used together here, since the note stores a degree and not an absolute pitch.
    EXPECT_EQ(midi_pitch(m.key, m.notes[0]), 72);  // written D5 sounds C5
    EXPECT_EQ(m.notes[0].degree, 1);
    EXPECT_EQ(m.notes[1].degree, 4);  // written G#5 sounds F#5: #4, not b5
    EXPECT_EQ(m.notes[1].alter, 1);
    // The chord gives its top note (written C6 sounds B flat 5: b7).
    EXPECT_EQ(m.notes[2].degree, 7);
    EXPECT_EQ(m.notes[2].alter, -1);
    std::string all;
    // The warnings are joined so that the checks can look for each phrase without depending on the
    // order in which they were raised.
    for (auto& x : w) all += warning_line(x) + "\n";
    for (const char* said : {"measure 1: microtones", "measure 1: chords give their top note", "measure 1: a further part (Piano) is not read",
                             "measure 2: a second voice is not read", "measure 2: unpitched (percussion) notes"})
        EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;
    EXPECT_NE(all.find("measure 2: a note of a length no note value writes"), std::string::npos) << all;  // the unpitched 0
    // Five phrases from the loop and the one about the note length make six, so an additional or
    // repeated warning fails here even though every expected phrase was found.
    EXPECT_EQ(w.size(), 6u) << all;
}

// Checks the MIDI output at two levels: first the raw events, parsed without the model, then the
// piece the MIDI reader makes of the same bytes. Repeats are played out in the file, so the result
// is compared by what sounds and not measure by measure.
TEST(MidiModel, OurFilePlaysTheRepeatsAndReadsBackToTheNotesItPlays) {
    Piece p = rich_piece();
    // (a quintuplet is heard as the nearest sixteenths: not here)
    for (auto& x : p.measures[5].notes)
        if (!x.tuplets.empty()) x.tuplets = {2}, x.base = x.tuplets.size() > 1 ? k32nd : k16th;
    // The whole measure is replaced with eighths, sixteenths and a quarter, so that its lengths
    // can come back exactly and the check for no warnings below can hold.
    p.measures[5].notes = {n(1, kEighth, 0, 0), n(2, k16th), n(3, k16th), n(4, kEighth), n(5, kQuarter, 1)};
    std::vector<uint8_t> bytes = midi_of(p, 0);
    smf::File f;
    std::string err;
    ASSERT_TRUE(smf::parse(bytes, f, err)) << err;
    // Meta events: the title, tempo, key (1=F, then 1=D), metre, lyrics.
    std::vector<std::string> lyrics;
    int keys = 0, sigs = 0;
    // The metadata is looked for in the first track only. Status 0xFF marks a meta event, and d1
    // then holds its type.
    for (auto& e : f.tracks[0].events) {
        if (e.status != 0xFF) continue;
        if (e.d1 == smf::kTrackName) { EXPECT_EQ(std::string(e.data.begin(), e.data.end()), "茉莉花"); }
        // The tempo is three bytes, highest first: 12 × 65536 + 183 × 256 + 53 = 833333, which is
        // 60000000 / 72 rounded down. Only the event at tick 0 is held to this value.
        if (e.d1 == smf::kTempo && e.tick == 0) { EXPECT_EQ(e.data, (std::vector<uint8_t>{0x0C, 0xB7, 0x35})); }  // 833333 us: ♩ = 72
        if (e.d1 == smf::kKeySignature) ++keys;
        if (e.d1 == smf::kTimeSignature) ++sigs;
        if (e.d1 == smf::kLyric) lyrics.push_back(std::string(e.data.begin(), e.data.end()));
    }
    // Lower bounds, so the test does not fix how often a signature is written, only that a change
    // of key and of metre gets into the file.
    EXPECT_GE(keys, 2);
    EXPECT_GE(sigs, 2);
    // Verse 1 the first time through, verse 2 the second, the hyphen joining.
    ASSERT_GE(lyrics.size(), 6u);
    EXPECT_EQ(lyrics[0], "好");
    EXPECT_EQ(lyrics[3], "Hal-");
    EXPECT_EQ(lyrics[4], "美");

    Piece back;
    std::vector<Warning> w;
    ASSERT_TRUE(read_midi_piece(bytes, back, w, err)) << err;
    std::string all;
    for (auto& x : w) all += warning_line(x) + "\n";
    // Everything lies on the file's ticks: nothing moved, nothing lost.
    EXPECT_EQ(all, "");
    EXPECT_EQ(back.header.title, "茉莉花");
    // The file stores microseconds and not beats per minute, so 833333 has to be rounded back to a
    // whole 72.
    EXPECT_EQ(back.header.metronome, (Metronome{kQuarter, 0, 72}));
    EXPECT_TRUE(back.measures[0].pickup);
    EXPECT_EQ(back.measures[0].key.fifths, -1);
    EXPECT_EQ(back.measures.back().key.fifths, 2);
    auto want = sounds(p), got = sounds(back);
    // Grace notes are played, a 32nd at most, taken from their note.
    Piece no_grace = p;
    // Each grace note is swapped for an ordinary 32nd so that it counts as a sounding note. The
    // degree is arbitrary and the time is not taken from the neighbour, so this copy is good for
    // comparing the number of sounds and not their lengths.
    for (auto& m : no_grace.measures)
        for (auto& x : m.notes)
            if (x.grace) x = n(2, k32nd);
    ASSERT_EQ(got.size(), sounds(no_grace).size());
    EXPECT_EQ(got.front(), want.front());
    EXPECT_EQ(back.measures[1].notes[0].lyrics.size(), 1u);
    EXPECT_EQ(back.measures[1].notes[0].lyrics[0].text, "朵");
}

// Makes a one-track file from {on, off, key} triples in ticks. The meta events go in front of the
// notes without being sorted in, so their ticks must not lie after the first note; the callers
// here use tick 0. An empty note list gives a track with meta events alone.
smf::File one_track(int division, std::vector<smf::Event> meta, std::vector<std::array<int, 3>> notes) {
    smf::File f;
    f.division = division;
    auto& t = f.tracks.emplace_back();
    t.events = std::move(meta);
    std::vector<smf::Event> ev;
    for (auto& x : notes) {
        ev.push_back(smf::channel(x[0], 0x90, uint8_t(x[2]), 90));
        ev.push_back(smf::channel(x[1], 0x80, uint8_t(x[2]), 0));
    }
    // Events at the same tick must keep the order they were pushed in: with notes listed in time
    // order, the end of one note then stays ahead of the start of the next. Otherwise a repeated
    // key could be struck again before its release.
    std::stable_sort(ev.begin(), ev.end(), [](auto& a, auto& b) { return a.tick < b.tick; });
    t.events.insert(t.events.end(), ev.begin(), ev.end());
    return f;
}

// Feeds the reader uneven playing and expects exact note values. A second, shorter file then
// checks how a note too short to write is reported.
TEST(MidiModel, PlayedByHandQuantizedToWhatWasMeant) {
    // 3/4 at 480 a quarter, played a little off: a dotted eighth and a
    // sixteenth, a triplet, a dotted quarter and an eighth, staccato quarters.
    std::mt19937 rng(7);
    // Shifts a tick by -20 to 20, at most 1/24 of a quarter. The seed is fixed and braced lists
    // are evaluated left to right, so every run gets the same shifts; adding or moving a call
    // changes all that follow it.
    auto j = [&](int t) { return t + int(rng() % 41) - 20; };
    std::vector<std::array<int, 3>> notes = {
        {j(0), j(360) - 20, 60}, {j(360), j(480) - 10, 62}, {j(480), j(640), 64}, {j(640), j(800), 65}, {j(800), j(960) - 15, 67},
        {j(1440), j(2160) - 30, 69}, {j(2160), j(2400), 67}, {j(2400), j(2720), 65},
        {j(2880), j(3210), 64}, {j(3360), j(3690), 62}, {j(3840), j(4300), 60},
    };
    // The first onset is pinned, since the shift could make it negative and a tick before the
    // start of the file cannot be written.
    notes[0][0] = 0;
    // The metre's second byte is a power of two, so {3, 2, ...} means 3/4 and a measure is 1440
    // ticks. The key bytes mean no sharps or flats, major.
    auto f = one_track(480, {smf::meta(0, smf::kTimeSignature, {3, 2, 24, 8}), smf::meta(0, smf::kKeySignature, {0, 0})}, notes);
    Piece p;
    std::vector<Warning> w;
    std::string err;
    ASSERT_TRUE(read_midi_piece(smf::bytes(f), p, w, err)) << err;
    ASSERT_EQ(p.measures.size(), 3u);
    auto got = sounds(p);
    // Lengths are fractions of a whole note, 1920 ticks here: 360 ticks give 3/16 and 160 give
    // 1/12. Key -1 is a rest. The silent quarter from 960 to 1440 must become one, while the gaps
    // of about 150 ticks after the staccato quarters must be absorbed into full quarters.
    std::vector<std::pair<int, Ratio>> want = {
        {60, Ratio(3, 16)}, {62, Ratio(1, 16)}, {64, Ratio(1, 12)}, {65, Ratio(1, 12)}, {67, Ratio(1, 12)}, {-1, Ratio(1, 4)},
        {69, Ratio(3, 8)}, {67, Ratio(1, 8)}, {65, Ratio(1, 4)}, {64, Ratio(1, 4)}, {62, Ratio(1, 4)}, {60, Ratio(1, 4)},
    };
    // Lists what was read, for the message when the number of sounds is wrong and a comparison by
    // position would say little.
    std::string heard;
    for (auto& g : got) heard += std::to_string(g.first) + " " + length_words(g.second) + "\n";
    ASSERT_EQ(got.size(), want.size()) << heard;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << i;
        EXPECT_EQ(got[i].second, want[i].second) << i << ": " << length_words(got[i].second);
    }
    // Written as notation writes it: a dotted eighth, a triplet of eighths.
    EXPECT_EQ(p.measures[0].notes[0].base, kEighth);
    EXPECT_EQ(p.measures[0].notes[0].dots, 1);
    EXPECT_EQ(p.measures[0].notes[2].tuplets.size(), 1u);
    // Uneven playing alone must not raise a warning; any that appears fails the test with its own
    // text.
    for (auto& x : w) ADD_FAILURE() << warning_line(x);

    // A note too short for the grid: said, with the measure, in a musician's words.
    notes = {{0, 600, 60}, {600, 630, 62}, {630, 960, 64}, {960, 1440, 65}};
    // The second note lasts from 600 to 630, 30 ticks, a quarter of the 120 that make a sixteenth
    // at this division.
    f = one_track(480, {}, notes);
    ASSERT_TRUE(read_midi_piece(smf::bytes(f), p, w, err)) << err;
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(warning_line(w[0]), "measure 1: a note shorter than a sixteenth left out");
}

// Exports each song with the player's timing, whose lengths are not plain note values, and expects
// the reader to recover both the speed and the written notes. Speeds 1 and 99 are the ends of the
// range.
TEST(MidiModel, TbconvsPlayedTimingIsRecognised) {
    const std::string songs = std::string(TB_SOURCE_DIR) + "/songs/";
    for (const char* song : {"FRERE", "MOLIHUA", "ODETOJOY"}) {
        Score s;
        ASSERT_TRUE(read_mus(songs + song + ".MUS", s).ok);
        for (int speed : {1, 44, 99}) {
            Piece p;
            std::vector<Warning> w;
            std::string err;
            ASSERT_TRUE(read_midi_piece(played_midi_of(s, speed, song), p, w, err)) << err;
            ASSERT_EQ(w.size(), 1u) << warning_line(w[1]);
            // The phrase stops right after the number, so for speed 1 it would also match a
            // message about speed 10. The header check that follows settles the exact value.
            EXPECT_NE(w[0].text.find("tbconv's played timing (speed " + std::to_string(speed)), std::string::npos) << w[0].text;
            EXPECT_EQ(p.header.speed, speed);
            // The expected side is built straight from the score's cells and never passes through
            // MIDI, so it is the same at every speed.
            EXPECT_EQ(sounds(p), sounds(piece_of_grid(s))) << song << " at speed " << speed;
        }
    }
}

// Each file breaks a different requirement: a header cut off after its four-letter tag, a division
// with the top bit set, which means SMPTE frames instead of ticks per quarter, a division of 0,
// which gives ticks no length, and a valid file without a note. The message only has to contain
// the given phrase.
TEST(MidiModel, BadFilesAreRefusedClearly) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {{'M', 'T', 'h', 'd'}, "not a readable MIDI file"},
        {smf::bytes(one_track(0x8000 | 25, {}, {{0, 10, 60}})), "SMPTE"},
        {smf::bytes(one_track(0, {}, {{0, 10, 60}})), "division is 0"},
        {smf::bytes(one_track(480, {}, {})), "holds no notes"},
    };
    for (auto& c : cases) {
        Piece p;
        std::vector<Warning> w;
        std::string err;
        EXPECT_FALSE(read_midi_piece(c.bytes, p, w, err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(PlayOrder, RepeatsEndingsAndJumps) {
    auto piece = [](std::vector<Measure> ms) {
        Piece p;
        p.measures = std::move(ms);
        return p;
    };
    // A measure reduced to what steers playback: its left and right bar lines, the passes on which
    // it is played as an ending, and its jump marks.
    auto m = [](BarStyle l, BarStyle r, std::vector<int> endings = {}, uint16_t jumps = 0) {
        Measure x;
        x.left = l, x.right = r, x.endings = std::move(endings), x.jumps = jumps;
        return x;
    };
    const BarStyle S = BarStyle::Single, N = BarStyle::None, RS = BarStyle::RepeatStart, RE = BarStyle::RepeatEnd;
    // The order lists measure indexes from 0. In the D.S. case, To Coda on measure 2 is passed
    // over the first time; after the jump from 3 back to the segno on 1 it takes effect and leads
    // from 2 to the coda on 4. Fine is likewise ignored until the D.C. has been taken.
    const struct {
        const char* what;
        Piece p;
        std::vector<int> order;
    } cases[] = {
        {"a repeat from the start", piece({m(N, S), m(N, RE), m(N, S)}), {0, 1, 0, 1, 2}},
        {"a repeat from its sign", piece({m(N, S), m(RS, S), m(N, RE), m(N, S)}), {0, 1, 2, 1, 2, 3}},
        {"first and second endings", piece({m(RS, S), m(N, RE, {1}), m(N, S, {2}), m(N, S)}), {0, 1, 0, 2, 3}},
        {"three times with endings 1.2. and 3.", piece({m(N, S), m(N, RE, {1, 2}), m(N, S, {3})}), {0, 1, 0, 1, 0, 2}},
        {"D.C. al Fine", piece({m(N, S), m(N, S, {}, kFine), m(N, S, {}, kDaCapo)}), {0, 1, 2, 0, 1}},
        {"D.S. al Coda", piece({m(N, S), m(N, S, {}, kSegno), m(N, S, {}, kToCoda), m(N, S, {}, kDalSegno), m(N, S, {}, kCoda)}),
         {0, 1, 2, 3, 1, 2, 4}},
    };
    for (auto& c : cases) {
        std::vector<int> got;
        // Only the measure index of each step is compared.
        for (auto& pl : play_order(c.p)) got.push_back(pl.measure);
        EXPECT_EQ(got, c.order) << c.what;
    }
}

}  // namespace
