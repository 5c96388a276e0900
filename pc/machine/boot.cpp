/*
 * Assembles a Machine that is ready to run a program: BIOS first, then the data directory,
 * character ROM and drives, then the DOS interrupt handlers, and last the optional graphics and
 * hanzi services. Each handler is bound to an address in DOS_SEG, and the interrupt vector is
 * pointed at that same address.
 */
#include "pc/machine/boot.h"

#include <unistd.h>

#include <climits>

#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/hardware/hgc.h"
#include "pc/machine/data_file.h"
#include "pc/services/graphics/graphics_service.h"
#include "pc/services/hanzi/hanzi_service.h"

namespace pc {

std::string default_data_dir() {
    // Beside the executable first (an installed tree), else the build's source data.
    char buf[PATH_MAX];
    // readlink() adds no terminator, so one byte is held back for the zero stored below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        std::string dir(buf);
        dir = dir.substr(0, dir.find_last_of('/'));
        std::string cand = dir + "/data";
        // One readable font file is enough to accept the whole directory.
        if (access((cand + "/font8x16.bin").c_str(), R_OK) == 0) return cand;
    }
    return TB_DATA_DIR;
}

std::unique_ptr<Machine> boot(const BootOptions& opt) {
    auto m = std::make_unique<Machine>(opt.memory_kb);
    install_bios(*m);
    Dos& dos = m->dos();
    std::string data = opt.data_dir.empty() ? default_data_dir() : opt.data_dir;
    dos.set_data_dir(data);
    m->hgc().set_font(read_data_file(data + "/font8x14.bin", Hgc::FONT_BYTES));  // the card's character ROM
    dos.map_drive('C', opt.dir, data);
    for (auto& [letter, dir] : opt.drives) dos.map_drive(letter, dir);

    // DOS's own handlers: INT 21h, and a critical-error handler that fails.
    Machine* mp = m.get();
    // The handlers capture the raw pointer because m is moved out on return, while the Machine
    // itself stays at the same address.
    m->place_handler(FarPtr(Dos::DOS_SEG, 0x0000), [mp](Regs& r) { mp->dos().int21(r); }, "dos int21");
    // AL = 3 tells DOS to fail the call, so no prompt appears.
    m->place_handler(FarPtr(Dos::DOS_SEG, 0x0010), [](Regs& r) { r.al() = 3; }, "dos int24");
    m->set_vector(0x21, FarPtr(Dos::DOS_SEG, 0x0000));
    m->set_vector(0x24, FarPtr(Dos::DOS_SEG, 0x0010));
    m->place_handler(FarPtr(Dos::DOS_SEG, 0x0040), [mp](Regs& r) { mp->dos().break_exit(r); }, "dos int23");
    m->set_vector(0x23, FarPtr(Dos::DOS_SEG, 0x0040));

    if (opt.graphics_service) services::install_graphics(*m, data);
    if (opt.hanzi_service) services::install_hanzi(*m, data);
    return m;
}

}  // namespace pc
