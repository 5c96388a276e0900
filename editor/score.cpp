#include "editor/editor.h"

// The score model is not in place yet.
int16_t ms() { return 0; }
