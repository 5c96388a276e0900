// tbconv: converts tonebook scores to MIDI, sound, printable sheets and
// page pictures.
#include "convert/cli.h"

int main(int argc, char** argv) { return tbscore::tbconv_main(argc, argv); }
