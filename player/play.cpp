#include "player/play.h"

// Playback is not in place yet: Space returns at once.
int play() { return 0; }
void gobian(int, int, int) {}
