#include "dosrt/dosrt.h"
#include "editor/editor.h"

// The editing loop is not in place yet: it waits for Esc.
int putsym() {
    while ((dosrt::bios_read_key() & 0xFF) != 27) {
    }
    return 0;
}
int pkey(int) { return 1; }
