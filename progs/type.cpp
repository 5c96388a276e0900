// TYPE file: copies a file's bytes unchanged to standard output through DOS,
// so that a resident text driver shows them.
#include <string>

#include "dosrt/context.h"
#include "dosrt/dosrt.h"
#include "progs/programs.h"

namespace {

struct TypeData {
    uint8_t buffer[512];
};
TypeData* td = nullptr;
using TypeContext = dosrt::Context<td>;

// Blanks inside the name stay; an argument of nothing but blanks comes back empty, which type_main
// answers with the usage line. " A.TXT " gives a = 1, b = 5 and so the 5 characters from position
// 1.
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

int type_main(const std::string& args) {
    std::string name = trimmed(args);
    if (name.empty()) {
        dosrt::print("Usage: TYPE file\n");
        return 1;
    }
    int h = dosrt::open(name, 0);
    if (h < 0) {
        dosrt::print("File not found - " + name + "\n");
        return 1;
    }
    pc::FarPtr buf = dosrt::far_of(td->buffer);
    // A file of 1300 bytes passes as 512, 512 and 276, and the read that returns 0 ends the loop.
    // n never exceeds the buffer's 512 bytes, so the cast to uint16_t loses nothing.
    for (;;) {
        long n = dosrt::read(h, buf, sizeof td->buffer);
        if (n < 0) {
            dosrt::close(h);
            dosrt::print("Error reading " + name + "\n");
            return 1;
        }
        if (n == 0) break;
        if (dosrt::write(1, buf, uint16_t(n)) != n) break;
    }
    dosrt::close(h);
    return 0;
}

}  // namespace

pc::Program type_program() {
    return TypeContext::program("TYPE", type_main);
}
