// Jianpu text out: a song that is the editor's grid as its cells (today's
// canonical text), any other as music (text.h).
#include "convert/formats.h"
#include "convert/jianpu_text.h"
#include "convert/text.h"

namespace tbscore {

namespace {

// Decodes the character at the start of s and puts its byte count in n. Only the lead byte decides
// the length, and one that fits no shorter form counts as 4; the bytes after it are not checked.
uint32_t first_code_point(const std::string& s, size_t& n) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // A sequence running past the end is taken as its first byte alone, so n stays within the text
    // and syllable_text can add it to its index.
    if (n > s.size()) return n = 1, c;
    uint32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(s[k]) & 0x3F);
    return v;
}

// Scripts in which one character is a syllable by itself: ideographs, kana, bopomofo, Hangul. The
// block 0x3000..0x303F is left out because it counts as punctuation.
bool syllable_char(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x312F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}
// The full-width range also holds full-width letters and digits, so these count as punctuation
// too.
bool cjk_punctuation(uint32_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65); }

// A syllable as the lyrics line reads it back: plain where it can be, else
// in braces.
std::string syllable_text(const std::string& t) {
    // Plain is either one CJK character with punctuation after it, or a run with no CJK in it:
    // "la" stays as it is, while "你好" becomes "{你好}".
    bool plain = !t.empty();
    size_t i = 0, n = 0;
    bool first = true, cjk_head = false;
    while (plain && i < t.size()) {
        uint32_t c = first_code_point(t.substr(i), n);
        if (first) cjk_head = syllable_char(c);
        if (first && cjk_punctuation(c)) plain = false;
        // After a CJK head only punctuation may follow; a second syllable or a Latin letter sends
        // the whole text to braces.
        if (!first && cjk_head && !cjk_punctuation(c)) plain = false;
        if (!first && !cjk_head && (syllable_char(c) || cjk_punctuation(c))) plain = false;
        // These characters mean something in a lyrics line: "_" and "*" are the tokens music_text
        // writes for a held and a skipped note, and "-" joins syllables. The test on n keeps the
        // cast to char from cutting a wide code point down to one of them.
        if (n == 1 && std::string(" \t\r\v\f-_*{}\\%").find(char(c)) != std::string::npos) plain = false;
        first = false;
        i += n;
    }
    if (plain) return t;
    std::string out = "{";
    for (char c : t) {
        // Only what would end the braces early or start an escape needs a backslash here, besides
        // the carriage return: "a}b" gives "{a\}b}".
        if (c == '}' || c == '\\' || c == '\r') out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "}";
}

// A header field is one line of the text, so a break inside its value would start a new line
// there.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\' || c == '\r') out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

// A plain quarter gives the number alone, "120"; any other beat gives its value first, so a dotted
// quarter at 80 is "4.=80". measure_tokens tells the two forms apart by the "=".
std::string metronome_text(const Metronome& m) {
    static const char* values[6] = {"1", "2", "4", "8", "16", "32"};
    if (m.base == kQuarter && m.dots == 0) return std::to_string(m.per_minute);
    return std::string(values[m.base >= 0 && m.base < 6 ? m.base : 2]) + std::string(size_t(m.dots), '.') + "=" +
           std::to_string(m.per_minute);
}

std::string key_text(const Key& k) {
    std::string s = "1=" + key_letter(k.fifths);
    // The octave is written only where the tonic is not the default one for the key. The limits
    // 12..119 keep it a single digit, 0 to 8: a tonic of 72 gives 72 / 12 - 1 = 5.
    if (k.tonic != default_tonic(k.fifths) && k.tonic >= 12 && k.tonic < 120) s += char('0' + k.tonic / 12 - 1);
    if (k.mode == Mode::Minor) s += "(minor)";
    if (k.mode == Mode::Other) s += "(" + (k.mode_name.empty() ? std::string("other") : k.mode_name) + ")";
    return s;
}

// Beat groups follow in brackets: 7/8 grouped 2, 2, 3 gives "7/8(2+2+3)".
std::string time_text(const TimeSig& t) {
    if (t.free) return "free";
    std::string s = std::to_string(t.beats) + "/" + std::to_string(t.beat_type);
    if (!t.groups.empty()) {
        s += "(";
        for (size_t i = 0; i < t.groups.size(); ++i) s += (i ? "+" : "") + std::to_string(t.groups[i]);
        s += ")";
    }
    return s;
}

// The count a tuplet is played in the time of when the text does not say: 3 for 2 and 4, else the
// largest power of two below actual, so 3 gives 2, 6 gives 4 and 9 gives 8.
int default_normal(int actual) {
    if (actual == 2 || actual == 4) return 3;
    int n = 1;
    while (n * 2 < actual) n *= 2;
    return n;
}

// How many tuplet levels two neighbouring notes share, counted from the front of their lists; the
// levels beyond it open or close between them.
size_t common_prefix(const std::vector<int>& a, const std::vector<int>& b) {
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

// Appends one measure as tokens: what stands before the notes, the notes, what follows them, then
// the bar line. next is null for the last measure.
void measure_tokens(const Piece& p, const Measure& m, bool first, const Measure* next, std::vector<std::string>& out) {
    // Only the first measure writes its own repeat start; for a later one the measure before
    // writes it, through next.
    if (first && (m.left == BarStyle::RepeatStart || m.left == BarStyle::RepeatBoth)) out.push_back("|:");
    if (m.ending_starts && !m.endings.empty()) {
        std::string e = "[";
        for (int n : m.endings) e += std::to_string(n) + ".";
        out.push_back(e);
    }
    if (m.key_shown || first) out.push_back(key_text(m.key));
    // The first measure states its time unless it is free; a later one states it only where it is
    // shown, "free" included.
    if ((m.time_shown && !first) || (first && !m.time.free)) out.push_back(time_text(m.time));
    if (!m.tempo_text.empty()) out.push_back("T" + quoted(m.tempo_text));
    if (m.metronome.per_minute) {
        std::string t = metronome_text(m.metronome);
        out.push_back(t.find('=') == std::string::npos ? "T=" + t : "T" + t);
    }
    if (!m.words.empty()) out.push_back(quoted(m.words));
    if (m.jumps & kSegno) out.push_back("segno");
    if (m.jumps & kCoda) out.push_back("coda");
    static const std::vector<int> none;
    for (size_t i = 0; i < m.notes.size(); ++i) {
        const Note& n = m.notes[i];
        // Neighbours are looked up inside the measure only, so every tuplet level still open at
        // its last note is closed there.
        const std::vector<int>& before = i ? m.notes[i - 1].tuplets : none;
        const std::vector<int>& after = i + 1 < m.notes.size() ? m.notes[i + 1].tuplets : none;
        std::string head;
        for (size_t k = common_prefix(before, n.tuplets); k < n.tuplets.size(); ++k) {
            int id = n.tuplets[k];
            if (id < 0 || id >= int(p.tuplets.size())) continue;
            const Tuplet& t = p.tuplets[size_t(id)];
            head += std::to_string(t.actual);
            // The second number appears only when it differs from the default: three in the time
            // of two is "3{", five in the time of three is "5:3{".
            if (t.normal != default_normal(t.actual)) head += ":" + std::to_string(t.normal);
            head += "{";
        }
        head += std::string(n.slur_starts, '(');
        if (n.grace) head += "g";
        if (!n.rest()) {
            static const char* signs[5] = {"bb", "b", "", "#", "##"};
            if (n.alter >= -2 && n.alter <= 2) head += signs[n.alter + 2];
        }
        head += char('0' + (n.degree >= 0 && n.degree <= 7 ? n.degree : 0));
        if (!n.rest()) head += std::string(size_t(std::abs(n.octave)), n.octave > 0 ? '\'' : ',');
        std::vector<std::string> toks;
        // Quarters, shorter notes and grace notes fit in one token, with one "_" for each step
        // below a quarter.
        if (n.base >= kQuarter || n.grace) {
            head += std::string(size_t(std::max(0, n.base - kQuarter)), '_') + std::string(size_t(n.dots), '.');
            toks.push_back(head);
        } else {
            // A half or a whole: the quarter and its holds.
            toks.push_back(head);
            // Holds count the quarters after the first: 1 for a half, 2 dotted, 3 for a whole, 5
            // dotted, 6 double-dotted. A double-dotted half lasts 3.5 quarters, so its second hold
            // becomes "-.": 1 + 1 + 1.5.
            int holds = n.base == kHalf ? 1 : 3;
            if (n.dots >= 1) holds += n.base == kHalf ? 1 : 2;
            if (n.dots >= 2 && n.base == kWhole) holds += 1;
            for (int h = 0; h < holds; ++h) toks.push_back("-");
            if (n.dots >= 2 && n.base == kHalf) toks.back() = "-.";
        }
        // Ties and closing marks belong after the holds, hence on the last token. The reference
        // points into toks, so it must not be used once the "V" is pushed.
        std::string& last = toks.back();
        if (n.fermata) last += "^";
        if (n.tie_next && !n.rest()) last += "~";
        last += std::string(n.slur_ends, ')');
        last += std::string(n.tuplets.size() - common_prefix(n.tuplets, after), '}');
        if (n.breath_after) toks.push_back("V");
        for (auto& t : toks) out.push_back(t);
    }
    if (m.jumps & kToCoda) out.push_back("tocoda");
    if (m.jumps & kDaCapo) out.push_back("D.C.");
    if (m.jumps & kDalSegno) out.push_back("D.S.");
    if (m.jumps & kFine) out.push_back("fine");
    if (m.ending_ends && !m.endings.empty()) out.push_back("]");
    // A repeat starting after another bar line than a single one stands
    // after it, on a bar of its own that holds nothing.
    bool next_starts = next && next->left == BarStyle::RepeatStart;
    // Bar lines that can merge with a following repeat start into one "|:"; the others are written
    // first and "|:" after them.
    bool single = m.right == BarStyle::Single || m.right == BarStyle::None || m.right == BarStyle::RepeatStart;
    switch (m.right) {
        case BarStyle::Double: out.push_back("||"); break;
        case BarStyle::Final: out.push_back("|]"); break;
        case BarStyle::RepeatEnd: out.push_back(":|"); break;
        case BarStyle::RepeatBoth: out.push_back(":|:"); break;
        case BarStyle::Dashed: out.push_back("!"); break;
        default: out.push_back(next_starts ? "|:" : "|"); break;
    }
    if (next_starts && !single) out.push_back("|:");
}

}  // namespace

// Writes the header fields, a blank line if there were any, then the music four measures to a
// line, each followed by its lyrics lines.
std::string music_text(const Piece& p) {
    std::string out;
    const Header& h = p.header;
    const std::pair<const char*, const std::string*> fields[] = {
        {"title", &h.title},       {"subtitle", &h.subtitle}, {"composer", &h.composer},
        {"lyricist", &h.lyricist}, {"arranger", &h.arranger}, {"tempo", &h.tempo_text}};
    for (auto& f : fields)
        if (!f.second->empty()) out += std::string(f.first) + ": " + one_line(*f.second) + "\n";
    if (h.metronome.per_minute) out += "metronome: " + metronome_text(h.metronome) + "\n";
    if (h.speed) out += "speed: " + std::to_string(h.speed) + "\n";
    if (!out.empty()) out += "\n";

    // Lyrics: per verse, whether the last syllable is held on.
    std::vector<bool> held(size_t(std::max(p.verses, 0)), false);
    // Kept across lines of music, like held, so that a tie over a line break still leaves the next
    // note without a syllable.
    bool tied_before = false;
    const size_t kPerLine = 4;
    // Lyrics lines give syllables to the notes since the lyrics before, so a
    // line of music without any, when lyrics follow, gets an empty one.
    size_t last_sung = 0;
    for (size_t i = 0; i < p.measures.size(); ++i)
        for (auto& n : p.measures[i].notes)
            for (auto& s : n.lyrics)
                if (!s.text.empty()) last_sung = i / kPerLine + 1;
    for (size_t start = 0; start < p.measures.size(); start += kPerLine) {
        size_t end = std::min(p.measures.size(), start + kPerLine);
        std::vector<std::string> toks;
        std::vector<const Note*> takes;
        for (size_t i = start; i < end; ++i) {
            measure_tokens(p, p.measures[i], i == 0, i + 1 < p.measures.size() ? &p.measures[i + 1] : nullptr, toks);
            for (auto& n : p.measures[i].notes) {
                // A grace note takes no syllable and leaves tied_before alone, so a tie is still
                // seen past it.
                if (n.grace) continue;
                // Uses the tie of the note before, so it must run before the update below. Of tied
                // notes only the first takes a syllable.
                if (!n.rest() && !tied_before) takes.push_back(&n);
                tied_before = n.tie_next && !n.rest();
            }
        }
        for (size_t k = 0; k < toks.size(); ++k) out += (k ? " " : "") + toks[k];
        out += "\n";
        bool sung = false;
        for (int v = 0; v < p.verses; ++v) {
            std::string line;
            size_t keep = 0;  // the line without the skips at its end
            bool joined = false;
            for (const Note* n : takes) {
                const Syllable* s = size_t(v) < n->lyrics.size() ? &n->lyrics[size_t(v)] : nullptr;
                std::string tok;
                bool hyphen = false;
                if (s && !s->text.empty()) {
                    tok = syllable_text(s->text);
                    hyphen = s->kind == Syllable::Begin || s->kind == Syllable::Middle;
                    held[size_t(v)] = s->extend;
                } else {
                    // A note without a syllable continues the last one if that was extended, else
                    // it is skipped. held lasts until the next syllable of the verse, even into
                    // later lines.
                    tok = held[size_t(v)] ? "_" : "*";
                }
                // After a hyphen the next token follows without a space: "hel" and "lo" give
                // "hel-lo".
                if (!line.empty() && !joined) line += " ";
                line += tok;
                if (hyphen) line += "-";
                joined = hyphen;
                if (tok != "*") keep = line.size();
            }
            // Skips at the end say nothing and are cut, so "la * *" becomes "la"; a verse of
            // nothing but skips becomes empty and gets no line.
            line.resize(keep);
            if (line.empty()) continue;
            out += (p.verses == 1 ? std::string("w: ") : "w" + std::to_string(v + 1) + ": ") + line + "\n";
            sung = true;
        }
        if (!sung && start / kPerLine + 1 < last_sung) out += p.verses == 1 ? "w:\n" : "w1:\n";
    }
    return out;
}

// A title or speed given in the settings wins over the song's own. The piece is copied so that the
// override does not touch the song, and out is replaced, not appended to.
Outcome write_text(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Outcome r;
    r.ok = true;
    std::string text;
    if (song.grid) {
        TextHeaders h;
        if (st.title_given) h.title = st.title;
        if (st.speed_given) h.speed = st.speed;
        text = jianpu_text(song.score, h);
    } else {
        Piece p = song.piece;
        if (st.title_given) p.header.title = st.title;
        if (st.speed_given) p.header.speed = st.speed;
        text = music_text(p);
    }
    out.assign(text.begin(), text.end());
    return r;
}

}  // namespace tbscore
