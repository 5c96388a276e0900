// The 40-dot hanzi libraries: opening them, finding a character in the small
// library's index, drawing a character with its slanted shadow, and copying
// 24-dot records into a small library.
#include <cstdlib>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "title/title.h"
#include "tool/tool.h"

namespace {

constexpr uint16_t HZ40_BYTES = 180;
constexpr uint16_t HZ24_BYTES = 72;
constexpr uint16_t INDEX_BLOCK = 100;  // codes per read

[[noreturn]] void no_library() {
    dosrt::print("Can't open Hanzi File\n");
    dosrt::exit(1);
}

// Opens a file for appending, making it when it is not there yet.
int open_append(const char* name) {
    int h = dosrt::open(name, 1);
    if (h < 0 && dosrt::last_error() == 2 /* file not found */) h = dosrt::creat(name);
    if (h >= 0 && dosrt::lseek(h, 0, 2) < 0) {
        dosrt::close(h);
        return -1;
    }
    return h;
}

// Calls f(c, r) for every inked dot of a record, in storage order: column by
// column, the 16 upper rows and then the 24 lower ones, each byte from its
// most significant bit.
template <class F> void each_dot(const uint8_t* rec, F f) {
    for (int c = 0; c < 36; c++)
        for (int r = 0; r < 16; r++)
            if (rec[2 * c + r / 8] & (0x80 >> (r % 8))) f(c, r);
    for (int c = 0; c < 36; c++)
        for (int r = 16; r < 40; r++)
            if (rec[72 + 3 * c + (r - 16) / 8] & (0x80 >> ((r - 16) % 8))) f(c, r);
}

}  // namespace

void init_24() {
    tt->filehz24lib = int16_t(dosrt::open("zk24.dat", 0));
    tt->filehz40lib = int16_t(dosrt::open("zk40.dat", 0));
    if (tt->filehz24lib < 0 || tt->filehz40lib < 0) no_library();
    tt->lib_flag = 1;
}

int read_lib(int jss, const char* lib_index_name) {
    int h = dosrt::open(lib_index_name, 0);
    if (h < 0) no_library();
    long len = dosrt::lseek(h, 0, 2);
    long n = len > 0 ? len / 2 : 0;
    dosrt::lseek(h, 0, 0);

    dosrt::StackBlock buf{INDEX_BLOCK * 2};
    long seen = 0;
    for (int i = 0; seen < n; i++) {
        long got = dosrt::read(h, buf.far(), INDEX_BLOCK * 2);
        if (got <= 0) break;
        for (long j = 0; j < got / 2 && seen < n; j++, seen++) {
            if (int16_t(buf.word(unsigned(j))) == int16_t(jss)) {
                dosrt::close(h);
                return INDEX_BLOCK * i + int(j);
            }
        }
        if (got < INDEX_BLOCK * 2) break;
    }
    dosrt::print("error\n");
    dosrt::close(h);
    return -1;
}

void draw_hz40(int jss, int tx, int vs, int cdl, int sl, int vhight) {
    if (vhight) vhight = 1;
    long t = tt->lib_flag == 1 ? jss : long(jss / 100 - 16) * 94 + jss % 100 - 1;
    // A code the index did not find, or no slant to divide by: nothing to draw.
    if (t < 0 || sl == 0) return;

    // Only a record the file holds whole is drawn: a library of shorter
    // records, or one that ends inside the record, draws nothing (and says
    // so the first time).
    dosrt::StackBlock buf{HZ40_BYTES};
    bool whole = dosrt::lseek(tt->filehz40lib, long(HZ40_BYTES) * t, 0) >= 0 &&
                 dosrt::read(tt->filehz40lib, buf.far(), HZ40_BYTES) == HZ40_BYTES;
    if (!whole) {
        if (!tt->short_record_said) dosrt::print("Hanzi File too short\n");
        tt->short_record_said = 1;
        return;
    }
    const uint8_t* rec = buf.data();

    OPERATE_VALUE& v = tk->value;
    v.Color = 0;
    v.BkColor = 0;
    SetGraphCurrentValue(&v);
    int s = sl > 0 ? -1 : 1;
    each_dot(rec, [&](int c, int r) {
        PutPixel(tx + c + r / sl + s, vs + r + ((40 - r) / (std::abs(sl) + 1) - 1) * vhight);
    });

    v.Color = uint16_t(cdl);
    SetGraphCurrentValue(&v);
    each_dot(rec, [&](int c, int r) { PutPixel(tx + c + 40 / sl, vs + r); });
}

void extract_hz24_lib(int jss, const char* orignal_lib, const char* filename_lib, const char* lib_index_name) {
    int src = dosrt::open(orignal_lib, 0);
    int idx = open_append(lib_index_name);
    int lib = open_append(filename_lib);
    if (src < 0 || idx < 0 || lib < 0) no_library();

    long t = long(jss / 100) * 94 + jss % 100 - 1;
    dosrt::StackBlock rec{HZ24_BYTES};
    if (t >= 0 && dosrt::lseek(src, HZ24_BYTES * t, 0) >= 0) dosrt::read(src, rec.far(), HZ24_BYTES);
    dosrt::write(lib, rec.far(), HZ24_BYTES);
    dosrt::StackBlock code{2};
    code.put_word(0, uint16_t(jss));
    dosrt::write(idx, code.far(), 2);

    dosrt::close(src);
    dosrt::close(idx);
    dosrt::close(lib);
}
