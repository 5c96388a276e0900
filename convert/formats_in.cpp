// The formats that bring music into a score, and the writers of the
// editable forms (.MUS, jianpu text, MusicXML).
#include <string_view>

#include "convert/formats.h"
#include "convert/jianpu_text.h"
#include "convert/midi_in.h"
#include "convert/musicxml.h"
#include "convert/musicxml_out.h"

namespace tbscore {

namespace {

// What did not fit the grid exactly, one warning per change.
Outcome imported(const ImportResult& r) {
    Outcome o;
    o.ok = r.ok;
    o.error = r.error;
    o.warnings = r.reports;
    return o;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

Outcome read_text(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    TextReadResult r = parse_jianpu_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                         out.score);
    if (r.headers.title) out.title = *r.headers.title;
    if (r.headers.speed) out.speed = *r.headers.speed;
    if (r.ok) song_of_grid(out);
    return r;
}

Outcome read_musicxml(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out) {
    out = Song{};
    TextHeaders h;
    ImportOptions io;
    io.truncate = opt.truncate;
    auto r = imported(import_musicxml_bytes(bytes, out.score, io, &h));
    if (h.title) out.title = *h.title;
    if (r.ok) song_of_grid(out);
    return r;
}

Outcome read_midi(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out) {
    out = Song{};
    ImportOptions io;
    io.truncate = opt.truncate;
    Outcome r = imported(import_midi_bytes(bytes, out.score, io));
    if (r.ok) song_of_grid(out);
    return r;
}

Outcome write_mus(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Score s;
    Outcome r = song_grid(song, st, s);
    if (r.ok) out = mus_bytes(s);
    return r;
}

Outcome write_text(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    TextHeaders h;
    if (st.title_given) h.title = st.title;
    if (st.speed_given) h.speed = st.speed;
    out = bytes_of(jianpu_text(song.score, h));
    Outcome r;
    r.ok = true;
    return r;
}

Outcome write_musicxml(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    out = bytes_of(musicxml_document(song.score, st.title, st.speed));
    Outcome r;
    r.ok = true;
    bool any = false;
    for (int p = 0; p < kPages; ++p) any = any || !song.score.page_empty(p);
    if (!any) r.warnings.push_back("the score is empty: one measure of rest written");
    return r;
}

Outcome write_mxl(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r = write_musicxml(song, st, out);
    std::string xml(out.begin(), out.end());
    if (!mxl_bytes(xml, out, r.error)) r.ok = false;
    return r;
}

}  // namespace tbscore
