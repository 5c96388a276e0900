/*
 * Converts a UTF-8 text to GB2312 through iconv on its first request and answers repeats from a
 * cache keyed by the UTF-8 text.
 */
#include "dosrt/gbtext.h"

#include <iconv.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dosrt {

const char* gb(const char* utf8) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(utf8);
    if (it != cache.end()) return it->second.c_str();
    std::string in(utf8), out;
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == (iconv_t)-1) throw std::runtime_error("iconv has no GB2312");
    std::vector<char> buf(in.size() * 2 + 4);
    char* ip = in.data();
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) {
        iconv_close(cd);
        throw std::runtime_error(std::string("text has no GB2312 form: ") + utf8);
    }
    iconv_close(cd);
    out.assign(buf.data(), size_t(op - buf.data()));
    // The pointer stays valid while the static map lives, since later insertions do not move map
    // entries and none is erased.
    return cache.emplace(utf8, out).first->second.c_str();
}

}  // namespace dosrt
