// A freshly booted machine over a temporary drive C:, and a way to run test
// code as a program on it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "dosrt/context.h"
#include "dosrt/dosrt.h"
#include "host/keyscript.h"
#include "pc/dos/dos.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"
#include "pc/hardware/hgc.h"
#include "pc/machine/boot.h"
#include "apps/programs.h"
#include "tests/support/fault_drive.h"
#include "tests/support/temp_dir.h"

namespace testpc {

inline std::string data_dir() {
    const char* d = std::getenv("TB_DATA_DIR");
    return d ? d : TB_DATA_DIR;
}

// The machine's own data files (the card's character ROM, the graphics
// service's fonts), without which it does not power on: a data folder of a
// test's own holds them too.
inline void put_machine_data(const std::string& dir) {
    for (const char* f : {"font8x14.bin", "font8x16.bin", "hanzi16.bin"})
        std::filesystem::copy_file(data_dir() + "/" + f, dir + "/" + f,
                                   std::filesystem::copy_options::overwrite_existing);
}

struct PC {
    TempDir c;
    std::unique_ptr<pc::Machine> m;
    // Types key scripts into the machine and takes their shots.
    std::unique_ptr<host::ScriptPlayer> script;
    std::unique_ptr<pc::ToneLog> log;

    explicit PC(pc::BootOptions o = {}) {
        o.dir = c.path();
        if (o.data_dir.empty()) o.data_dir = data_dir();
        m = pc::boot(o);
        apps::register_programs(m->dos());
        script = std::make_unique<host::ScriptPlayer>(*m);
        log = std::make_unique<pc::ToneLog>(m->speaker());
        faults(m->dos());  // in place before any file is opened
    }
    // Every tone the speaker sounded since the machine started.
    std::vector<pc::PitSpeaker::Tone> tones() const { return log->tones(); }
    // Types the keys of a script (its times start now).
    void keys(const std::string& spec) {
        std::string err;
        auto k = host::parse_keys(spec, err);
        if (!k) throw std::runtime_error(err);
        for (auto& it : k->items) it.at_us += m->now_us();
        script->load(k->items, k->end_us + m->now_us());
    }
    // Runs body as a program with an image of image_bytes; returns the exit code.
    int run(std::function<int()> body, uint32_t image_bytes = 1024) {
        pc::Program p;
        p.name = "TESTPROG";
        p.image_bytes = image_bytes;
        p.entry = [body](const std::string&) { return body(); };
        return m->dos().run(p, "");
    }
    // Runs body as a program whose globals are those of Context, bound by
    // the runtime as for any program; returns the exit code.
    template <class Context> int run(std::function<int()> body) {
        return m->dos().run(Context::program("TESTPROG", [body](const std::string&) { return body(); }), "");
    }
    int run_program(const std::string& name, const std::string& args = {}) { return m->dos().run(name, args); }
};

}  // namespace testpc
