// MusicXML in: the first part's first voice as the model's one melody.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <zip.h>

#include "convert/input.h"
#include "convert/musicxml.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

constexpr size_t kMaxXml = kMusicXmlLimit;  // the most a compressed file may unpack to
constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
constexpr int64_t kMaxDivisions = 1000000;
constexpr int64_t kMaxDuration = 1000000000;  // of one note, in divisions

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

bool zip_entry(zip_t* z, const std::string& name, std::vector<uint8_t>& out, std::string& err) {
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        err = "the compressed MusicXML file has no " + name;
        return false;
    }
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
        zip_source_free(src);
        err = std::string("not a readable compressed MusicXML file: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    std::string root;
    std::vector<uint8_t> container;
    std::string ignored;
    if (zip_entry(z.get(), "META-INF/container.xml", container, ignored)) {
        pugi::xml_document doc;
        if (doc.load_buffer(container.data(), container.size()))
            root = doc.select_node("//rootfile").node().attribute("full-path").value();
    }
    if (root.empty()) {
        zip_int64_t n = zip_get_num_entries(z.get(), 0);
        for (zip_int64_t i = 0; i < n && root.empty(); ++i) {
            const char* c = zip_get_name(z.get(), zip_uint64_t(i), 0);
            std::string name = c ? c : "";
            auto ends = [&](const char* e) {
                return name.size() > std::strlen(e) && name.compare(name.size() - std::strlen(e), std::string::npos, e) == 0;
            };
            if (name.rfind("META-INF/", 0) != 0 && (ends(".musicxml") || ends(".xml"))) root = name;
        }
    }
    if (root.empty()) {
        err = "the compressed MusicXML file holds no score";
        return false;
    }
    return zip_entry(z.get(), root, xml, err);
}

int parse_int(const char* s, int fallback) {
    char* end;
    long v = std::strtol(s, &end, 10);
    return (*s && !*end && v > -100000 && v < 100000) ? int(v) : fallback;
}

int mod(int a, int m) { return ((a % m) + m) % m; }

int base_of_type(const std::string& t) {
    static const char* names[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th"};
    for (int i = 0; i < 8; ++i)
        if (t == names[i]) return i;
    if (t == "breve") return -1;
    return -2;  // none or unknown
}

// The written value (base, dots) of a length, or false when none is.
bool value_of(Ratio len, int& base, int& dots) {
    for (int b = 0; b <= 7; ++b)
        for (int d = 0; d <= 2; ++d) {
            Ratio v = base_length(b) * (d == 0 ? Ratio(1) : d == 1 ? Ratio(3, 2) : Ratio(7, 4));
            if (v == len) {
                base = b, dots = d;
                return true;
            }
        }
    return false;
}

// A length as written values, longest first (a whole-measure rest of 5/4).
std::vector<std::pair<int, int>> values_of(Ratio len) {
    std::vector<std::pair<int, int>> out;
    for (int guard = 0; len > Ratio(0) && guard < 64; ++guard) {
        int b = 0, d = 0;
        if (value_of(len, b, d)) {
            out.push_back({b, d});
            break;
        }
        int base = 0;
        while (base < 7 && base_length(base) > len) ++base;
        if (base_length(base) > len) break;
        out.push_back({base, 0});
        len -= base_length(base);
    }
    return out;
}

// "measures 3, 5–9": the measures a warning concerns.
std::string measure_list(const std::vector<int>& ms) {
    std::vector<int> v = ms;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::string s = v.size() == 1 ? "measure " : "measures ";
    if (v.empty()) return s;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        if (i) s += ", ";
        s += std::to_string(v[i]);
        if (j > i) s += "–" + std::to_string(v[j]);
        i = j + 1;
    }
    return s;
}

// What the model cannot hold, by kind, with the measures it is in.
struct LeftOut {
    std::vector<std::pair<std::string, std::vector<int>>> kinds;
    void add(const std::string& what, int measure) {
        for (auto& k : kinds)
            if (k.first == what) {
                if (k.second.size() < 100000) k.second.push_back(measure);
                return;
            }
        kinds.push_back({what, {measure}});
    }
    void report(std::vector<Warning>& out) const {
        for (auto& [what, ms] : kinds) {
            std::vector<int> v = ms;
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
            std::vector<int> rest(v.begin() + 1, v.end());
            out.push_back({v[0], what + (rest.empty() ? "" : " (also " + measure_list(rest) + ")")});
        }
    }
};

