/*
 * Turns the names programs pass in, and the names found in host folders, into upper-case 8.3 form
 * and compares them with wildcard patterns. Program names are forgiving: parse splits a path and
 * sends each component through to83, which cuts long parts. Host names are strict: from_host
 * refuses what does not fit and can say why, and match_long tells whether such a refused name
 * would have met a pattern. The functions share no state, and the matchers expect a pattern
 * already in upper case, as to83 returns it.
 */
#include "pc/dos/dos_names.h"

#include <cctype>
#include <cstdio>

#include "pc/dos/drive.h"

namespace pc::dosname {

bool valid_char(unsigned char c) {
    // The lower bound also excludes the space, which match83 relies on as padding.
    if (c < 0x21 || c >= 0x7F) return false;
    static const char bad[] = "\"*+,./:;<=>?[\\]|";
    for (const char* p = bad; *p; p++)
        if (c == (unsigned char)*p) return false;
    return true;
}

std::string upper(std::string s) {
    // Only ASCII letters change, so the result does not depend on the locale.
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

namespace {

void split_dot(const std::string& s, size_t dot, std::string& base, std::string& ext) {
    base = s.substr(0, dot);
    ext = dot == std::string::npos ? "" : s.substr(dot + 1);
}

// Glob match with "*" for any run and "?" for any one character.
bool glob(const char* p, const char* s) {
    for (; *p; p++, s++) {
        if (*p == '*') {
            // Tries the rest of the pattern at each remaining position, including the end of the
            // string, so "*" can also match nothing.
            for (const char* t = s;; t++) {
                if (glob(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s || (*p != '?' && *p != *s)) return false;
    }
    return !*s;
}

}  // namespace

// Characters are checked before the parts are cut, so a bad one is refused even beyond the eighth
// place. "longfilename.text" becomes "LONGFILE.TEX", and "readme." becomes "README". A second dot
// lands in the extension and is refused there.
std::string to83(const std::string& comp, bool allow_wild) {
    std::string s = upper(comp), base, ext;
    split_dot(s, s.find('.'), base, ext);
    if (base.empty()) return {};
    auto ok = [&](const std::string& part) {
        for (unsigned char c : part) {
            if (allow_wild && (c == '*' || c == '?')) continue;
            if (!valid_char(c)) return false;
        }
        return true;
    };
    if (!ok(base) || !ok(ext)) return {};
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    return ext.empty() ? base : base + "." + ext;
}

// Nothing is cut here, since two long host names could otherwise appear under the same DOS name.
// The first rule broken supplies the reason.
std::string from_host(const std::string& host, std::string* why) {
    auto no = [&](const std::string& reason) {
        if (why) *why = reason;
        return std::string();
    };
    std::string u = upper(host), base, ext;
    size_t dot = u.find('.');
    split_dot(u, dot, base, ext);
    if (base.empty()) return no("nothing before the dot");
    if (dot != std::string::npos && u.find('.', dot + 1) != std::string::npos) return no("more than one dot");
    for (unsigned char c : base + ext)
        if (!valid_char(c)) {
            char b[64];
            if (c == ' ') std::snprintf(b, sizeof b, "a space in the name");
            else if (c >= 0x80) std::snprintf(b, sizeof b, "the byte %02Xh, not ASCII", c);
            else if (c < 0x20 || c == 0x7F) std::snprintf(b, sizeof b, "the control byte %02Xh", c);
            else std::snprintf(b, sizeof b, "the character '%c', not allowed in DOS names", c);
            return no(b);
        }
    if (base.size() > 8) return no("more than 8 characters before the dot");
    if (ext.size() > 3) return no("more than 3 characters after the dot");
    if (dot != std::string::npos && ext.empty()) return no("nothing after the dot");
    return ext.empty() ? base : base + "." + ext;
}

// Both names are laid out as 11 characters, padded with spaces, and compared place by place. A "*"
// fills the rest of its field with "?" and whatever follows it in that field is ignored, so "A*B"
// acts like "A*". "*.*" also matches "README", because "?" accepts padding, while "*" alone
// matches only names without an extension.
bool match83(const std::string& name, const std::string& pat) {
    auto expand = [](const std::string& f, size_t n) {
        std::string out;
        for (char c : f) {
            if (c == '*') {
                while (out.size() < n) out.push_back('?');
                break;
            }
            out.push_back(c);
        }
        while (out.size() < n) out.push_back(' ');
        out.resize(n);
        return out;
    };
    std::string nb, ne, pb, pe;
    split_dot(name, name.find('.'), nb, ne);
    split_dot(pat, pat.find('.'), pb, pe);
    std::string n = expand(nb, 8) + expand(ne, 3);
    std::string p = expand(pb, 8) + expand(pe, 3);
    for (size_t i = 0; i < 11; i++)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

bool match_long(const std::string& host, const std::string& pat) {
    std::string u = upper(host), hb, he, pb, pe;
    // The host name is split at its last dot, the pattern at its first. "notes.old.txt" gives
    // "NOTES.OLD" and "TXT", which meets "*.TXT".
    split_dot(u, u.rfind('.'), hb, he);
    split_dot(pat, pat.find('.'), pb, pe);
    if (pat.find('.') == std::string::npos) pe = "";
    return glob(pb.c_str(), hb.c_str()) && glob(pe.c_str(), he.c_str());
}

char drive_of(const std::string& name, char current) {
    // The character before the colon is not checked to be a letter here; parse does that.
    if (name.size() >= 2 && name[1] == ':') return char(std::toupper((unsigned char)name[0]));
    return current;
}

Path parse(const std::string& name, char current, bool creating) {
    Path out;
    std::string p = name;
    out.drive = drive_of(name, current);
    if (name.size() >= 2 && name[1] == ':') p = p.substr(2);
    const uint16_t invalid = creating ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND;
    if (out.drive < 'A' || out.drive > 'Z') {
        out.error = E_BAD_DRIVE;
        return out;
    }
    std::string cur;
    for (char c : p) {
        // Empty components are dropped, so leading, doubled and trailing separators have no
        // effect: "C:SUB\X" and "C:\SUB\\X" give the same components.
        if (c == '\\' || c == '/') {
            if (!cur.empty()) out.comps.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.comps.push_back(cur);
    // A bare drive or a lone separator names no file and is an error.
    if (out.comps.empty()) {
        out.error = invalid;
        return out;
    }
    for (auto& c : out.comps) {
        // Tested before to83, which would return an empty string for these and lead to the other
        // error code when opening a file.
        if (c == "." || c == "..") {
            out.error = E_PATH_NOT_FOUND;
            return out;
        }
        std::string d = to83(c, false);
        if (d.empty()) {
            out.error = invalid;
            return out;
        }
        c = d;
    }
    return out;
}

// Cuts after the last colon or separator, so the two parts joined give the name again.
// "A:SUB\*.TXT" gives "A:SUB\" and "*.TXT"; a plain name leaves the folder empty.
void split_folder(const std::string& name, std::string& folder, std::string& last) {
    size_t n = 0;
    for (size_t i = 0; i < name.size(); i++)
        if (name[i] == ':' || name[i] == '/' || name[i] == '\\') n = i + 1;
    folder = name.substr(0, n);
    last = name.substr(n);
}

}  // namespace pc::dosname
