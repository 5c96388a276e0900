/*
 * Turns jianpu text into a score and a score back into text. When reading, each line goes to
 * Reader::feed, which hands header lines to header() and the rest to content(), where parse_cell
 * decodes the tokens. The page, bar and slot in Reader carry over between lines, so a bar may span
 * lines, and a false return passes the first error up to parse_jianpu_text. When writing,
 * jianpu_text walks the score and cell_text spells each cell in the forms parse_cell accepts.
 */
#include "convert/jianpu_text.h"

#include "convert/input.h"
#include "convert/text_scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tbscore {

namespace {

using text_scan::column_of;
using text_scan::is_space;
using text_scan::trim;
using text_scan::utf8_at;

// One cell token; false when it is not one.
bool parse_cell(std::string_view t, uint16_t& v) {
    if (t == ".") return v = kEmpty, true;
    if (t == "-") return v = kHold, true;
    if (t == "0") return v = kRest, true;
    if (t == "0_") return v = kShortRest, true;
    if (t.size() >= 4 && t.front() == '{' && t.back() == '}' && t[1] == '0' && (t[2] == 'x' || t[2] == 'X')) {
        std::string_view hex = t.substr(3, t.size() - 4);
        // One to four digits keep n within 16 bits; short forms count too, so {0x15} gives 0x0015.
        if (hex.empty() || hex.size() > 4) return false;
        unsigned n = 0;
        for (char c : hex) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            n = n * 16 + unsigned(d);
        }
        return v = uint16_t(n), true;
    }
    // What is left must be a note, its marks in one fixed order: sharp, degree, octave, underline.
    // With no octave mark the octave is 2, so "5" becomes 0x25; "5_'" stops after the underline
    // and is refused because a character is left over.
    size_t i = 0;
    uint16_t r = 0;
    if (i < t.size() && t[i] == '#') r |= kSharp, ++i;
    if (i >= t.size() || t[i] < '1' || t[i] > '7') return false;
    r |= uint16_t(t[i++] - '0');
    int oct = 2;
    if (i < t.size() && t[i] == '\'') oct = 3, ++i;
    else if (i < t.size() && t[i] == ',') oct = 1, ++i;
    r |= uint16_t(oct << 4);
    if (i < t.size() && t[i] == '_') r |= kUnderline, ++i;
    if (i != t.size()) return false;
    return v = r, true;
}

// The position is where the next cell goes, and a slot above 0 means a bar is still open. Cells go
// straight into the caller's score, so a failed read leaves the earlier ones there.
struct Reader {
    Score& s;
    TextReadResult r;
    int page = 0, bar = 0, slot = 0;
    bool ended_by_itself = false;  // the page before this one filled its twelve bars
    bool in_cells = false;         // a bar, a cell or a page line has been seen
    int line_no = 0;
    std::string_view line{};

    bool fail(size_t byte, const std::string& what) {
        r.ok = false;
        r.line = line_no;
        r.column = column_of(line, byte);
        r.error = "line " + std::to_string(r.line) + ", column " + std::to_string(r.column) + ": " + what;
        return false;
    }

    // Closing the last bar of the last page brings page to kPages, which is still a valid score;
    // the error comes when another cell or bar follows. True means the error is set, and content()
    // must ask before s.at uses the page.
    bool beyond_last_page(size_t at) {
        if (page < kPages) return false;
        return !fail(at, "a 25th page: a score holds 24 pages of 12 bars");
    }

    bool header(std::string_view body, size_t offset) {
        auto colon = body.find(':');
        std::string_view key = body.substr(0, colon), value = trim(body.substr(colon + 1));
        std::string_view after = body.substr(colon + 1);
        // With nothing after the colon the search gives npos, and min turns that into the end of
        // the line. For "speed: abc" this is 5 + 1 + 1 = 7, the byte of the a.
        size_t value_at = offset + colon + 1 + std::min(after.size(), after.find_first_not_of(" \t"));
        if (in_cells) return fail(offset, "a header line after the first bar: \"" + std::string(key) + ":\" lines come first");
        if (key == "title") {
            if (r.headers.title) return fail(offset, "a second title: line");
            r.headers.title = std::string(value);
            for (char& c : *r.headers.title)
                if (c == '\r') c = ' ';  // as the writer writes it
            return true;
        }
        if (r.headers.speed) return fail(offset, "a second speed: line");
        // The number may be followed by a comment.
        std::string_view num = trim(value.substr(0, value.find('%')));
        int n = 0;
        // Two digits at most, so n cannot overflow; "07" passes as 7, and "0" is caught by the
        // range check.
        bool digits = !num.empty() && num.size() <= 2;
        for (char c : num) {
            digits = digits && c >= '0' && c <= '9';
            if (digits) n = n * 10 + (c - '0');
        }
        if (!digits || n < 1 || n > 99) return fail(value_at, "expected a speed from 1 to 99 after \"speed:\"");
        r.headers.speed = n;
        return true;
    }