struct OpenTuplet {
    int id;
    int64_t actual, normal;  // the product of it and the tuplets around it
    Ratio inside;            // its notes' written length so far (inner ratios applied)
    bool bracketed;          // started by a <tuplet> element (else found from time-modification)
};

struct Reader {
    Reader(Piece& p, std::vector<Warning>& w, std::string& e) : piece(p), warnings(w), err(e) {}
    Piece& piece;
    std::vector<Warning>& warnings;
    std::string& err;
    LeftOut left;

    int64_t divisions = 1;
    Key key = key_of(0);
    TimeSig time;
    int chromatic = 0, diatonic = 0;  // <transpose>: written + this = sounding
    std::vector<OpenTuplet> tuplets;
    std::map<std::string, int> verse_of;  // <lyric number> -> verse index
    std::vector<int> ending_open;         // the numbers of an ending that goes on

    Key sounding_key() const {
        Key k = key;
        int f = key.fifths + 7 * chromatic - 12 * diatonic;
        while (f > 7) f -= 12;
        while (f < -7) f += 12;
        Key s = key_of(f, k.mode);
        s.mode_name = k.mode_name;
        return s;
    }

    int verse(const std::string& number) {
        auto it = verse_of.find(number);
        if (it != verse_of.end()) return it->second;
        int v = int(verse_of.size());
        if (v >= 64) return -1;
        verse_of[number] = v;
        return v;
    }

