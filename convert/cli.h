// tbconv's command line: tbconv INPUT -o OUTPUT | --pages DIR [options].
#pragma once

namespace tbscore {

// Runs the converter; returns the process exit status.
int tbconv_main(int argc, char** argv);

}  // namespace tbscore
