/*
 * Reads the font file into a zero-filled host table once, then places a handler that copies one
 * 32-byte record per request into the buffer in the service segment. The handler shares ownership
 * of the table, so the glyphs outlive this function; the captured machine must outlive the
 * handler.
 */
#include "pc/services/hanzi/hanzi_service.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace pc::services {

namespace {

constexpr size_t RECORDS = 94 * 94;
constexpr size_t RECORD_BYTES = 32;

}  // namespace

void install_hanzi(Machine& m, const std::string& data_dir) {
    auto font = std::make_shared<std::vector<uint8_t>>(RECORDS * RECORD_BYTES, 0);
    if (FILE* f = std::fopen((data_dir + "/hanzi16.bin").c_str(), "rb")) {
        size_t got = std::fread(font->data(), 1, font->size(), f);
        (void)got;  // records beyond a short file stay blank
        std::fclose(f);
    }
    std::memset(m.host(FarPtr(HANZI_SEG, 0), HANZI_BUFFER_BYTES), 0, HANZI_BUFFER_BYTES);

    Machine* mp = &m;
    m.place_handler(FarPtr(HANZI_SEG, HANZI_ENTRY), [mp, font](Regs& r) {
        if (r.ax != 0) return;
        uint8_t* buf = mp->host(FarPtr(HANZI_SEG, 0), HANZI_BUFFER_BYTES);
        std::memset(buf, 0, HANZI_BUFFER_BYTES);
        unsigned hi = r.dh(), lo = r.dl();
        if (hi >= 0xA1 && hi <= 0xFE && lo >= 0xA1 && lo <= 0xFE) {
            // Rows of 94 cells follow each other: code B0A1 gives 15 * 94 + 0 = 1410, so its
            // record starts at byte 45120.
            size_t rec = (hi - 0xA1) * 94 + (lo - 0xA1);
            std::memcpy(buf, font->data() + rec * RECORD_BYTES, RECORD_BYTES);
        }
        r.dx = HANZI_SEG;
    }, "hanzi font service");
    m.set_vector(0x5F, FarPtr(HANZI_SEG, HANZI_ENTRY));
}

}  // namespace pc::services
