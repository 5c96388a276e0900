// Runs one of the built executables as a shell command and keeps what it
// printed on stdout and stderr apart.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/pc_fixture.h"

namespace apptest {

struct Ran {
    int status = -1;
    std::string out, err;
    int err_lines() const {
        int n = 0;
        for (char c : err) n += c == '\n';
        return n;
    }
};

inline std::string slurp(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs `cmd` with sh in a scratch folder whose home and settings are its own
// (the person's settings file never reaches a test).
inline Ran sh(const std::string& cmd, const testpc::TempDir& home) {
    std::string out = home.file(".out"), err = home.file(".err");
    std::string full = "cd '" + home.path() + "' && HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home.path() +
                       "/.config' " + cmd + " >'" + out + "' 2>'" + err +
                       "'";
    Ran r;
    int st = std::system(full.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

inline const std::string kTonebook = TB_BUILD_DIR "/apps/tonebook";
inline const std::string kHercpc = TB_BUILD_DIR "/apps/hercpc";

}  // namespace apptest
