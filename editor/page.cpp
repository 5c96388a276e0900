#include "editor/editor.h"

// Page display, speed display and help are not in place yet.
void redraw(int) {}
void ptdis() {}
void dohelp() {}
