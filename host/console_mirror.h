// Mirrors DOS console output to the host's stderr, GB2312 turned into UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

class ConsoleMirror {
public:
    ConsoleMirror();
    ~ConsoleMirror();
    void put(uint8_t c);
    void flush();
    // The UTF-8 text mirrored so far (tests read it).
    const std::string& text() const { return all_; }
    void set_quiet(bool q) { quiet_ = q; }

private:
    int lead_ = -1;
    std::string line_, all_;
    bool quiet_ = false;
};

std::string gb2312_to_utf8(const std::string& gb);
std::string utf8_to_gb2312(const std::string& utf8);

}  // namespace host
