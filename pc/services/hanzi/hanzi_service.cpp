/*
 * Loads the font once, then answers INT 5Fh by copying one glyph into a shared buffer that the
 * next AX = 0 call overwrites.
 */
#include "pc/services/hanzi/hanzi_service.h"

#include <cstring>
#include <memory>
#include <vector>

#include "pc/machine/data_file.h"

namespace pc::services {

namespace {

constexpr size_t RECORDS = 94 * 94;
constexpr size_t RECORD_BYTES = 32;

}  // namespace

void install_hanzi(Machine& m, const std::string& data_dir) {
    auto font = std::make_shared<std::vector<uint8_t>>(read_data_file(data_dir + "/hanzi16.bin", RECORDS * RECORD_BYTES));
    std::memset(m.host(FarPtr(HANZI_SEG, 0), HANZI_BUFFER_BYTES), 0, HANZI_BUFFER_BYTES);

    Machine* mp = &m;
    // The capture keeps the font alive after this function returns; the machine is held by bare
    // pointer and must outlive the handler.
    m.place_handler(FarPtr(HANZI_SEG, HANZI_ENTRY), [mp, font](Regs& r) {
        if (r.ax != 0) return;
        uint8_t* buf = mp->host(FarPtr(HANZI_SEG, 0), HANZI_BUFFER_BYTES);
        // A code out of range leaves this blank matrix as its answer.
        std::memset(buf, 0, HANZI_BUFFER_BYTES);
        unsigned hi = r.dh(), lo = r.dl();
        if (hi >= 0xA1 && hi <= 0xFE && lo >= 0xA1 && lo <= 0xFE) {
            // DX = B0A1h gives 15 * 94 + 0 = record 1410, at byte 45120.
            size_t rec = (hi - 0xA1) * 94 + (lo - 0xA1);
            std::memcpy(buf, font->data() + rec * RECORD_BYTES, RECORD_BYTES);
        }
        r.dx = HANZI_SEG;
    }, "hanzi font service");
    m.set_vector(0x5F, FarPtr(HANZI_SEG, HANZI_ENTRY));
}

}  // namespace pc::services
