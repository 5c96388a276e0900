// Playback of the score with the marker and the piano display.
#pragma once

int play();
void gobian(int x, int which, int mode);
