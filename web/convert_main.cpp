// The web page's converter, a module of its own that the page loads the
// first time it is needed (an export or an import): tbconv's readers and
// writers of the formats the page offers, through the same steps as
// tbconv (prepare_song), so that the page's files are the bytes tbconv
// writes. The sheet is set by tbconv's layout and drawn as SVG text (tbconv
// draws the same display list with cairo).
//
// The page puts the input into this module's file system and calls
// tbc_convert(PATH, EXT); the output, or the reason there is none, and the
// warnings tbconv would print, are handed back.
#include <emscripten.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/formats.h"
#include "convert/input.h"
#include "convert/sheet.h"
#include "convert/sheet_layout.h"

namespace {

// The printable sheet as tbconv sets it (the same layout and options),
// drawn as SVG text by the layout itself rather than by cairo: the pages
// one below the other, as tbconv's .svg has them.
tbscore::Outcome write_sheet_text(const tbscore::Song& song, const tbscore::Settings& st, std::vector<uint8_t>& out) {
    tbscore::Outcome r;
    tbscore::sheet::Layout l = tbscore::sheet::layout_sheet(song.piece, tbscore::sheet_options(song, st));
    std::string svg = tbscore::sheet::svg_of_pages(l);
    out.assign(svg.begin(), svg.end());
    bool empty = true;
    for (auto& m : song.piece.measures) empty = empty && m.notes.empty();
    if (empty) r.warnings.push_back("the score is empty: the sheet shows only its title");
    r.ok = true;
    return r;
}

struct PageFormat {
    const char* ext;
    tbscore::Reader read;
    tbscore::Writer write;
    size_t limit;
};

// The rows of tbconv's table the page offers (the same readers, writers and limits).
const PageFormat kFormats[] = {
    {".mus", tbscore::read_mus_bytes, tbscore::write_mus, tbscore::kMusLimit},
    {".txt", tbscore::read_text, tbscore::write_text, tbscore::kTextLimit},
    {".musicxml", tbscore::read_musicxml, tbscore::write_musicxml, tbscore::kMusicXmlLimit},
    {".xml", tbscore::read_musicxml, nullptr, tbscore::kMusicXmlLimit},
    {".mxl", tbscore::read_musicxml, tbscore::write_mxl, tbscore::kMxlLimit},
    {".mid", tbscore::read_midi, tbscore::write_midi, tbscore::kMidiLimit},
    {".wav", nullptr, nullptr, 0},  // written as a file (write_wav_file)
    {".svg", nullptr, write_sheet_text, 0},
};

const PageFormat* format_of(const std::string& name, bool reading) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    std::string ext = name.substr(dot);
    for (auto& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext == ".midi") ext = ".mid";
    for (auto& f : kFormats)
        if (ext == f.ext && (reading ? f.read != nullptr : (f.write != nullptr || ext == ".wav"))) return &f;
    return nullptr;
}

std::vector<uint8_t> g_out;
std::string g_messages;  // one line each, as tbconv prints them (without "tbconv: ")
int g_ok = 0;

void say(const std::string& line) { g_messages += line + "\n"; }

std::string file_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" {

// Converts the file at path (its extension names its format) into the
// format of out_ext (".mid", ".txt", ...), as `tbconv PATH -o NAME.EXT`
// does. Returns the output's bytes (tbc_size() of them), or null; the
// messages in tbc_messages() either way.
EMSCRIPTEN_KEEPALIVE const uint8_t* tbc_convert(const char* path_c, const char* out_ext) {
    std::string path = path_c, out_name = tbscore::base_name(path) + out_ext;
    g_out.clear();
    g_messages.clear();
    g_ok = 0;
    const PageFormat* in = format_of(path, true);
    const PageFormat* out = format_of(out_name, false);
    if (!in) {
        say(file_name(path) + ": not a format the page reads (.MUS, jianpu .txt, .musicxml, .mxl, .mid)");
        return nullptr;
    }
    if (!out) {
        say(out_name + ": not a format the page writes");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::string err;
    if (!tbscore::read_input(path, in->limit, bytes, err, std::string("a ") + in->ext + " file")) {
        say(err);
        return nullptr;
    }
    tbscore::Song song;
    tbscore::Outcome r = in->read(bytes, tbscore::ReadOptions{}, song);
    for (auto& w : r.warnings) say("warning: " + file_name(path) + ": " + tbscore::warning_line(w));
    if (!r.ok) {
        say(file_name(path) + ": " + r.error);
        return nullptr;
    }
    tbscore::Settings st = tbscore::prepare_song(song, tbscore::Request{}, path);
    tbscore::Outcome w;
    if (out->write) {
        w = out->write(song, st, g_out);
    } else {
        // The sound streams into a file, as tbconv writes it beside its
        // output; the bytes are taken from there.
        const std::string tmp = "/tmp/tbconv-page.wav";
        w = tbscore::write_wav_file(song, st, tmp, out_name);
        if (w.ok && !tbscore::read_input(tmp, size_t(1) << 31, g_out, err, "the rendered sound")) {
            w.ok = false;
            w.error = err;
        }
        std::remove(tmp.c_str());
    }
    for (auto& m : w.warnings) say("warning: " + out_name + ": " + tbscore::warning_line(m));
    if (!w.ok) {
        say(out_name + ": " + w.error);
        g_out.clear();
        return nullptr;
    }
    g_ok = 1;
    return g_out.data();
}

EMSCRIPTEN_KEEPALIVE int tbc_size() { return int(g_out.size()); }
EMSCRIPTEN_KEEPALIVE const char* tbc_messages() { return g_messages.c_str(); }

}  // extern "C"

int main() { return 0; }
