// STATUS: the text driver's status area from the command line.
//   STATUS open | close | query
//   STATUS write ROW COL TEXT   (TEXT up to the end of the line)
//   STATUS put CHAR             (one character, or a number such as 0xB0)
//   STATUS repeat CHAR COUNT
// Row 0 to 2, column 0 to 79; attribute 07h. Ends with exit code 2 when no
// text driver answers the status calls.
#include <cstdlib>
#include <sstream>
#include <string>

#include "dosrt/dosrt.h"
#include "progs/programs.h"

namespace {

pc::Regs status_regs(uint8_t function) {
    pc::Regs r;
    r.ax = 0xDC01;
    r.bh() = function;
    r.bl() = 0x07;
    return r;
}

// The driver answers function 7 with the address of its display record.
bool driver_present() {
    pc::Regs r = status_regs(7);
    r.es = 0;
    r = dosrt::intr(0x10, r);
    return r.es != 0;
}

// A character argument: one byte as typed, or a number (65, 0x41).
bool char_arg(const std::string& s, uint8_t& out) {
    if (s.size() == 1) {
        out = uint8_t(s[0]);
        return true;
    }
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || v < 0 || v > 255) return false;
    out = uint8_t(v);
    return true;
}

bool number_arg(const std::string& s, long lo, long hi, long& out) {
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && !*end && out >= lo && out <= hi;
}

int usage() {
    dosrt::print("Usage: STATUS open | close | query | write ROW COL TEXT | put CHAR | repeat CHAR COUNT\n");
    return 1;
}

int status_main(const std::string& args) {
    std::istringstream in(args);
    std::string cmd;
    in >> cmd;
    for (auto& ch : cmd) ch = char(std::tolower((unsigned char)ch));
    if (cmd.empty()) return usage();
    if (!driver_present()) {
        dosrt::print("No text driver with a status area is resident.\n");
        return 2;
    }
    if (cmd == "open") {
        dosrt::intr(0x10, status_regs(4));
    } else if (cmd == "close") {
        dosrt::intr(0x10, status_regs(5));
    } else if (cmd == "query") {
        pc::Regs r = dosrt::intr(0x10, status_regs(6));
        dosrt::print(r.ax == 1 ? "open\n" : "closed\n");
    } else if (cmd == "write") {
        std::string row_s, col_s;
        long row, col;
        if (!(in >> row_s >> col_s) || !number_arg(row_s, 0, 2, row) || !number_arg(col_s, 0, 79, col))
            return usage();
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (text.empty()) return usage();
        dosrt::StackString s(text);
        pc::Regs r = status_regs(0);
        r.dh() = uint8_t(row);
        r.dl() = uint8_t(col);
        r.cx = uint16_t(text.size());
        r.es = s.far().seg;
        r.bp = s.far().off;
        dosrt::intr(0x10, r);
    } else if (cmd == "put" || cmd == "repeat") {
        std::string c_s, n_s;
        uint8_t c;
        long n = 1;
        if (!(in >> c_s) || !char_arg(c_s, c)) return usage();
        if (cmd == "repeat" && (!(in >> n_s) || !number_arg(n_s, 0, 65535, n))) return usage();
        pc::Regs r = status_regs(cmd == "put" ? 3 : 1);
        r.dl() = c;
        r.cx = uint16_t(n);
        dosrt::intr(0x10, r);
    } else {
        return usage();
    }
    return 0;
}

}  // namespace

pc::Program status_program() {
    pc::Program p;
    p.name = "STATUS";
    p.entry = status_main;
    return p;
}
