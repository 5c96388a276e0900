// tbconv's command line: tbconv INPUT -o OUTPUT | --pages DIR [options].
#pragma once

#include "convert/pages.h"

namespace tbscore {

// Runs the converter; returns the process exit status. programs registers
// the machine's programs for the page pictures.
int tbconv_main(int argc, char** argv, RegisterPrograms programs);

}  // namespace tbscore
