// tbconv: converts tonebook scores to MIDI, sound, printable sheets and
// page pictures.
#include "apps/programs.h"
#include "convert/cli.h"

int main(int argc, char** argv) { return tbscore::tbconv_main(argc, argv, apps::register_programs); }
