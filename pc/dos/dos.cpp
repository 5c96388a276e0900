// DOS's core: the INT 21h dispatch table, drives and critical errors, and
// the small services (console, vectors, drives, time of day).
#include "pc/dos/dos.h"

#include <cctype>
#include <cstdio>

namespace pc {

Dos::Dos(Machine& m) : m_(m), absent_(std::make_unique<NotReadyDrive>()) {
    // A kilobyte is 64 paragraphs, so the cap of 640 KB puts the top of memory at segment A000h.
    mem_top_ = uint16_t(std::min<uint32_t>(m.conventional_kb(), 640) * 64);
    dta_ = FarPtr(DOS_SEG, 0x80);
}

Dos::~Dos() = default;

// ---------------------------------------------------------------- INT 21h

const std::array<Dos::Service, 256>& Dos::services() {
    static const std::array<Service, 256> table = [] {
        std::array<Service, 256> t;
        // Filling the whole table first gives each value of AH a callable entry, so int21 can
        // dispatch without a check.
        t.fill(&Dos::unknown_function);
        t[0x02] = &Dos::console_output;
        t[0x06] = &Dos::direct_console_io;
        t[0x07] = &Dos::console_input;
        t[0x08] = &Dos::console_input;
        t[0x09] = &Dos::print_string;
        t[0x0B] = &Dos::input_status;
        t[0x0E] = &Dos::select_disk;
        t[0x19] = &Dos::current_disk;
        t[0x1A] = &Dos::set_dta;
        t[0x25] = &Dos::set_vector;
        t[0x2C] = &Dos::time_of_day;
        t[0x2F] = &Dos::get_dta;
        t[0x30] = &Dos::dos_version;
        t[0x31] = &Dos::keep_program;
        t[0x35] = &Dos::get_vector;
        t[0x3C] = &Dos::create_file;
        t[0x3D] = &Dos::open_file;
        t[0x3E] = &Dos::close_file;
        t[0x3F] = &Dos::read_file;
        t[0x40] = &Dos::write_file;
        t[0x41] = &Dos::delete_file;
        t[0x42] = &Dos::seek_file;
        t[0x43] = &Dos::file_attributes;
        t[0x48] = &Dos::allocate_memory;
        t[0x49] = &Dos::free_memory;
        t[0x4A] = &Dos::resize_memory;
        t[0x4C] = &Dos::terminate;
        t[0x4E] = &Dos::find_first;
        t[0x4F] = &Dos::find_next;
        t[0x56] = &Dos::rename_file;
        t[0x5A] = &Dos::create_unique_file;
        t[0x68] = &Dos::commit_file;
        return t;
    }();
    return table;
}

void Dos::int21(Regs& r) { (this->*services()[r.ah()])(r); }

void Dos::unknown_function(Regs& r) { set_err(r, E_BAD_FUNCTION); }

void Dos::set_err(Regs& r, uint16_t code) {
    r.ax = code;
    r.set_cf(true);
}

// ---------------------------------------------------------------- drives

void Dos::map_drive(char letter, const std::string& host_dir, const std::string& overlay_ro) {
    drives_[char(toupper(letter))] = make_host_drive(host_dir, overlay_ro, [this](const std::string& key, const std::string& text) {
        // The key is remembered on first sight, so later notices with the same key are dropped
        // whichever sink is in use.
        if (!noticed_.insert(key).second) return;
        if (notice_) notice_(text);
        else std::fprintf(stderr, "DOS: %s\n", text.c_str());
    });
}

// The swap leaves the previous drive in d, which passes ownership to the caller. Handing in null
// makes the letter count as unmapped.
std::unique_ptr<Drive> Dos::replace_drive(char letter, std::unique_ptr<Drive> d) {
    auto& slot = drives_[char(toupper(letter))];
    std::swap(slot, d);
    return d;
}

Drive* Dos::mapped_drive(char letter) const {
    auto it = drives_.find(char(toupper(letter)));
    return it == drives_.end() ? nullptr : it->second.get();
}

Drive& Dos::drive(char letter) const {
    Drive* d = mapped_drive(letter);
    return d ? *d : *absent_;
}

bool Dos::drive_ready(char d) const { return drive(d).ready(); }

uint8_t Dos::critical(char drive, uint16_t error_code, bool writing) {
    // The limit keeps a handler that answers "retry" forever from hanging the machine; after 100
    // rounds the error counts as a failure.
    for (int tries = 0; tries < 100; tries++) {
        Regs r;
        // A disk error in the data area; fail and retry are allowed.
        r.ah() = uint8_t(0x1E | (writing ? 1 : 0));
        r.al() = uint8_t(drive - 'A');
        r.di = error_code;
        r.bp = DOS_SEG;
        r.si = 0x0100;
        m_.interrupt(0x24, r);
        uint8_t a = r.al();
        if (a == 1 && drive_ready(drive) && error_code == DEV_NOT_READY) return 1;  // retry now succeeds
        if (a == 1) continue;
        if (a == 2) exit_program(0, false, 0);
        // Ignore (0) is not among the allowed answers, so it is treated as fail.
        return 3;
    }
    return 3;
}

void Dos::fail_critical(Regs& r) {
    r.ax = E_FAIL_CRITICAL;
    r.set_cf(true);
}

// A request ends in one of three ways: done, an ordinary DOS error returned in AX with carry set,
// or a critical error put to INT 24h. Only the answer "retry" goes round the loop, and readiness
// is tested again each time. The request may therefore run more than once and must tolerate being
// repeated.
bool Dos::drive_call(Regs& r, char d, bool writing, const std::function<DriveStatus()>& request) {
    for (;;) {
        DriveStatus s = drive_ready(d) ? request() : DriveStatus::device(DEV_NOT_READY);
        if (s.done()) return true;
        if (s.critical < 0) {
            set_err(r, s.error);
            return false;
        }
        if (critical(d, uint16_t(s.critical), writing) != 1) {
            fail_critical(r);
            return false;
        }
    }
}

bool Dos::named_path(Regs& r, FarPtr at, bool creating, bool writing, dosname::Path& out) {
    // A name that does not end within DOS's path buffer is refused whole:
    // cut short it could name another file.
    std::string name = m_.str(at, dosname::PATH_BYTES);
    if (name.size() >= dosname::PATH_BYTES) {
        set_err(r, E_PATH_NOT_FOUND);
        return false;
    }
    char d = dosname::drive_of(name, cur_drive_);
    // A drive that is not ready answers before the name is looked at.
    if (!drive_ready(d) && critical(d, DEV_NOT_READY, writing) != 1) {
        fail_critical(r);
        return false;
    }
    out = dosname::parse(name, cur_drive_, creating);
    if (out.error) {
        set_err(r, out.error);
        return false;
    }
    return true;
}

void Dos::select_disk(Regs& r) {
    char d = char('A' + r.dl());
    // An unmapped letter leaves the current drive as it was, without an error. The count returned
    // in AL is 5 whatever is mapped.
    if (mapped_drive(d)) cur_drive_ = d;
    r.al() = 5;
}

void Dos::current_disk(Regs& r) { r.al() = uint8_t(cur_drive_ - 'A'); }

// ---------------------------------------------------------------- console

void Dos::console_out(uint8_t c) {
    Regs r;
    r.ah() = 0x0E;
    r.al() = c;
    r.bx = 0x0007;
    // Output goes through the interrupt vector, so a program that has hooked INT 10h sees DOS's
    // output as well.
    m_.interrupt(0x10, r);
    if (mirror_) mirror_(c);
}

// Waits for a key through INT 16h. The low byte of the result is the character and the high byte
// the scan code.
uint16_t Dos::read_key() {
    Regs r;
    r.ah() = 0x00;
    m_.interrupt(0x16, r);
    return r.ax;
}

void Dos::console_output(Regs& r) {
    console_out(r.dl());
    r.al() = r.dl();
}

void Dos::direct_console_io(Regs& r) {
    if (r.dl() != 0xFF) {
        console_out(r.dl());
        return;
    }
    // A scan code still owed to the caller is delivered before the keyboard is asked. Otherwise
    // function 01h only peeks, so this call returns with the zero flag set instead of waiting when
    // there is no key.
    if (pending_scan_ < 0) {
        Regs k;
        k.ah() = 0x01;
        m_.interrupt(0x16, k);
        if (k.zf()) {
            r.al() = 0;
            r.set_zf(true);
            return;
        }
    }
    console_input(r);
}

// Serves functions 07h and 08h and the input half of 06h. A key without a character takes two
// calls: F1 arrives as 3B00h, so the first call returns 0 and keeps 3Bh, and the second returns
// 3Bh without touching the keyboard.
void Dos::console_input(Regs& r) {
    if (pending_scan_ >= 0) {
        r.al() = uint8_t(pending_scan_);
        pending_scan_ = -1;
    } else {
        uint16_t k = read_key();
        // Only function 08h reacts to the zero word; 06h and 07h pass it on as an ordinary zero
        // byte. AH still holds the caller's function number here, so it must not be changed
        // earlier.
        if (k == 0 && r.ah() == 0x08) {
            // Ctrl+Break at a read that checks for it: INT 23h, whose
            // handler (DOS's own ends the program) may return to go on.
            Regs b;
            m_.interrupt(0x23, b);
            k = read_key();
        }
        r.al() = uint8_t(k);
        if (uint8_t(k) == 0) pending_scan_ = k >> 8;
    }
    // For function 06h a clear zero flag means that AL holds input.
    r.set_zf(false);
}

void Dos::print_string(Regs& r) {
    FarPtr p = r.ds_dx();
    // A string with no '$' stops after 64 KB instead of printing forever.
    for (int i = 0; i < 65536; i++) {
        uint8_t c = m_.rb(p + uint32_t(i));
        if (c == '$') break;
        console_out(c);
    }
    r.al() = '$';
}

void Dos::input_status(Regs& r) {
    // The second half of an extended key counts as waiting input, although the keyboard buffer may
    // be empty by now.
    if (pending_scan_ >= 0) {
        r.al() = 0xFF;
        return;
    }
    Regs k;
    k.ah() = 0x01;
    m_.interrupt(0x16, k);
    r.al() = k.zf() ? 0x00 : 0xFF;
}

// ---------------------------------------------------------------- vectors, DTA, time

void Dos::set_dta(Regs& r) { dta_ = r.ds_dx(); }

void Dos::get_dta(Regs& r) {
    r.es = dta_.seg;
    r.bx = dta_.off;
}

void Dos::set_vector(Regs& r) { m_.set_vector(r.al(), r.ds_dx()); }

void Dos::get_vector(Regs& r) {
    FarPtr v = m_.vector(r.al());
    r.es = v.seg;
    r.bx = v.off;
}

void Dos::time_of_day(Regs& r) {
    // Works in hundredths of a second since midnight of the power-on day. The hour is taken modulo
    // 24, so the clock wraps: one second after 23:59:59.50 is 86400.50 seconds, reported as
    // 00:00:00.50.
    uint64_t cs = (clock_base_us_ + m_.now_us()) / 10000, sec = cs / 100;
    r.ch() = uint8_t(sec / 3600 % 24);
    r.cl() = uint8_t(sec / 60 % 60);
    r.dh() = uint8_t(sec % 60);
    r.dl() = uint8_t(cs % 100);
}

void Dos::dos_version(Regs& r) {  // reports DOS 3.10
    // The major version goes in AL and the minor in AH, so 0A03h reads as 3 and 10.
    r.ax = 0x0A03;
    r.bx = 0;
    r.cx = 0;
}

}  // namespace pc
