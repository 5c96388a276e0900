// Runs one of the built executables as a shell command and keeps what it
// printed on stdout and stderr apart.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace apptest {

using testpc::Ran;

inline std::string slurp(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs `cmd` with sh in a scratch folder whose home and settings are its own
// (the person's settings file never reaches a test).
inline Ran sh(const std::string& cmd, const testpc::TempDir& home) {
    return testpc::sh(cmd, {home.path(), {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/.config"}});
}

inline const std::string kTonebook = TB_BUILD_DIR "/apps/tonebook";
inline const std::string kHercpc = TB_BUILD_DIR "/apps/hercpc";

}  // namespace apptest
