#include "editor/tonebook.h"

#include "dosrt/dosrt.h"

// Until the editor is in place the program waits for one key.
pc::Program tonebook_program() {
    pc::Program p;
    p.name = "TONEBOOK";
    p.image_bytes = 0;
    p.entry = [](const std::string&) {
        dosrt::bios_read_key();
        return 0;
    };
    return p;
}