    bool attributes(pugi::xml_node a, Measure& m, int number) {
        if (auto d = a.child("divisions")) {
            int64_t v = d.text().as_llong(0);
            if (v < 1 || v > kMaxDivisions) {
                err = "measure " + std::to_string(number) + ": divisions must be a positive number";
                return false;
            }
            divisions = v;
        }
        if (auto k = a.child("key")) {
            int f = std::clamp(k.child("fifths").text().as_int(0), -7, 7);
            std::string mode = k.child_value("mode");
            Mode md = mode.empty() || mode == "major" || mode == "ionian" ? Mode::Major
                      : mode == "minor" || mode == "aeolian"              ? Mode::Minor
                                                                          : Mode::Other;
            key = key_of(f, md);
            if (md == Mode::Other) key.mode_name = mode;
            if (!k.child("fifths")) left.add("a key without a signature of sharps or flats (read as 1=C)", number);
            m.key_shown = true;
        }
        if (auto t = a.child("time")) {
            if (t.child("senza-misura")) {
                time = TimeSig{};
                time.free = true;
            } else {
                int b = 0;
                std::vector<int> groups;
                bool plus = false;
                for (const char* p = t.child_value("beats"); *p;) {
                    if (*p == '+') plus = true;
                    if (*p < '0' || *p > '9') {
                        ++p;
                        continue;
                    }
                    int v = 0;
                    for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 1000);
                    groups.push_back(v);
                    b = std::min(b + v, 100000);
                }
                int bt = t.child("beat-type").text().as_int(0);
                if (b > 0 && bt > 0 && bt <= 1024) {
                    time = TimeSig{};
                    time.beats = b, time.beat_type = bt;
                    if (plus && groups.size() > 1) time.groups = groups;
                }
            }
            m.time_shown = true;
        }
        if (auto tr = a.child("transpose")) {
            chromatic = std::clamp(tr.child("chromatic").text().as_int(0), -48, 48);
            diatonic = std::clamp(tr.child("diatonic").text().as_int(0), -28, 28);
            int oct = std::clamp(tr.child("octave-change").text().as_int(0), -4, 4);
            chromatic += 12 * oct, diatonic += 7 * oct;
        }
        return true;
    }

    void direction(pugi::xml_node d, Measure& m, bool first_measure, bool before_notes) {
        std::string words;
        Metronome mark;
        pugi::xml_node sound = d.child("sound");
        for (auto dt : d.children("direction-type")) {
            for (auto c : dt.children()) {
                std::string name = c.name();
                if (name == "words") {
                    if (!words.empty()) words += " ";
                    words += c.text().as_string();
                } else if (name == "segno") {
                    m.jumps |= kSegno;
                } else if (name == "coda") {
                    m.jumps |= kCoda;
                } else if (name == "metronome") {
                    int b = base_of_type(c.child_value("beat-unit"));
                    int per = c.child("per-minute").text().as_int(0);
                    if (b >= 0 && per > 0 && per < 10000) {
                        mark.base = b, mark.per_minute = per;
                        mark.dots = int(std::distance(c.children("beat-unit-dot").begin(), c.children("beat-unit-dot").end()));
                        mark.dots = std::min(mark.dots, 2);
                    }
                }
            }
        }
        if (sound) {
            if (sound.attribute("dacapo")) m.jumps |= kDaCapo;
            if (sound.attribute("dalsegno")) m.jumps |= kDalSegno;
            if (sound.attribute("fine")) m.jumps |= kFine;
            if (sound.attribute("tocoda")) m.jumps |= kToCoda;
        }
        // Words that are a jump say so by themselves.
        std::string lower;
        for (char c : words) lower += char(std::tolower((unsigned char)c));
        auto is = [&](std::initializer_list<const char*> names) {
            for (auto n : names)
                if (lower.rfind(n, 0) == 0) return true;
            return false;
        };
        if (is({"d.c.", "da capo"})) m.jumps |= kDaCapo, words.clear();
        else if (is({"d.s.", "dal segno"})) m.jumps |= kDalSegno, words.clear();
        else if (lower == "fine") m.jumps |= kFine, words.clear();
        else if (is({"to coda"})) m.jumps |= kToCoda, words.clear();
        bool tempo = mark.per_minute > 0 || (sound && sound.attribute("tempo"));
        if (first_measure && before_notes) {
            // tbconv writes the editor's speed as its exact tempo.
            double t = sound ? sound.attribute("tempo").as_double(0) : 0;
            for (int s = 1; s <= 99 && !piece.header.speed; ++s)
                if (std::abs(t - 60000.0 / quarter_ms(s)) < 0.005) piece.header.speed = s;
            if (piece.header.speed) mark = Metronome{};
            if (mark.per_minute > 0 && !piece.header.metronome.per_minute) piece.header.metronome = mark;
            if (!words.empty() && tempo && piece.header.tempo_text.empty()) piece.header.tempo_text = words, words.clear();
        } else {
            if (mark.per_minute > 0) m.metronome = mark;
            if (!words.empty() && tempo && m.tempo_text.empty()) m.tempo_text = words, words.clear();
        }
        if (!words.empty()) m.words += (m.words.empty() ? "" : " ") + words;
    }

    void barline(pugi::xml_node b, Measure& m) {
        bool left_side = std::strcmp(b.attribute("location").value(), "left") == 0;
        std::string style = b.child_value("bar-style");
        auto rep = b.child("repeat");
        std::string dir = rep.attribute("direction").value();
        if (auto e = b.child("ending")) {
            std::string type = e.attribute("type").value();
            std::vector<int> nums;
            for (const char* p = e.attribute("number").value(); *p;) {
                if (*p < '0' || *p > '9') {
                    ++p;
                    continue;
                }
                int v = 0;
                for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 99);
                if (v > 0 && nums.size() < 16) nums.push_back(v);
            }
            if (type == "start" && !nums.empty()) {
                m.endings = nums, m.ending_starts = true;
                ending_open = nums;
            } else if (type == "stop" || type == "discontinue") {
                if (m.endings.empty()) m.endings = nums.empty() ? ending_open : nums;
                m.ending_ends = true;
                ending_open.clear();
            }
        }
        if (left_side) {
            if (dir == "forward") m.left = BarStyle::RepeatStart;
            else if (style == "light-light") m.left = BarStyle::Double;
            else if (style == "heavy-light") m.left = BarStyle::RepeatStart;
        } else {
            if (dir == "backward") m.right = BarStyle::RepeatEnd;
            else if (style == "light-light") m.right = BarStyle::Double;
            else if (style == "light-heavy") m.right = BarStyle::Final;
            else if (style == "dashed") m.right = BarStyle::Dashed;
            else if (style == "none") m.right = BarStyle::None;
        }
        if (b.child("segno")) m.jumps |= kSegno;
        if (b.child("coda")) m.jumps |= kCoda;
    }

    // The written value of a note from <type> and <dot>, else from its duration.
    void length(pugi::xml_node c, Note& n, int64_t dur, int64_t actual, int64_t normal, int number) {
        int base = base_of_type(c.child_value("type"));
        int dots = int(std::distance(c.children("dot").begin(), c.children("dot").end()));
        if (base >= 0 && dots <= 2) {
            n.base = base, n.dots = dots;
            if (n.grace) return;
            Note probe = n;
            probe.tuplets.clear();
            Ratio written = note_length(piece, probe) * Ratio(normal, actual);
            if (written == Ratio(dur, 4 * divisions)) return;
        }
        if (n.grace) {
            n.base = kEighth, n.dots = 0;
            return;
        }
        // No type, or one its duration does not agree with: the duration decides.
        Ratio len = Ratio(dur, 4 * divisions) * Ratio(actual, normal);
        if (!value_of(len, n.base, n.dots)) {
            auto vs = values_of(len);
            if (!vs.empty()) n.base = vs[0].first, n.dots = vs[0].second;
            left.add("a note of a length no note value writes (read as the nearest value)", number);
        }
    }

    // The degree is the letter's place in the key; the alteration and
    // octave what make the sounding pitch.
    bool pitch(pugi::xml_node c, Note& n, int number) {
        pugi::xml_node p = c.child("pitch");
            const char* st = p.child_value("step");
            if (st[0] < 'A' || st[0] > 'G' || st[1]) {
                err = "measure " + std::to_string(number) + ": a note with the step \"" + st + "\"";
                return false;
            }
            int letter = mod(st[0] - 'C', 7);
            int oct = std::clamp(p.child("octave").text().as_int(4), -1, 9);
            double alter = p.child("alter").text().as_double(0);
            alter = std::isnan(alter) ? 0 : std::clamp(alter, -3.0, 3.0);
            if (alter != std::round(alter)) left.add("microtones (read as the nearest semitone)", number);
            int sounding = 12 * (oct + 1) + kNatural[letter] + int(std::lround(alter)) + chromatic;
            int s_letter = mod(letter + diatonic, 7);
            Key k = sounding_key();
            // The degree is the letter's place in the key; the alteration
            // and octave what make the sounding pitch.
            int tonic_letter = mod(4 * k.fifths, 7);
            n.degree = mod(s_letter - tonic_letter, 7) + 1;
            Note plain;
            plain.degree = n.degree;
            int diff = sounding - midi_pitch(k, plain);
            n.octave = int(std::floor((diff + 6) / 12.0));
            n.alter = diff - 12 * n.octave;
            if (n.alter > 2 || n.alter < -2) {
                n.octave = int(std::lround(diff / 12.0));
                n.alter = std::clamp(diff - 12 * n.octave, -2, 2);
            }
        return true;
    }

    bool note(pugi::xml_node c, Measure& m, int number, const std::string& main_voice) {
        Note n;
        n.grace = bool(c.child("grace"));
        int64_t dur = n.grace ? 0 : std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration);
        if (c.child("pitch")) {
            if (!pitch(c, n, number)) return false;
        } else if (c.child("unpitched")) {
            left.add("unpitched (percussion) notes (read as rests)", number);
        }
        // Tuplets: the brackets this note starts, then the note inside every open one.
        int64_t actual = 1, normal = 1;
        if (auto tm = c.child("time-modification")) {
            actual = std::clamp<int64_t>(tm.child("actual-notes").text().as_llong(1), 1, 64);
            normal = std::clamp<int64_t>(tm.child("normal-notes").text().as_llong(1), 1, 64);
        }
        pugi::xml_node nt = c.child("notations");
        if (!n.grace) {
            int64_t open_a = tuplets.empty() ? 1 : tuplets.back().actual, open_n = tuplets.empty() ? 1 : tuplets.back().normal;
            bool starts = false;
            for (auto t : nt.children("tuplet"))
                if (std::strcmp(t.attribute("type").value(), "start") == 0) starts = true;
            // Closes what the time-modification says is over.
            while (!tuplets.empty() && Ratio(actual, normal) != Ratio(tuplets.back().actual, tuplets.back().normal) &&
                   !(starts && Ratio(actual, normal) > Ratio(tuplets.back().actual, tuplets.back().normal) &&
                     (Ratio(actual, normal) / Ratio(tuplets.back().actual, tuplets.back().normal)).den != 0 &&
                     tuplets.size() < 4)) {
                tuplets.pop_back();
                open_a = tuplets.empty() ? 1 : tuplets.back().actual, open_n = tuplets.empty() ? 1 : tuplets.back().normal;
            }
            Ratio want(actual, normal), have(open_a, open_n);
            if (want != have && tuplets.size() < 4) {
                Ratio own = want / have;
                if (own.num > 1 && own.den > 0) {
                    Tuplet tp;
                    tp.actual = int(std::min<int64_t>(own.num, 64)), tp.normal = int(std::min<int64_t>(own.den, 64));
                    tp.unit = kEighth;
                    piece.tuplets.push_back(tp);
                    tuplets.push_back({int(piece.tuplets.size()) - 1, actual, normal, Ratio(0), starts});
                }
            } else if (starts && want != Ratio(1) && !tuplets.empty() && tuplets.back().inside > Ratio(0)) {
                // A new bracket of the same ratio right after a full one.
                Tuplet tp = piece.tuplets[size_t(tuplets.back().id)];
                tuplets.pop_back();
                piece.tuplets.push_back(tp);
                tuplets.push_back({int(piece.tuplets.size()) - 1, actual, normal, Ratio(0), true});
            }
            for (auto& t : tuplets) n.tuplets.push_back(t.id);
        }
        length(c, n, dur, actual, normal, number);
        if (!n.grace && !tuplets.empty()) {
            // Each open tuplet counts the note; a full one closes, and its
            // unit is what its length says.
            Note plain = n;
            plain.tuplets.clear();
            Ratio inner = note_length(piece, plain);
            for (size_t d = tuplets.size(); d-- > 0;) {
                tuplets[d].inside += inner;
                Tuplet& tp = piece.tuplets[size_t(tuplets[d].id)];
                inner = inner * Ratio(tp.normal, tp.actual);
            }
            bool stop = false;
            for (auto t : nt.children("tuplet"))
                if (std::strcmp(t.attribute("type").value(), "stop") == 0) stop = true;
            for (size_t d = tuplets.size(); d-- > 0;) {
                Tuplet& tp = piece.tuplets[size_t(tuplets[d].id)];
                Ratio unit = tuplets[d].inside / Ratio(tp.actual);
                int b = -1;
                for (int k = 0; k <= 7; ++k)
                    if (base_length(k) == unit) b = k;
                bool full = b >= 0;
                if ((stop && d + 1 == tuplets.size()) || (full && !tuplets[d].bracketed) ||
                    (full && tuplets[d].bracketed && tuplets[d].inside >= base_length(b) * Ratio(tp.actual))) {
                    if (b >= 0) tp.unit = b;
                    if (full || stop) {
                        tuplets.resize(d);
                        stop = false;
                    }
                }
            }
        }
        for (auto t : c.children("tie"))
            if (std::strcmp(t.attribute("type").value(), "start") == 0) n.tie_next = true;
        for (auto t : nt.children("tied"))
            if (std::strcmp(t.attribute("type").value(), "start") == 0) n.tie_next = true;
        if (n.rest()) n.tie_next = false;
        for (auto s : nt.children("slur")) {
            std::string type = s.attribute("type").value();
            if (type == "start" && n.slur_starts < 8) ++n.slur_starts;
            if (type == "stop" && n.slur_ends < 8) ++n.slur_ends;
        }
        if (nt.child("fermata")) n.fermata = true;
        if (nt.child("articulations").child("breath-mark")) n.breath_after = true;
        for (auto l : c.children("lyric")) {
            std::string num = l.attribute("number").value();
            if (num.empty()) num = "1";
            int v = verse(num);
            if (v < 0) continue;
            Syllable s;
            for (auto t : l.children("text")) s.text += t.text().as_string();
            std::string syl = l.child_value("syllabic");
            s.kind = syl == "begin" ? Syllable::Begin : syl == "middle" ? Syllable::Middle : syl == "end" ? Syllable::End : Syllable::Single;
            if (auto e = l.child("extend")) s.extend = std::strcmp(e.attribute("type").value(), "stop") != 0;
            if (s.text.empty() && !s.extend) continue;
            if (n.lyrics.size() <= size_t(v)) n.lyrics.resize(size_t(v) + 1);
            n.lyrics[size_t(v)] = s;
        }
        (void)main_voice;
        m.notes.push_back(std::move(n));
        return true;
    }

    bool measure(pugi::xml_node meas, int ordinal, bool other_parts) {
        Measure m;
        m.number = parse_int(meas.attribute("number").value(), ordinal);
        int number = m.number;
        m.pickup = std::strcmp(meas.attribute("implicit").value(), "yes") == 0;
        if (!ending_open.empty()) m.endings = ending_open;
        int64_t pos = 0, end = 0, voice_pos = 0;
        int64_t last_pitch = -1;
        bool first = piece.measures.empty();
        for (pugi::xml_node c : meas.children()) {
            std::string name = c.name();
            if (name == "attributes") {
                if (!attributes(c, m, number)) return false;
            } else if (name == "direction") {
                direction(c, m, first, m.notes.empty());
            } else if (name == "barline") {
                barline(c, m);
            } else if (name == "backup") {
                pos = std::max<int64_t>(0, pos - std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration));
            } else if (name == "forward") {
                int64_t d = std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration);
                std::string v = c.child("voice") ? c.child_value("voice") : main_voice;
                if (pos == voice_pos && (v == main_voice || main_voice.empty()) && d > 0) {
                    for (auto [b, dt] : values_of(Ratio(d, 4 * divisions))) {
                        Note r;
                        r.base = b, r.dots = dt;
                        for (auto& t : tuplets) r.tuplets.push_back(t.id);
                        m.notes.push_back(r);
                    }
                    voice_pos += d;
                }
                pos += d;
                end = std::max(end, pos);
            } else if (name == "note") {
                if (c.child("cue")) continue;
                bool grace = bool(c.child("grace"));
                int64_t dur = grace ? 0 : std::clamp<int64_t>(c.child("duration").text().as_llong(0), 0, kMaxDuration);
                bool chord = bool(c.child("chord"));
                std::string voice = c.child("voice") ? c.child_value("voice") : "1";
                if (main_voice.empty()) main_voice = voice;
                if (voice != main_voice) {
                    left.add("a second voice is not read", number);
                    if (!chord) pos += dur;
                    end = std::max(end, pos);
                    continue;
                }
                if (chord) {
                    // The melody is the chord's top note.
                    left.add("chords give their top note", number);
                    Note top;
                    if (!m.notes.empty() && c.child("pitch")) {
                        if (!pitch(c, top, number)) return false;
                        Note& prev = m.notes.back();
                        Key k = sounding_key();
                        if (!prev.rest() && midi_pitch(k, top) > midi_pitch(k, prev)) {
                            prev.degree = top.degree, prev.alter = top.alter;
                            prev.octave = top.octave, prev.accidental = top.accidental;
                        }
                    }
                    continue;
                }
                if (pos > voice_pos && !grace) {
                    // The voice's own gap (after a <backup> past other voices): a rest.
                    for (auto [b, dt] : values_of(Ratio(pos - voice_pos, 4 * divisions))) {
                        Note r;
                        r.base = b, r.dots = dt;
                        m.notes.push_back(r);
                    }
                    voice_pos = pos;
                }
                if (pos < voice_pos && !grace) {
                    left.add("notes of one voice that overlap (read one after the other)", number);
                }
                m.key = sounding_key();
                if (!note(c, m, number, main_voice)) return false;
                last_pitch = 0;
                if (!grace) {
                    pos += dur;
                    voice_pos = std::max(voice_pos, pos);
                    end = std::max(end, pos);
                }
            }
        }
        (void)last_pitch;
        (void)other_parts;
        m.key = sounding_key();
        m.time = time;
        // The rest of a measure that the voice leaves empty.
        if (end > voice_pos)
            for (auto [b, dt] : values_of(Ratio(end - voice_pos, 4 * divisions))) {
                Note r;
                r.base = b, r.dots = dt;
                m.notes.push_back(r);
            }
        // A measure that holds nothing is a measure's rest.
        if (m.notes.empty() && !m.time.free && measure_length(m.time) > Ratio(0))
            for (auto [b, dt] : values_of(measure_length(m.time))) {
                Note r;
                r.base = b, r.dots = dt;
                m.notes.push_back(r);
            }
        // A whole-measure rest: the measure's length in written values.
        if (m.notes.size() == 1 && m.notes[0].rest() && !m.time.free && measure_length(m.time) > Ratio(0)) {
            pugi::xml_node first_note = meas.child("note");
            if (std::strcmp(first_note.child("rest").attribute("measure").value(), "yes") == 0) {
                m.notes.clear();
                for (auto [b, dt] : values_of(measure_length(m.time))) {
                    Note r;
                    r.base = b, r.dots = dt;
                    m.notes.push_back(r);
                }
            }
        }
        if (first) m.time_shown = m.key_shown = true;
        mark_accidentals(m);
        piece.measures.push_back(std::move(m));
        return true;
    }
    std::string main_voice;
};

}  // namespace

