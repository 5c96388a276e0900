// The web page's ear, a module of its own (ear.js + ear.wasm) that the page
// fetches the first time "sing or play" is pressed: tbconv's transcription
// of a recorded melody (aubio and libsndfile built for WebAssembly) and the
// .MUS tbconv writes of it.
//
// The page records from the microphone, puts the take into this module's
// file system as a WAV and calls tbe_hear(PATH); the .MUS, or the reason
// there is none, and the warnings tbconv would print come back, with the
// melody as jianpu text in the key and metre heard. The steps are tbconv's
// own: the recording read as tbconv reads a .wav (read_sound_file), the
// song prepared (prepare_song), the grid written (write_mus), the text
// written (write_text).
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/formats.h"
#include "convert/input.h"
#include "convert/sound_module.h"

namespace tbscore {

// tbconv loads its ear as a module beside the executable; here the ear is
// this module itself, linked in.
bool hear_with_module(const std::vector<uint8_t>& bytes, const TranscribeOptions& o, TranscribeResult& out,
                      std::string& report, std::string&) {
    out = transcribe_bytes(bytes, o);
    report = transcription_report(out);
    return true;
}

bool hear_file_with_module(int fd, const TranscribeOptions& o, TranscribeResult& out, std::string& report,
                           std::string&) {
    out = transcribe_fd(fd, o);
    report = transcription_report(out);
    return true;
}

}  // namespace tbscore

namespace {

std::vector<uint8_t> g_out;
std::string g_text;      // the melody as heard, in its key and metre, as jianpu text
std::string g_messages;  // one line each, as tbconv prints them (without "tbconv: FILE: ")
std::string g_report;    // what --report prints

void say(const std::string& line) { g_messages += line + "\n"; }

}  // namespace

extern "C" {

// Transcribes the recording at path (a WAV) as `tbconv PATH -o NAME.MUS`
// does. Returns the .MUS's bytes (tbe_size() of them), or null; the
// messages in tbe_messages() either way ("warning: " before a warning, the
// reason there is no score without it), the report in tbe_report().
EMSCRIPTEN_KEEPALIVE const uint8_t* tbe_hear(const char* path_c) {
    const std::string path = path_c;
    g_out.clear();
    g_text.clear();
    g_messages.clear();
    g_report.clear();
    std::string err;
    int fd = tbscore::open_input(path, tbscore::kWavLimit, err, "a .wav file");
    if (fd < 0) {
        say(err);
        return nullptr;
    }
    tbscore::Song song;
    tbscore::Outcome r = tbscore::read_sound_file(fd, tbscore::ReadOptions{}, song);
    ::close(fd);
    for (auto& w : r.warnings) say("warning: " + tbscore::warning_line(w));
    if (!r.ok) {
        say(r.error);
        return nullptr;
    }
    g_report = song.heard;
    tbscore::Settings st = tbscore::prepare_song(song, tbscore::Request{}, path);
    tbscore::Outcome w = tbscore::write_mus(song, st, g_out);
    for (auto& m : w.warnings) say("warning: " + tbscore::warning_line(m));
    if (!w.ok) {
        say(w.error);
        g_out.clear();
        return nullptr;
    }
    // The same melody in the key and metre heard, as `tbconv PATH -o
    // NAME.txt` writes it (the grid keeps neither).
    std::vector<uint8_t> text;
    if (tbscore::write_text(song, st, text).ok) g_text.assign(text.begin(), text.end());
    return g_out.data();
}

EMSCRIPTEN_KEEPALIVE int tbe_size() { return int(g_out.size()); }
EMSCRIPTEN_KEEPALIVE const char* tbe_messages() { return g_messages.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tbe_report() { return g_report.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tbe_text() { return g_text.c_str(); }

}  // extern "C"

int main() { return 0; }
