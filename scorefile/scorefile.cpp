#include "scorefile/scorefile.h"

// Saving and loading are not in place yet: F2 and F3 return at once.
int xgets(char*) { return 1; }
void save() {}
void exec_err(int) {}
void load() {}
void ffload() {}