bool read_musicxml_piece(const std::vector<uint8_t>& bytes_in, Piece& out, std::vector<Warning>& warnings,
                         std::string& err) {
    out = Piece{};
    std::vector<uint8_t> unpacked;
    const std::vector<uint8_t>* bytes = &bytes_in;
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
    pugi::xml_node part = root.child("part");
    if (!part || !part.child("measure")) {
        err = "the MusicXML score has no part with measures";
        return false;
    }
    Header& h = out.header;
    h.title = root.child("work").child("work-title").text().as_string();
    std::string movement = root.child("movement-title").text().as_string();
    if (h.title.empty()) h.title = movement;
    else if (movement != h.title) h.subtitle = movement;
    for (auto c : root.child("identification").children("creator")) {
        std::string type = c.attribute("type").value();
        std::string who = c.text().as_string();
        if (type == "composer" && h.composer.empty()) h.composer = who;
        if ((type == "lyricist" || type == "poet") && h.lyricist.empty()) h.lyricist = who;
        if (type == "arranger" && h.arranger.empty()) h.arranger = who;
    }
    // Credits: the words on the first page, by their type.
    for (auto c : root.children("credit")) {
        std::string type = c.child_value("credit-type");
        std::string words;
        for (auto w : c.children("credit-words")) words += w.text().as_string();
        if (words.empty()) continue;
        if (type == "title" && h.title.empty()) h.title = words;
        if (type == "subtitle" && h.subtitle.empty()) h.subtitle = words;
        if (type == "composer" && h.composer.empty()) h.composer = words;
        if ((type == "lyricist" || type == "poet") && h.lyricist.empty()) h.lyricist = words;
        if (type == "arranger" && h.arranger.empty()) h.arranger = words;
    }

    Reader r(out, warnings, err);
    int parts = 0;
    for (auto p : root.children("part")) {
        if (++parts == 1) continue;
        std::vector<int> ms;
        int ordinal = 0;
        for (auto m : p.children("measure")) {
            ++ordinal;
            if (m.child("note")) ms.push_back(parse_int(m.attribute("number").value(), ordinal));
        }
        if (!ms.empty()) {
            std::string name;
            for (auto sp : root.child("part-list").children("score-part"))
                if (std::strcmp(sp.attribute("id").value(), p.attribute("id").value()) == 0) name = sp.child_value("part-name");
            r.left.add("a further part" + (name.empty() ? std::string() : " (" + name + ")") + " is not read", ms.front());
            for (size_t i = 1; i < ms.size(); ++i) r.left.add("a further part" + (name.empty() ? std::string() : " (" + name + ")") + " is not read", ms[i]);
        }
    }
    int ordinal = 0;
    for (pugi::xml_node meas : part.children("measure")) {
        if (!r.measure(meas, ++ordinal, parts > 1)) return false;
        if (out.measures.size() > 100000) {
            err = "the MusicXML score has more than 100,000 measures";
            return false;
        }
    }
    // A last measure with no bar line of its own ends the piece.
    if (!out.measures.empty() && out.measures.back().right == BarStyle::Single) out.measures.back().right = BarStyle::Final;
    // A first measure shorter than its metre is a pickup.
    if (out.measures.size() > 1) {
        Measure& m0 = out.measures[0];
        Ratio nominal = measure_length(m0.time);
        if (nominal > Ratio(0) && measure_filled(out, m0) < nominal) m0.pickup = true;
    }
    for (auto& m : out.measures)
        for (auto& n : m.notes) out.verses = std::max(out.verses, int(n.lyrics.size()));
    r.left.report(warnings);
    return true;
}

}  // namespace tbscore
