/*
 * Writes a Score as a MusicXML document and packs such a document into a compressed file, all in
 * memory. musicxml_document takes bars and notes from notation_timeline, converts ticks to
 * eighths, and has add_note write each note or filling rest as one or more written values. One
 * index runs through the notes across all bars, so they must come ordered by start. mxl_bytes is a
 * separate step that takes the finished text and reads the archive back from the buffer it was
 * built in.
 */
#include "convert/musicxml_out.h"

#include <cstdio>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <zip.h>

#include "convert/timeline.h"

namespace tbscore {

namespace {

// Must agree with the "divisions" of 2 per quarter written in the first measure, or every duration
// would be misread.
constexpr int64_t kEighthTicks = kTicksPerQuarter / 2;  // one division

// The written note values in eighths, longest first, with their dots.
struct Value {
    int eighths;
    const char* type;
    bool dot;
};
// The order matters, as values_of takes the first entry that fits; the final 1 makes sure that its
// loop ends.
const Value kValues[] = {{12, "whole", true}, {8, "whole", false}, {6, "half", true}, {4, "half", false},
                         {3, "quarter", true}, {2, "quarter", false}, {1, "eighth", false}};

// A length in eighths as written values, longest first (tied for a note).
std::vector<const Value*> values_of(int64_t eighths) {
    std::vector<const Value*> out;
    while (eighths > 0)
        for (auto& v : kValues)
            if (v.eighths <= eighths) {
                out.push_back(&v);
                eighths -= v.eighths;
                break;
            }
    return out;
}

void text_child(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// A negative key writes a rest. Others are split as MIDI keys: 61 gives 61 % 12 = 1, a C sharp,
// and octave 61 / 12 - 1 = 4.
void add_note(pugi::xml_node measure, int key, int64_t eighths) {
    static const char* steps[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static const bool sharp[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    auto parts = values_of(eighths);
    for (size_t i = 0; i < parts.size(); ++i) {
        // The children are appended in the order the MusicXML format prescribes for a note, so
        // keep that order when adding one.
        auto n = measure.append_child("note");
        if (key < 0) {
            n.append_child("rest");
        } else {
            auto p = n.append_child("pitch");
            text_child(p, "step", steps[key % 12]);
            if (sharp[key % 12]) text_child(p, "alter", "1");
            text_child(p, "octave", std::to_string(key / 12 - 1));
        }
        text_child(n, "duration", std::to_string(parts[i]->eighths));
        // Pieces of one note are joined by ties: the first only starts one, the last only stops
        // one, and a middle piece does both. Rests are never tied.
        bool tie_in = key >= 0 && i > 0, tie_out = key >= 0 && i + 1 < parts.size();
        if (tie_in) n.append_child("tie").append_attribute("type") = "stop";
        if (tie_out) n.append_child("tie").append_attribute("type") = "start";
        text_child(n, "voice", "1");
        text_child(n, "type", parts[i]->type);
        if (parts[i]->dot) n.append_child("dot");
        // The key signature has no sharps, so each sharp note shows its own.
        if (key >= 0 && sharp[key % 12]) text_child(n, "accidental", "sharp");
        if (tie_in || tie_out) {
            auto nt = n.append_child("notations");
            if (tie_in) nt.append_child("tied").append_attribute("type") = "stop";
            if (tie_out) nt.append_child("tied").append_attribute("type") = "start";
        }
    }
}

}  // namespace

std::string musicxml_document(const Score& s, const std::string& title, int speed) {
    Timeline t = notation_timeline(s);
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype)
        .set_value("score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                   "\"http://www.musicxml.org/dtds/partwise.dtd\"");
    auto root = doc.append_child("score-partwise");
    root.append_attribute("version") = "3.1";
    if (!title.empty()) text_child(root.append_child("work"), "work-title", title);
    auto enc = root.append_child("identification").append_child("encoding");
    text_child(enc, "software", "tbconv");
    auto sp = root.append_child("part-list").append_child("score-part");
    // The part below must carry this same id, and the MIDI instrument the id of the score
    // instrument.
    sp.append_attribute("id") = "P1";
    text_child(sp, "part-name", "Melody");
    auto si = sp.append_child("score-instrument");
    si.append_attribute("id") = "P1-I1";
    text_child(si, "instrument-name", "Melody");
    auto mi = sp.append_child("midi-instrument");
    mi.append_attribute("id") = "P1-I1";
    text_child(mi, "midi-channel", "1");
    text_child(mi, "midi-program", "1");
    auto part = root.append_child("part");
    part.append_attribute("id") = "P1";

    std::vector<Bar> bars = t.bars;
    bool empty = bars.empty();
    // A score without bars still gets one 4/4 measure, since a part needs at least one.
    if (empty) bars.push_back({0, 4 * kTicksPerQuarter});
    size_t ni = 0;
    int64_t last_len = -1;
    for (size_t b = 0; b < bars.size(); ++b) {
        auto m = part.append_child("measure");
        m.append_attribute("number") = std::to_string(b + 1).c_str();
        int64_t len = bars[b].length / kEighthTicks;
        if (b == 0 || len != last_len) {
            auto a = m.append_child("attributes");
            if (b == 0) {
                text_child(a, "divisions", "2");
                text_child(a.append_child("key"), "fifths", "0");
            }
            auto tm = a.append_child("time");
            // An even count of eighths is shown in quarters, an odd one in eighths: 8 gives 4/4, 6
            // gives 3/4, 7 gives 7/8.
            text_child(tm, "beats", std::to_string(len % 2 ? len : len / 2));
            text_child(tm, "beat-type", len % 2 ? "8" : "4");
            if (b == 0) {
                auto c = a.append_child("clef");
                text_child(c, "sign", "G");
                text_child(c, "line", "2");
            }
            last_len = len;
        }
        if (b == 0) {
            // Shown as a whole number of quarters a minute, played exactly.
            char bpm[32], shown[32];
            std::snprintf(bpm, sizeof bpm, "%.2f", 60000.0 / quarter_ms(speed));
            std::snprintf(shown, sizeof shown, "%.0f", 60000.0 / quarter_ms(speed));
            auto d = m.append_child("direction");
            d.append_attribute("placement") = "above";
            auto mt = d.append_child("direction-type").append_child("metronome");
            text_child(mt, "beat-unit", "quarter");
            text_child(mt, "per-minute", shown);
            d.append_child("sound").append_attribute("tempo") = bpm;
        }
        if (empty) {
            auto n = m.append_child("note");
            // A whole-measure rest carries no note type, so it is written here and not through
            // add_note.
            n.append_child("rest").append_attribute("measure") = "yes";
            text_child(n, "duration", std::to_string(len));
            text_child(n, "voice", "1");
            continue;
        }
        int64_t now = bars[b].start, end = bars[b].start + bars[b].length;
        // A note goes whole into the bar where it starts. Silence before it and after the last
        // note becomes rests, so the measure adds up: in a bar of 8 eighths, a note at 2 lasting 4
        // gets a rest of 2 on either side.
        for (; ni < t.notes.size() && t.notes[ni].start < end; ++ni) {
            const NoteEvent& n = t.notes[ni];
            if (n.start > now) add_note(m, -1, (n.start - now) / kEighthTicks);
            add_note(m, n.key, n.dur / kEighthTicks);
            now = n.start + n.dur;
        }
        if (now < end) add_note(m, -1, (end - now) / kEighthTicks);
    }
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}

bool mxl_bytes(const std::string& xml, std::vector<uint8_t>& out, std::string& err) {
    static const char kMime[] = "application/vnd.recordare.musicxml";
    static const char kContainer[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!buf) {
        err = "cannot make the compressed file";
        return false;
    }
    // Closing or discarding the archive drops its reference to buf; this extra one keeps the
    // buffer alive to be read back below.
    zip_source_keep(buf);
    zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &ze);
    bool ok = z != nullptr;
    // Does nothing once a step has failed, so the calls can follow each other unchecked. The data
    // is borrowed, not copied, and must last until zip_close, which does the compressing.
    auto add = [&](const char* name, const void* data, size_t len, bool store) {
        if (!ok) return;
        zip_source_t* s = zip_source_buffer(z, data, len, 0);
        zip_int64_t i = s ? zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            // A source belongs to the archive only after zip_file_add succeeds.
            if (s) zip_source_free(s);
            ok = false;
            return;
        }
        zip_set_file_compression(z, zip_uint64_t(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    };
    // The media type first and stored, as the format asks.
    add("mimetype", kMime, sizeof kMime - 1, true);
    add("META-INF/container.xml", kContainer, sizeof kContainer - 1, false);
    // This name must match the full-path in kContainer, which is how a reader finds the score.
    add("score.musicxml", xml.data(), xml.size(), false);
    // A failed zip_close leaves the archive open, so it needs discarding just as after a failed
    // add.
    if (z && (!ok || zip_close(z) != 0)) {
        ok = false;
        zip_discard(z);
    }
    if (ok && zip_source_open(buf) == 0) {
        // The finished size is found by seeking to the end; out is touched only now, when the
        // archive is complete, and a short read counts as failure.
        zip_source_seek(buf, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buf);
        zip_source_seek(buf, 0, SEEK_SET);
        out.resize(size > 0 ? size_t(size) : 0);
        ok = size > 0 && zip_source_read(buf, out.data(), out.size()) == size;
        zip_source_close(buf);
    } else {
        ok = false;
    }
    zip_source_free(buf);
    zip_error_fini(&ze);
    if (!ok) err = "cannot make the compressed file";
    return ok;
}

}  // namespace tbscore
