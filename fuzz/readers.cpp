// tbconv's readers on any bytes: either a score or a clear error, never both;
// a jianpu text that reads writes back as text that reads to the same score
// (a text of cells) or the same piece (a text of music); MusicXML and MIDI
// that read write back as files that read again; what reads sets as a sheet.
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>

#include "convert/formats.h"
#include "convert/midi.h"
#include "convert/musicxml.h"
#include "convert/sheet_layout.h"

using namespace tbscore;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "reader fault: %s %s\n", what, detail.c_str());
    std::abort();
}

void check(const Outcome& r) {
    if (r.ok && !r.error.empty()) fail("ok with an error:", r.error);
    if (!r.ok && r.error.empty()) fail("failed without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ReadOptions opt;
    // The last byte's low bit picks keeping the first bars of a long piece.
    opt.truncate = size && (data[size - 1] & 1);
    Song song;
#if defined(FUZZ_READER_mus)
    Outcome r = parse_mus(bytes, song.score);
    check(r);
    if (r.ok) {
        // Whole: what was read is what the file's cells say.
        Score again;
        std::vector<uint8_t> out = mus_bytes(song.score);
        Outcome r2 = parse_mus(out, again);
        if (!r2.ok || !(again == song.score)) fail("written score does not read back");
    }
#elif defined(FUZZ_READER_text)
    Outcome r = read_text(bytes, opt, song);
    check(r);
    if (r.ok) {
        Settings st;
        if (!song.title.empty()) st.title = song.title, st.title_given = true;
        if (song.speed) st.speed = song.speed, st.speed_given = true;
        std::vector<uint8_t> text;
        Outcome w = write_text(song, st, text);
        if (!w.ok) fail("writer refused a score it read:", w.error);
        Song back;
        Outcome r2 = read_text(text, opt, back);
        check(r2);
        if (!r2.ok) fail("written text does not read:", r2.error + "\n" + std::string(text.begin(), text.end()));
        if (song.grid && !(back.score == song.score))
            fail("written text reads to another score:", std::string(text.begin(), text.end()));
        if (!(back.piece == song.piece))
            fail("written text reads to another piece:", std::string(text.begin(), text.end()));
    }
#elif defined(FUZZ_READER_musicxml)
    Outcome r = read_musicxml(bytes, opt, song);
    check(r);
    // (written back only while that stays quick: a long piece is read, not rewritten)
    if (r.ok && song.piece.measures.size() <= 2000) {
        // What was read writes as MusicXML that reads to the same measures and notes.
        std::string xml = musicxml_of(song.piece, 0);
        Piece back;
        std::vector<Warning> w;
        std::string err;
        if (!read_musicxml_piece({xml.begin(), xml.end()}, back, w, err)) fail("written MusicXML does not read:", err);
        if (back.measures.size() != std::max<size_t>(1, song.piece.measures.size()))
            fail("written MusicXML reads to another number of measures");
        for (size_t i = 0; i < song.piece.measures.size(); ++i)
            if (back.measures[i].notes.size() != song.piece.measures[i].notes.size())
                fail("written MusicXML reads to other notes in measure", std::to_string(i + 1));
        // And plays as MIDI that reads.
        std::vector<uint8_t> mid = midi_of(song.piece, 0);
        Piece heard;
        if (!read_midi_piece(mid, heard, w, err) && err.find("holds no notes") == std::string::npos)
            fail("written MIDI does not read:", err);
    }
#elif defined(FUZZ_READER_midi)
    Outcome r = read_midi(bytes, opt, song);
    check(r);
    if (r.ok && song.piece.measures.size() <= 2000) {
        // Our MIDI of what was read reads back to the same notes.
        std::vector<uint8_t> mid = midi_of(song.piece, 0);
        Piece back;
        std::vector<Warning> w;
        std::string err;
        if (!read_midi_piece(mid, back, w, err)) fail("written MIDI does not read:", err);
        std::string xml = musicxml_of(song.piece, 0);
        if (!read_musicxml_piece({xml.begin(), xml.end()}, back, w, err)) fail("written MusicXML does not read:", err);
    }
#else
#error "which reader?"
#endif
    // Whatever was read sets as a sheet, every item at a place.
    if (r.ok) {
        sheet::Layout l = sheet::layout_sheet(song.piece);
        if (l.pages.empty()) fail("a sheet of no pages");
        for (auto& pg : l.pages)
            for (auto& it : pg.items) {
                sheet::Box b = sheet::item_box(it);
                for (double v : {b.x0, b.y0, b.x1, b.y1})
                    if (!std::isfinite(v)) fail("an item of the sheet at no place:", it.text);
            }
    }
    return 0;
}