    bool content(std::string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            if (is_space(text[i])) {
                ++i;
                continue;
            }
            size_t start = i;
            if (text[i] == '|') {
                if (beyond_last_page(start)) return false;
                ended_by_itself = false;
                slot = 0;
                // Closing the bar with index 11 moves to bar 0 of the next page and marks the turn
                // as automatic, for feed to see if a page line follows.
                if (++bar == kBars) ++page, bar = 0, ended_by_itself = true;
                ++i;
                continue;
            }
            while (i < text.size() && !is_space(text[i]) && text[i] != '|') ++i;
            std::string_view tok = text.substr(start, i - start);
            uint16_t v;
            if (tok == "page")
                return fail(start, "\"page\" stands alone on its line");
            if (!parse_cell(tok, v))
                return fail(start, "unknown token \"" + std::string(tok) +
                                       "\": expected a cell (. - 0 0_, a note such as 5 #4, 1' 3_ or "
                                       "{0x1234}), | or page; cells are separated by spaces");
            if (beyond_last_page(start)) return false;
            if (slot == kSlots) return fail(start, "a seventh cell in a bar: a bar holds six cells, close it with |");
            ended_by_itself = false;
            s.at(page, bar, slot++) = v;
        }
        return true;
    }


    bool feed(std::string_view l) {
        line = l;
        for (size_t i = 0; i < l.size();) {
            size_t n = utf8_at(l, i);
            if (!n) return fail(i, "the text is not UTF-8 here (save it as UTF-8)");
            i += n;
        }
        std::string_view body = l;
        size_t lead = 0;
        while (lead < body.size() && is_space(body[lead])) ++lead;
        std::string_view rest = body.substr(lead);
        // Headers are matched before comments are cut, so a title may contain %.
        for (const char* key : {"title:", "speed:"})
            if (rest.substr(0, std::strlen(key)) == key) return header(rest, lead);
        std::string_view text = l.substr(0, l.find('%'));
        if (trim(text) == "page") {
            if (slot > 0) return fail(lead, "the bar before \"page\" is not closed: expected |");
            in_cells = true;
            // A page line after twelve closed bars confirms the turn already made and clears the
            // flag, so it moves nothing, while a second one skips a page. After a shorter page it
            // moves to bar 0 of the next.
            if (ended_by_itself && bar == 0) ended_by_itself = false;
            else if (page < kPages) ++page, bar = 0;
            return true;
        }
        // Blank and comment lines do not count as cells, so headers may still follow them.
        if (!trim(text).empty()) in_cells = true;
        return content(text);
    }
};

}  // namespace

TextReadResult parse_jianpu_text(std::string_view text, Score& out) {
    out = Score{};
    Reader rd{out, {}};
    rd.r.ok = true;
    if (!text_scan::each_line(text, &rd.line_no, [&](std::string_view l) { return rd.feed(l); })) return rd.r;
    // A bar may continue on the next line, so an open one is an error only once the text has
    // ended; the column is the end of the last line.
    if (rd.slot > 0) {
        rd.fail(rd.line.size(), "the last bar is not closed: expected |");
        return rd.r;
    }
    return rd.r;
}

TextReadResult read_jianpu_text(const std::string& path, Score& out) {
    TextReadResult r;
    std::vector<uint8_t> bytes;
    if (!read_input(path, kTextLimit, bytes, r.error, "a jianpu text")) return r;
    r = parse_jianpu_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

std::string cell_text(uint16_t v) {
    switch (v) {
    case kEmpty: return ".";
    case kHold: return "-";
    case kRest: return "0";
    case kShortRest: return "0_";
    }
    // A value that is neither a fixed cell nor a note is kept as four hex digits, which parse_cell
    // reads back to the same value.
    if (!is_note(v)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "{0x%04X}", unsigned(v));
        return buf;
    }
    std::string t;
    if (v & kSharp) t += '#';
    t += char('0' + degree_of(v));
    if (octave_of(v) == 3) t += '\'';
    if (octave_of(v) == 1) t += ',';
    if (v & kUnderline) t += '_';
    return t;
}

std::string jianpu_text(const Score& s, const TextHeaders& h) {
    std::string out;
    if (h.title) {
        std::string t = *h.title;
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        out += "title: " + t + "\n";
    }
    if (h.speed) out += "speed: " + std::to_string(*h.speed) + "\n";
    if (!out.empty()) out += "\n";
    // For an empty score this ends at -1, and the text is the headers alone.
    int last_page = kPages - 1;
    while (last_page >= 0 && s.page_empty(last_page)) --last_page;
    for (int p = 0; p <= last_page; ++p) {
        // Written after a full page too, where the reader takes it as confirming the turn. An
        // empty page in the middle leaves nothing but its page line.
        if (p > 0) out += "page\n";
        int last_bar = kBars - 1;
        while (last_bar >= 0 && s.bar_empty(p, last_bar)) --last_bar;
        for (int b = 0; b <= last_bar; ++b) {
            int last_slot = kSlots - 1;
            while (last_slot >= 0 && s.at(p, b, last_slot) == kEmpty) --last_slot;
            for (int k = 0; k <= last_slot; ++k) out += cell_text(s.at(p, b, k)) + " ";
            out += "|";
            out += (b % 4 == 3 || b == last_bar) ? "\n" : " ";
        }
    }
    return out;
}

}  // namespace tbscore
