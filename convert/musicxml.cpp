/*
 * Turns a plain or compressed MusicXML document into a Score holding one melody line. Control runs
 * from import_musicxml, which reads the file, through import_musicxml_bytes to musicxml_melody,
 * which unpacks a zip if it finds one and leaves a RawMeasure for each measure of the first part;
 * quantize and melody_to_score finish the work. Within a measure, notes are gathered as Events
 * timed in divisions, then sorted and flattened into a line without gaps or overlaps, with lengths
 * in eighths. Divisions, metre and the chosen voice carry over between measures. Unreadable input
 * stops with err set, while musical losses are only reported.
 */
#include "convert/musicxml.h"

#include "convert/input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <zip.h>

namespace tbscore {

namespace {

constexpr size_t kMaxXml = kMusicXmlLimit;  // the most a compressed file may unpack to

// Lets unique_ptr release the archive on every return path; discarding loses nothing, since the
// archive is opened read-only.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

bool zip_entry(zip_t* z, const std::string& name, std::vector<uint8_t>& out, std::string& err) {
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        err = "the compressed MusicXML file has no " + name;
        return false;
    }
    // Checked before the resize below, so the size an archive claims cannot make us allocate more
    // than the limit.
    if (st.size > kMaxXml) {
        err = name + " in the compressed MusicXML file unpacks to more than " + size_text(kMaxXml) +
              ", the most tbconv reads of a MusicXML file";
        return false;
    }
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) {
        err = "cannot unpack " + name + ": " + zip_strerror(z);
        return false;
    }
    out.resize(st.size);
    zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    // A short read counts as damage too: the entry must yield exactly the size it declared.
    if (n < 0 || zip_uint64_t(n) != st.size) {
        err = "cannot unpack " + name + " (damaged archive)";
        return false;
    }
    return true;
}

// The score document inside a compressed file: the root file that
// META-INF/container.xml names, else the first .musicxml or .xml entry.
bool unpack_mxl(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& xml, std::string& err) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    if (!src) {
        err = "cannot read the compressed MusicXML file";
        zip_error_fini(&ze);
        return false;
    }
    std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY, &ze));
    if (!z) {
        // The archive takes over src only when the open succeeds; after a failure it is still ours
        // to free.
        zip_source_free(src);
        err = std::string("not a readable compressed MusicXML file: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    std::string root;
    std::vector<uint8_t> container;
    std::string ignored;
    // A missing or unparsable container is no error: root stays empty and the search by name below
    // takes over.
    if (zip_entry(z.get(), "META-INF/container.xml", container, ignored)) {
        pugi::xml_document doc;
        if (doc.load_buffer(container.data(), container.size()))
            root = doc.select_node("//rootfile").node().attribute("full-path").value();
    }
    if (root.empty()) {
        zip_int64_t n = zip_get_num_entries(z.get(), 0);
        for (zip_int64_t i = 0; i < n && root.empty(); ++i) {
            std::string name = zip_get_name(z.get(), zip_uint64_t(i), 0) ? zip_get_name(z.get(), zip_uint64_t(i), 0) : "";
            auto ends = [&](const char* e) {
                return name.size() > std::strlen(e) && name.compare(name.size() - std::strlen(e), std::string::npos, e) == 0;
            };
            // Skipping META-INF/ keeps container.xml itself from being taken for the score.
            if (name.rfind("META-INF/", 0) != 0 && (ends(".musicxml") || ends(".xml"))) root = name;
        }
    }
    if (root.empty()) {
        err = "the compressed MusicXML file holds no score";
        return false;
    }
    return zip_entry(z.get(), root, xml, err);
}

// The whole string must be a number of at most five digits, else the fallback is given: "12" gives
// 12, but "12a", "X1" and an empty string do not. A value too big for long comes back as the
// extreme of long and fails the range test.
int parse_int(const char* s, int fallback) {
    char* end;
    long v = std::strtol(s, &end, 10);
    return (*s && !*end && v > -100000 && v < 100000) ? int(v) : fallback;
}

constexpr int64_t kMaxDuration = 1000000000;  // of one note, in divisions

// A note or rest of one measure: onset counts from the start of the measure, both times are in
// divisions, and tie means that a tie starts here.
struct Event {
    int64_t onset, dur;
    int pitch;
    bool tie;
};

}  // namespace

