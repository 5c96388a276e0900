/*
 * Turns a stream of single console bytes into UTF-8 lines on stderr. put joins the two bytes of a
 * GB2312 character, converts them and adds the result both to the full text and to the current
 * line, which goes out at each newline.
 */
#include "host/console_mirror.h"

#include <iconv.h>

#include <cstdio>
#include <vector>

namespace host {

namespace {
std::string convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // When iconv does not know the pair of encodings, the text comes back unconverted.
    if (cd == (iconv_t)-1) return in;
    std::string out;
    std::vector<char> buf(in.size() * 4 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    while (il > 0) {
        char* op = buf.data();
        size_t ol = buf.size();
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf.data(), size_t(op - buf.data()));
        if (r == (size_t)-1) {
            if (il == 0) break;
            // A byte that is no character passes as '?'.
            out.push_back('?');
            // iconv stops with ip at the offending byte; stepping over it lets the rest convert
            // and keeps the loop from hanging.
            ip++;
            il--;
        }
    }
    iconv_close(cd);
    return out;
}
}  // namespace

std::string gb2312_to_utf8(const std::string& gb) { return convert("UTF-8", "GB2312", gb); }
std::string utf8_to_gb2312(const std::string& utf8) { return convert("GB2312", "UTF-8", utf8); }

ConsoleMirror::ConsoleMirror() = default;
ConsoleMirror::~ConsoleMirror() { flush(); }

void ConsoleMirror::put(uint8_t c) {
    std::string bytes;
    // After a lead byte the next byte completes the pair, whatever its value.
    if (lead_ >= 0) {
        bytes.push_back(char(lead_));
        bytes.push_back(char(c));
        lead_ = -1;
    } else if (c >= 0xA1 && c <= 0xFE) {
        lead_ = c;
        return;
    } else {
        bytes.push_back(char(c));
    }
    std::string u;
    if (bytes.size() == 2) u = gb2312_to_utf8(bytes);
    else if (uint8_t(bytes[0]) == 7) u = "";  // the bell sounds, it does not print
    else if (uint8_t(bytes[0]) == '\r') u = "";
    else if (uint8_t(bytes[0]) >= 0x80) u = "?";
    else u = bytes;
    all_ += u;
    line_ += u;
    if (!line_.empty() && line_.back() == '\n') flush();
}

void ConsoleMirror::flush() {
    // In quiet mode the line is dropped here, but all_ has already kept it.
    if (!line_.empty() && !quiet_) {
        fputs(line_.c_str(), stderr);
        fflush(stderr);
    }
    line_.clear();
}

}  // namespace host
