#include "convert/formats.h"

#include <cctype>

#include "convert/midi.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

Outcome read_mus_bytes(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    return parse_mus(bytes, out.score);
}

}  // namespace

const std::vector<Format>& formats() {
    static const std::vector<Format> table = {
        {".mus", "tonebook score", read_mus_bytes, write_mus},
        {".txt", "jianpu text", read_text, write_text},
        {".musicxml", "MusicXML", read_musicxml, write_musicxml},
        {".xml", "MusicXML", read_musicxml, nullptr},
        {".mxl", "compressed MusicXML", read_musicxml, write_mxl},
        {".mid", "Standard MIDI File", read_midi, write_midi},
        {".pdf", "printable sheet, A4 pages", nullptr, write_sheet_pdf},
        {".svg", "printable sheet, pages one below the other", nullptr, write_sheet_svg},
        {".png", "printable sheet, pages one below the other", nullptr, write_sheet_png},
        {".wav", "the speaker's sound, 48 kHz", nullptr, write_wav},
        {".wav", "a recorded melody, heard note by note", read_sound, nullptr},
        {".flac", "a recorded melody, heard note by note", read_sound, nullptr},
        {".ogg", "a recorded melody, heard note by note", read_sound, nullptr},
    };
    return table;
}

const Format* format_of(const std::string& path, bool reading) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot);
    for (auto& ch : ext) ch = char(std::tolower((unsigned char)ch));
    for (auto& f : formats())
        if (ext == f.ext && (reading ? f.read != nullptr : f.write != nullptr)) return &f;
    return nullptr;
}

std::string format_list(bool inputs) {
    std::string s;
    for (auto& f : formats()) {
        if (!(inputs ? f.read != nullptr : f.write != nullptr)) continue;
        if (!s.empty()) s += ", ";
        s += std::string(f.ext) + " (" + f.what + ")";
    }
    return s;
}

Outcome write_midi(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    MidiTrack tr;
    tr.name = st.title;
    tr.tempo_us = quarter_ms(st.speed) * 1000;
    Timeline t;
    if (st.timing == Timing::Played) {
        // One tick is one millisecond: the player's times are whole milliseconds.
        t = played_timeline(song.score, st.speed);
        for (auto& n : t.notes) n.start /= 1000, n.dur /= 1000;
        for (auto& b : t.bars) b.start /= 1000, b.length /= 1000;
        t.end /= 1000;
        tr.division = quarter_ms(st.speed);
    } else {
        t = notation_timeline(song.score);
        tr.division = kTicksPerQuarter;
        tr.time_signatures = true;
    }
    out = midi_bytes(t, tr);
    Outcome r;
    r.ok = true;
    if (t.notes.empty()) r.warnings.push_back("the score has no notes to sound");
    return r;
}

}  // namespace tbscore
