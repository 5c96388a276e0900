// Programs: a PSP and a block for each run, exit from any depth, staying
// resident, and what DOS takes back when a program ends.
#include <algorithm>
#include <stdexcept>

#include "pc/dos/dos.h"

namespace pc {

void Dos::register_program(Program p) {
    std::string key = dosname::upper(p.name);
    p.name = key;
    programs_[key] = std::move(p);
}

const Program* Dos::find_program(const std::string& name) const {
    std::string key = dosname::upper(name);
    auto dot = key.find('.');
    if (dot != std::string::npos) key.resize(dot);
    auto it = programs_.find(key);
    return it == programs_.end() ? nullptr : &it->second;
}

int Dos::run(const std::string& name, const std::string& args) {
    const Program* p = find_program(name);
    if (!p) throw std::runtime_error("Bad command or file name: " + name);
    return run(*p, args);
}

int Dos::run(const Program& p, const std::string& args) {
    uint32_t bytes = 256 + p.image_bytes + p.stack_bytes;
    uint16_t paras = uint16_t(std::min<uint32_t>((bytes + 15) / 16, 0xFFFF));
    // The block owns itself: the PSP segment is the owner of everything the program allocates.
    uint16_t seg = alloc(paras, 0);
    if (!seg) {
        const char msg[] = "Program too big to fit in memory\r\n";
        for (const char* c = msg; *c; c++) console_out(uint8_t(*c));
        return last_exit_ = 8;
    }
    blocks_[seg].owner = seg;
    uint32_t psp = uint32_t(seg) << 4;
    m_.wb(psp + 0, 0xCD);
    m_.wb(psp + 1, 0x20);
    m_.ww(psp + 2, mem_top_);
    m_.wfar(psp + 0x0A, m_.vector(0x22));
    m_.wfar(psp + 0x0E, m_.vector(0x23));
    m_.wfar(psp + 0x12, m_.vector(0x24));
    m_.ww(psp + 0x16, psp_);
    std::string tail = args.empty() ? "" : " " + args;
    if (tail.size() > 126) tail.resize(126);
    m_.wb(psp + 0x80, uint8_t(tail.size()));
    for (size_t i = 0; i < tail.size(); i++) m_.wb(uint32_t(psp + 0x81 + i), uint8_t(tail[i]));
    m_.wb(uint32_t(psp + 0x81 + tail.size()), 0x0D);

    uint16_t parent_psp = psp_;
    FarPtr parent_dta = dta_;
    uint16_t parent_ss = m_.ss, parent_sp = m_.sp;
    pc::Machine* parent_machine = Machine::current();
    psp_ = seg;
    dta_ = FarPtr(seg, 0x80);
    m_.ss = seg;
    m_.sp = uint16_t(std::min<uint32_t>(uint32_t(paras) * 16, 0x10000) - 2);
    Machine::set_current(&m_);

    // Every way out of the program, an exception of the host included (a
    // fault, the machine stopped), gives back what DOS lent it: the
    // vectors 22h-24h, its files and searches, its memory.
    auto finish = [&](const ProgramExit& ex) {
        m_.set_vector(0x22, m_.rfar(psp + 0x0A));
        m_.set_vector(0x23, m_.rfar(psp + 0x0E));
        m_.set_vector(0x24, m_.rfar(psp + 0x12));
        if (!ex.resident) {
            for (auto it = files_.begin(); it != files_.end();) {
                if (it->second.owner == seg) it = files_.erase(it);
                else ++it;
            }
            for (auto it = searches_.begin(); it != searches_.end();) {
                uint32_t lin = it->first;
                if (lin >= psp && lin < psp + uint32_t(paras) * 16) it = searches_.erase(it);
                else ++it;
            }
            free_owner(seg);
        } else {
            uint16_t keep = std::max<uint16_t>(ex.keep_paragraphs, 6);
            uint16_t largest = 0;
            if (!resize(seg, keep, &largest)) resize(seg, largest, nullptr);
        }
        psp_ = parent_psp;
        dta_ = parent_dta;
        m_.ss = parent_ss;
        m_.sp = parent_sp;
        Machine::set_current(parent_machine ? parent_machine : &m_);
    };
    ProgramExit ex;
    try {
        ex.code = p.entry(tail.empty() ? "" : tail.substr(1)) & 0xFF;
    } catch (const ProgramExit& e) {
        ex = e;
    } catch (...) {
        finish(ProgramExit{});
        throw;
    }
    finish(ex);
    last_exit_ = ex.code & 0xFF;
    return last_exit_;
}

void Dos::exit_program(int code, bool resident, uint16_t keep) {
    throw ProgramExit{code & 0xFF, resident, keep};
}

void Dos::keep_program(Regs& r) { exit_program(r.al(), true, r.dx); }

void Dos::terminate(Regs& r) { exit_program(r.al(), false, 0); }

// DOS's own Ctrl+Break handler ends the running program.
void Dos::break_exit(Regs&) { exit_program(0, false, 0); }

}  // namespace pc
