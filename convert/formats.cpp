/*
 * Finds a reader or writer by file extension and runs readers. Every lookup and listing walks the
 * one table that formats() builds on first use, where a null function pointer means that direction
 * is not offered. read_format is the way in for a file: it hands an open descriptor to a streaming
 * reader where the row has one, and otherwise loads the bytes and passes them to the plain reader.
 */
#include "convert/formats.h"

#include <unistd.h>

#include <cctype>

#include "convert/input.h"


namespace tbscore {

const std::vector<Format>& formats() {
    static const std::vector<Format> table = {
        {".mus", "tonebook score", read_mus_bytes, write_mus, kMusLimit},
        {".txt", "jianpu text", read_text, write_text, kTextLimit},
        {".musicxml", "MusicXML", read_musicxml, write_musicxml, kMusicXmlLimit},
        {".xml", "MusicXML", read_musicxml, nullptr, kMusicXmlLimit},
        {".mxl", "compressed MusicXML", read_musicxml, write_mxl, kMxlLimit},
        {".mid", "Standard MIDI File", read_midi, write_midi, kMidiLimit},
        {".pdf", "printable sheet, A4 pages", nullptr, write_sheet_pdf},
        {".svg", "printable sheet, pages one below the other", nullptr, write_sheet_svg},
        {".png", "printable sheet, pages one below the other", nullptr, write_sheet_png},
        {".wav", "the speaker's sound, 48 kHz", nullptr, write_wav, 0, write_wav_file},
        {".wav", "a recorded melody, heard note by note", read_sound, nullptr, kWavLimit, nullptr, read_sound_file},
        {".flac", "a recorded melody, heard note by note", read_sound, nullptr, kFlacLimit, nullptr, read_sound_file},
        {".ogg", "a recorded melody, heard note by note", read_sound, nullptr, kOggLimit, nullptr, read_sound_file},
    };
    return table;
}

// The direction is part of the match, since .wav has one row for writing and another for reading:
// "A.WAV" finds the second when reading and the first when writing, while ".xml" is found only for
// reading.
const Format* format_of(const std::string& path, bool reading) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot);
    for (auto& ch : ext) ch = char(std::tolower((unsigned char)ch));
    for (auto& f : formats())
        if (ext == f.ext && (reading ? f.read != nullptr : f.write != nullptr)) return &f;
    return nullptr;
}

bool read_format_input(const Format& f, const std::string& path, std::vector<uint8_t>& bytes, std::string& err) {
    return read_input(path, f.limit ? f.limit : kDefaultLimit, bytes, err, std::string("a ") + f.ext + " file");
}

bool read_format(const Format& f, const std::string& path, const ReadOptions& ro, Song& song, Outcome& r,
                 std::string& err) {
    if (f.read_file) {
        int fd = open_input(path, f.limit ? f.limit : kDefaultLimit, err, std::string("a ") + f.ext + " file");
        if (fd < 0) return false;
        r = f.read_file(fd, ro, song);
        ::close(fd);
        // True even when the reader refused the music, which r.ok tells; false is kept for a file
        // that could not be opened or read.
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!read_format_input(f, path, bytes, err)) return false;
    r = f.read(bytes, ro, song);
    return true;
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


}  // namespace tbscore
