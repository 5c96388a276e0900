// MusicXML and MIDI in and out.
#include <string_view>

#include "convert/formats.h"
#include "convert/midi.h"
#include "convert/musicxml.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

namespace {

// A song of another program's music: the piece, its title and speed.
Outcome song_of_piece(bool ok, std::string err, std::vector<Warning> warnings, Song& out) {
    Outcome r;
    r.ok = ok;
    if (!ok) {
        r.error = std::move(err);
        out = Song{};
        return r;
    }
    r.warnings = std::move(warnings);
    out.title = out.piece.header.title;
    out.speed = out.piece.header.speed;
    return r;
}

}  // namespace

Outcome read_musicxml(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    std::vector<Warning> w;
    std::string err;
    bool ok = read_musicxml_piece(bytes, out.piece, w, err);
    return song_of_piece(ok, err, w, out);
}

Outcome read_midi(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    std::vector<Warning> w;
    std::string err;
    bool ok = read_midi_piece(bytes, out.piece, w, err);
    return song_of_piece(ok, err, w, out);
}

// The piece with what the command line resolved: the title, and the speed
// when one was given (else the piece's tempo mark plays it).
Piece piece_to_write(const Song& song, const Settings& st, int& speed) {
    Piece p = song.piece;
    p.header.title = st.title;
    speed = st.speed_given ? st.speed : 0;
    return p;
}

Outcome write_musicxml(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    int speed = 0;
    Piece p = piece_to_write(song, st, speed);
    out = bytes_of(musicxml_of(p, speed));
    Outcome r;
    r.ok = true;
    if (p.measures.empty()) r.warnings.push_back("the score is empty: one measure of rest written");
    return r;
}

Outcome write_mxl(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r = write_musicxml(song, st, out);
    // The XML is copied first because out holds it now and is also where the packed bytes go.
    // Warnings from write_musicxml stay in r, and a packing failure turns its ok to false.
    std::string xml(out.begin(), out.end());
    if (!mxl_bytes(xml, out, r.error)) r.ok = false;
    return r;
}

Outcome write_midi(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r;
    bool sounds = false;
    if (st.timing == Timing::Played) {
        // As tonebook plays it: the grid's cells.
        Score s;
        r = song_grid(song, st, s, false);
        if (!r.ok) return r;
        out = played_midi_of(s, st.speed, st.title);
        sounds = !played_timeline(s, st.speed).notes.empty();
    } else {
        int speed = 0;
        Piece p = piece_to_write(song, st, speed);
        out = midi_of(p, speed);
        r.ok = true;
        for (auto& m : p.measures)
            for (auto& n : m.notes) sounds = sounds || (!n.rest() && !n.grace);
    }
    if (!sounds) r.warnings.push_back("the score has no notes to sound");
    return r;
}

}  // namespace tbscore