bool musicxml_melody(const std::vector<uint8_t>& bytes_in, std::vector<RawMeasure>& out, std::vector<Report>& reports,
                     std::string& title, std::string& err) {
    std::vector<uint8_t> unpacked;
    const std::vector<uint8_t>* bytes = &bytes_in;
    // A zip is known by its four signature bytes, not by a file name; the size test guards the
    // indexing.
    if (bytes_in.size() >= 4 && bytes_in[0] == 'P' && bytes_in[1] == 'K' && bytes_in[2] == 3 && bytes_in[3] == 4) {
        if (!unpack_mxl(bytes_in, unpacked, err)) return false;
        bytes = &unpacked;
    }
    pugi::xml_document doc;
    auto res = doc.load_buffer(bytes->data(), bytes->size());
    if (!res) {
        err = std::string("not a MusicXML file: ") + res.description() + " at byte " + std::to_string(res.offset);
        return false;
    }
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "score-timewise") == 0) {
        err = "a time-wise MusicXML score is not read; save it part-wise (the usual form)";
        return false;
    }
    if (std::strcmp(root.name(), "score-partwise") != 0) {
        err = std::string("not a MusicXML score (its root element is <") + root.name() + ">)";
        return false;
    }
    title = root.child("work").child("work-title").text().as_string();
    if (title.empty()) title = root.child("movement-title").text().as_string();
    pugi::xml_node part = root.child("part");
    if (!part || !part.child("measure")) {
        err = "the MusicXML score has no part with measures";
        return false;
    }
    if (root.select_node("//part[2]"))
        reports.push_back({kWholePiece, "only the first part is read"});
    if (part.select_node(".//repeat") || part.select_node(".//ending"))
        reports.push_back({kWholePiece, "repeats and endings are read once, as written, not played out"});

    // These stand outside the loop because a measure states only what changes; a score that states
    // nothing is read as 4/4 with one division to a quarter.
    int64_t divisions = 1;
    int beats = 4, beat_type = 4;
    std::string first_voice;
    int ordinal = 0;
    bool other_voices = false;
    for (pugi::xml_node meas : part.children("measure")) {
        ++ordinal;
        int number = parse_int(meas.attribute("number").value(), ordinal);
        int64_t pos = 0, end = 0, last_onset = 0;
        std::vector<Event> ev;
        int graces = 0, chords = 0, unpitched = 0;
        for (pugi::xml_node c : meas.children()) {
            std::string name = c.name();
            if (name == "attributes") {
                if (auto d = c.child("divisions")) {
                    int64_t v = d.text().as_llong(0);
                    // Divisions becomes the denominator of each note length, so zero must not
                    // pass; text that is not a number reads as 0 and is refused as well.
                    if (v < 1 || v > 1000000) {
                        err = "measure " + std::to_string(number) + ": divisions must be a positive number";
                        return false;
                    }
                    divisions = v;
                }
                if (auto t = c.child("time")) {
                    int b = 0;
                    // "3+2" counts 5; the numbers and their sum are held
                    // below a bound (only the count's size is used).
                    for (const char* p = t.child_value("beats"); *p;) {
                        if (*p < '0' || *p > '9') {
                            ++p;
                            continue;
                        }
                        int v = 0;
                        for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 1000000);
                        b = std::min(b + v, 1000000);
                    }
                    int bt = t.child("beat-type").text().as_int(0);
                    // Unless both numbers are usable the earlier metre stands; a beat type of 0
                    // would also divide by zero where m.beat is set.
                    if (b > 0 && bt > 0) beats = b, beat_type = bt;
                }
            } else if (name == "backup") {
                pos = std::max<int64_t>(0, pos - std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration));
            } else if (name == "forward") {
                pos += std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration);
                // Moving end as well makes silence at the close of a measure come out as a rest.
                end = std::max(end, pos);
            } else if (name == "note") {
                if (c.child("grace")) {
                    ++graces;
                    continue;
                }
                if (c.child("cue")) continue;
                int64_t dur = std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration);
                bool chord = c.child("chord");
                std::string voice = c.child("voice") ? c.child_value("voice") : "1";
                if (first_voice.empty()) first_voice = voice;
                // A chord note starts with the note before it and does not move pos, so a quarter
                // chord of three notes advances time by one quarter.
                int64_t onset = chord ? last_onset : pos;
                if (!chord) last_onset = pos, pos += dur;
                end = std::max(end, onset + dur);
                // Dropped only after pos, last_onset and end have moved, so that later notes keep
                // their place and the measure its full length.
                if (voice != first_voice) {
                    other_voices = true;
                    continue;
                }
                int pitch = kNoPitch;
                if (auto p = c.child("pitch")) {
                    static const int step_pc[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
                    const char* st = p.child_value("step");
                    if (st[0] < 'A' || st[0] > 'G' || st[1]) {
                        err = "measure " + std::to_string(number) + ": a note with the step \"" + st + "\"";
                        return false;
                    }
                    // Held to bounds beyond which the pitch is clamped anyway,
                    // so that no octave or alter overflows the sum.
                    int oct = std::clamp(p.child("octave").text().as_int(4), -20, 20);
                    double alter = p.child("alter").text().as_double(0);
                    // NaN would pass through clamp, so it is caught first. Halves round away from
                    // zero: a quarter-tone alter of 0.5 becomes 1 and -0.5 becomes -1.
                    alter = std::isnan(alter) ? 0 : std::clamp(alter, -100.0, 100.0);
                    // C in octave 4 gives 12 * 5 + 0 = 60, middle C as MIDI numbers it; B flat
                    // there gives 60 + 11 - 1 = 70.
                    pitch = 12 * (oct + 1) + step_pc[st[0] - 'A'] + int(std::lround(alter));
                    pitch = std::clamp(pitch, 0, 127);
                } else if (c.child("unpitched")) {
                    ++unpitched;
                }
                bool tie = false;
                for (auto t : c.children("tie"))
                    tie = tie || std::strcmp(t.attribute("type").value(), "start") == 0;
                // The chord keeps its first note's onset and length; a higher note replaces just
                // the pitch and the tie, which must move together.
                if (chord && !ev.empty() && ev.back().onset == onset) {
                    ++chords;
                    if (pitch > ev.back().pitch) ev.back().pitch = pitch, ev.back().tie = tie;
                    continue;
                }
                ev.push_back({onset, dur, pitch, tie});
            }
        }
        RawMeasure m;
        m.number = number;
        // The beat in eighths: 3 for 6/8 or 9/8, 2 for 3/4, 4 for 2/2. 3/8 fails beats > 3 and
        // gets 1, and so do beat types above 8, where the division gives 0.
        m.beat = (beat_type == 8 && beats % 3 == 0 && beats > 3) ? 3 : std::max(1, 8 / beat_type);
        // A backup can put later notes earlier in time, and the pass below needs rising onsets;
        // stability keeps notes with equal onsets in document order.
        std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.onset < b.onset; });
        int64_t cur = 0;
        std::vector<Event> line;
        for (auto e : ev) {
            if (!line.empty() && e.onset == line.back().onset && line.back().pitch != kNoPitch && e.pitch != kNoPitch) {
                // Notes of the voice struck together without <chord/>: a chord too.
                ++chords;
                if (e.pitch > line.back().pitch) line.back().pitch = e.pitch, line.back().tie = e.tie;
                continue;
            }
            // With a note at 0 lasting 4 and the next at 2, the first is cut to 2 and cur steps
            // back to 2. If both start together, as a rest and a note may, the earlier is left
            // with no length and is removed.
            if (e.onset < cur && !line.empty()) {
                // Overlapping notes of one voice: the earlier one ends here.
                line.back().dur = std::max<int64_t>(0, e.onset - line.back().onset);
                if (line.back().dur == 0) line.pop_back();
                cur = e.onset;
            }
            if (e.onset > cur) line.push_back({cur, e.onset - cur, kNoPitch, false});
            line.push_back(e);
            cur = e.onset + e.dur;
        }
        if (cur < end) line.push_back({cur, end - cur, kNoPitch, false});
        // A length beyond what a score holds needs more than 288 bars alone:
        // it is kept at that, so that the numbers stay small.
        int64_t cap = int64_t(kMaxEighths) * divisions;
        // Divisions count per quarter, hence the factor 2 for eighths: with 4 divisions, a length
        // of 6 gives 12/4 = 3 eighths. Entries without length are dropped here.
        for (auto& e : line)
            if (e.dur > 0)
                m.notes.push_back({e.pitch, Frac(2 * std::min(e.dur, cap), divisions), e.tie && e.pitch != kNoPitch});
        if (graces) reports.push_back({number, graces == 1 ? "a grace note left out" : std::to_string(graces) + " grace notes left out"});
        if (chords) reports.push_back({number, "a chord gives its top note" + (chords > 1 ? " (" + std::to_string(chords) + " notes left out)" : std::string(" (1 note left out)"))});
        if (unpitched) reports.push_back({number, "an unpitched (percussion) note read as a rest"});

        out.push_back(std::move(m));
    }
    // Known only once all measures are read, but put in front so that it stands before the reports
    // on single measures.
    if (other_voices) reports.insert(reports.begin(), {kWholePiece, "only the first voice of the first part is read"});
    return true;
}

ImportResult import_musicxml_bytes(const std::vector<uint8_t>& bytes, Score& out, const ImportOptions& opt,
                                   TextHeaders* hints) {
    std::vector<RawMeasure> raw;
    Melody mel;
    std::string title, err;
    if (!musicxml_melody(bytes, raw, mel.reports, title, err)) {
        ImportResult r;
        r.error = err;
        return r;
    }
    // A score without a title leaves the caller's title as it was.
    if (hints && !title.empty()) hints->title = title;
    quantize(raw, mel);
    return melody_to_score(mel, out, opt);
}

ImportResult import_musicxml(const std::string& path, Score& out, const ImportOptions& opt, TextHeaders* hints) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(path, kMusicXmlLimit, bytes, err, "a MusicXML file")) {
        ImportResult r;
        r.error = err;
        return r;
    }
    ImportResult r = import_musicxml_bytes(bytes, out, opt, hints);
    // The reader of bytes does not know the path, so it is added to the error here.
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

}  // namespace tbscore
