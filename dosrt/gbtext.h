// GB2312 texts kept readable as UTF-8 in the source: gb("速度=") is the
// GB2312 byte string, converted once through iconv on first use.
#pragma once

namespace dosrt {

const char* gb(const char* utf8);

}  // namespace dosrt
