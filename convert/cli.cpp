/*
 * Turns a command line into one conversion and an exit status. tbconv_main parses the options and
 * takes one of three paths: several inputs go to book_main for a single PDF, one input with -o
 * goes through its reader, prepare_song and the output's writer, and one input with --pages is
 * laid onto the grid and drawn as pictures. An output file is opened first, filled and then
 * committed, so an error on the way returns without the commit. Status 2 means a bad option or
 * format, 1 a failed read, conversion or write, 0 success.
 */
#include "convert/cli.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "convert/convert.h"
#include "convert/formats.h"
#include "convert/output.h"
#include "convert/pages.h"
#include "convert/sheet.h"

namespace tbscore {

namespace {

constexpr const char* kVersion = "tbconv 1.0";

// The caller puts the separator into what: say("a.mid: ", "bad") prints "tbconv: a.mid: bad". An
// empty what leaves just the program's name before the message.
void say(const std::string& what, const std::string& msg) {
    fprintf(stderr, "tbconv: %s%s\n", what.c_str(), msg.c_str());
}

// Goes by the format the lookup finds, not by the path's own text; a path with no known output
// format counts as not PDF.
bool out_is_pdf(const std::string& path) {
    const Format* f = format_of(path, false);
    return f && std::string(f->ext) == ".pdf";
}

// The progress of a long book, on one line of a terminal (else a line a song).
void book_progress(size_t done, size_t total, const std::string& title) {
    // Books of up to three songs show no progress.
    if (total < 4) return;
    bool tty = isatty(fileno(stderr));
    // On a terminal each call returns to the line's start and erases it, and the newline is held
    // back until done reaches total. Redirected output gets neither escape codes nor joined lines.
    fprintf(stderr, "%stbconv: setting song %zu of %zu: %s%s", tty ? "\r\033[K" : "", done, total, title.c_str(),
            tty && done < total ? "" : "\n");
}

// Several songs into one PDF: each read as a single input is, a contents
// page, each song from a new page. Nothing is written unless every song reads.
int book_main(const std::vector<std::string>& inputs, const std::string& output, int speed, bool truncate,
              bool force) {
    // songs and settings run parallel to inputs by index. A song that fails leaves its slot
    // unfilled, which book_pdf does not see because failed returns first.
    std::vector<Song> songs(inputs.size());
    std::vector<Settings> settings(inputs.size());
    bool failed = false;
    // The book is never written over one of its songs.
    FileId target = file_id(output), input_id = file_id(inputs[0]);
    // open takes a single identity to guard, so the loop picks the input that is the same file as
    // the output, if one is. Device and inode are compared rather than names, so another spelling
    // of the path or a link still matches.
    for (auto& in : inputs) {
        FileId id = file_id(in);
        if (target.exists && id.exists && id.dev == target.dev && id.ino == target.ino) input_id = id;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        const Format* in = format_of(input, true);
        if (!in || !in->read) {
            say(input, ": unknown input format; tbconv reads " + format_list(true));
            return 2;
        }
        std::string err;
        ReadOptions ro;
        ro.truncate = truncate;
        ro.speed = speed;
        ro.force = force;
        Outcome r;
        // Reading fails in two ways: false with err, or true with r.ok unset and r.error. Both go
        // on to the next song, so one run reports every unreadable song it reaches.
        if (!read_format(*in, input, ro, songs[i], r, err)) {
            say("", err);
            failed = true;
            continue;
        }
        for (auto& w : r.warnings) say("warning: " + input + ": ", warning_line(w));
        if (!r.ok) {
            say(input + ": ", r.error);
            failed = true;
            continue;
        }
        const bool heard = songs[i].heard_speed != 0;  // a recording's speed is its grid's
        if (speed && !heard) songs[i].piece.header.speed = speed;
        Settings& st = settings[i];
        // The first nonzero speed wins: the option, the song's own, the heard one, then 44. With
        // --speed 60 a song holding 50 gets 60; without the option it keeps 50.
        st.speed = speed ? speed : songs[i].speed ? songs[i].speed : songs[i].heard_speed ? songs[i].heard_speed : 44;
        st.title = !songs[i].title.empty() ? songs[i].title : base_name(input);
        st.title_given = !songs[i].title.empty();
        // A recording's speed counts as not given even when --speed was passed, although st.speed
        // above still takes the option's value.
        st.speed_given = (speed || songs[i].speed) && !heard;
    }
    if (failed) {
        say(output + ": ", "not written: a song of the book could not be read");
        return 1;
    }
    std::string err;
    OutputFile file;
    // Opened before the songs are set, so an output that cannot be opened is reported before that
    // work.
    if (!file.open(output, err, &input_id)) {
        say("", err);
        return 1;
    }
    std::vector<uint8_t> data;
    if (!book_pdf(songs, settings, data, err, book_progress)) {
        say(output + ": ", err);
        return 1;
    }
    if (!file.write(data.data(), data.size(), err) || !file.commit(err)) {
        say("", err);
        return 1;
    }
    return 0;
}

}  // namespace

int tbconv_main(int argc, char** argv, RegisterPrograms programs) {
    CLI::App app{"tbconv: converts tonebook scores (.MUS) to other formats and music into scores.\n"
                 "The formats follow the input's and the output's extensions.\n"
                 "  inputs:  " + format_list(true) + "\n"
                 "  outputs: " + format_list(false) + "\n"
                 "  --pages DIR: page-NN.png per non-empty page, as tonebook shows it",
                 "tbconv"};
    std::string input, output, pages_dir, timing = "notation", title;
    std::vector<std::string> inputs;
    // 0 lies outside the accepted 1..99 and stands for "not given" in the tests further on.
    int speed = 0;
    app.add_option("INPUT", inputs, "the score to read; several make a songbook (a .pdf output)")->required();
    auto* o_out = app.add_option("-o,--output", output, "the file to write; its extension names the format");
    auto* o_pages = app.add_option("--pages", pages_dir, "write one picture per non-empty page into DIR")
                        ->type_name("DIR");
    o_out->excludes(o_pages);
    app.add_option("--speed", speed, "the editor's speed 1..99 (default 44; .MUS files store none)")
        ->check(CLI::Range(1, 99));
    app.add_option("--timing", timing, "MIDI timing: notation (the music, 480 ticks a quarter) or played "
                                       "(every tone and gap as the player times them)")
        ->check(CLI::IsMember({"notation", "played"}));
    app.add_option("--title", title, "the title (default: the score's file name)");
    int transpose_by = 0;
    app.add_option("--transpose", transpose_by, "move the music by N semitones (-24..24): the key changes, "
                                                "the digits stay")
        ->check(CLI::Range(-24, 24))
        ->type_name("N");
    bool concert = false;
    app.add_flag("--concert", concert, "into .MUS (and the editor's sound): the sounding pitches in 1=C's digits "
                                       "(default: the song's own digits, as a jianpu reader sings them)");
    bool truncate = false, report = false;
    app.add_flag("--truncate", truncate, "keep the first 288 bars of longer music read from MusicXML or MIDI "
                                          "(otherwise an error)");
    app.add_flag("--report", report, "for a recorded melody: print what was heard, note by note");
    bool force = false;
    app.add_flag("--force", force, "for a recording that is not one clear melody (chords, noise, drums): "
                                   "write the notes heard anyway (otherwise an error)");
    app.set_version_flag("--version", kVersion);
    try {
        app.parse(argc, argv);
        // Thrown inside the try so that a missing output ends like the parser's own errors, with a
        // message and status 2.
        if (output.empty() && pages_dir.empty())
            throw CLI::RequiredError("an output: -o OUTPUT or --pages DIR");
    } catch (const CLI::ParseError& e) {
        // Help and version also arrive as exceptions, with code 0; CLI11's other codes, such as
        // 106 for a missing required option, all become 2.
        int rc = app.exit(e);  // prints help, the version or the message
        return rc ? 2 : 0;
    }

    if (inputs.size() > 1) {
        if (!pages_dir.empty() || !out_is_pdf(output)) {
            say("", "several inputs make a songbook, which is written as a PDF: -o BOOK.pdf");
            return 2;
        }
        // A transpose of 0 is the same as none, so it passes here.
        if (!title.empty() || transpose_by || report) {
            say("", "--title, --transpose and --report are for one input, not a songbook");
            return 2;
        }
        return book_main(inputs, output, speed, truncate, force);
    }
    input = inputs[0];
    const Format* in = format_of(input, true);
    if (!in || !in->read) {
        say(input, ": unknown input format; tbconv reads " + format_list(true));
        return 2;
    }
    // Stays null on the --pages path alone, since the parse above demands one of the two outputs
    // and refuses both.
    const Format* out = nullptr;
    if (!output.empty()) {
        out = format_of(output, false);
        // write must be set even for a format that has write_file, or the format is refused here.
        if (!out || !out->write) {
            say(output, ": unknown output format; tbconv writes " + format_list(false) +
                            ", or page pictures with --pages DIR");
            return 2;
        }
    }

    std::string err;
    const FileId input_id = file_id(input);
    Song song;
    ReadOptions ro;
    ro.truncate = truncate;
    ro.speed = speed;
    ro.force = force;
    Outcome r;
    if (!read_format(*in, input, ro, song, r, err)) {
        say("", err);
        return 1;
    }
    for (auto& w : r.warnings) say("warning: " + input + ": ", warning_line(w));
    // Printed before r.ok is tested, so a refused recording still shows what was heard.
    if (report) fputs(song.heard.c_str(), stdout);
    if (!r.ok) {
        say(input + ": ", r.error);
        return 1;
    }

    Request rq;
    rq.title = title;
    rq.speed = speed;
    rq.transpose = transpose_by;
    rq.concert = concert;
    rq.truncate = truncate;
    // The parser admits just the two words, so whatever is not played is notation.
    rq.timing = timing == "played" ? Timing::Played : Timing::Notation;
    Settings st = prepare_song(song, rq, input);

    if (out) {
        // The output is looked at before anything is made for it.
        OutputFile file;
        if (!file.open(output, err, &input_id)) {
            say("", err);
            return 1;
        }
        Outcome w;
        std::vector<uint8_t> data;
        // write_file puts its result straight into the temporary path and leaves data empty;
        // otherwise the bytes are collected in data and written below.
        if (out->write_file) w = out->write_file(song, st, file.temp_path(), output);
        else w = out->write(song, st, data);
        for (auto& m : w.warnings) say("warning: " + output + ": ", warning_line(m));
        if (!w.ok) {
            say(output + ": ", w.error);
            return 1;
        }
        // A write_file format needs just the commit. For the others a failed write short-circuits,
        // so a partial file is not committed.
        if ((!out->write_file && !file.write(data.data(), data.size(), err)) || !file.commit(err)) {
            say("", err);
            return 1;
        }
        return 0;
    }
    // The pages are tonebook's screens of the music laid onto its grid.
    Score cells;
    Outcome g = song_grid(song, st, cells, false);
    for (auto& w : g.warnings) say("warning: " + pages_dir + ": ", warning_line(w));
    if (!g.ok) {
        say(input + ": ", g.error);
        return 1;
    }
    // The grid replaces the song's score after g.ok is known; the pages below are tested and drawn
    // from it.
    song.score = cells;
    bool any = false;
    for (int p = 0; p < kPages; ++p) any = any || !song.score.page_empty(p);
    // An empty score is a warning with status 0, and write_pages is not called.
    if (!any) {
        say("warning: " + input + ": ", "no page of the score holds a cell; no picture written");
        return 0;
    }
    if (!write_pages(song.score, pages_dir, programs, err)) {
        say("", err);
        return 1;
    }
    return 0;
}

}  // namespace tbscore
