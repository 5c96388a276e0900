#include "pc/dos/dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>


namespace pc {

namespace {

constexpr uint16_t DOS_INT21_OFF = 0x0000;
constexpr uint16_t DOS_INT24_OFF = 0x0010;
constexpr uint16_t DOS_INT20_OFF = 0x0020;
constexpr uint16_t DOS_INT22_OFF = 0x0030;
constexpr uint16_t DOS_INT23_OFF = 0x0040;
constexpr int FIRST_FILE_HANDLE = 5;
constexpr int MAX_HANDLES = 40;

// Bytes of a DOS name. Bytes above 7Fh are refused: a host folder could not
// list such a name back (it would be created and then never found again).
bool valid_name_char(unsigned char c) {
    if (c < 0x21 || c >= 0x7F) return false;
    static const char bad[] = "\"*+,./:;<=>?[\\]|";
    for (const char* p = bad; *p; p++)
        if (c == (unsigned char)*p) return false;
    return true;
}

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// The DOS 8.3 form of a name component: upper case, base cut to 8 and
// extension to 3. Empty when the name cannot be a DOS name.
std::string dos_name(const std::string& comp, bool allow_wild) {
    std::string s = upper(comp);
    auto dot = s.find('.');
    std::string base = s.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (base.empty()) return {};
    auto ok = [&](const std::string& part) {
        for (unsigned char c : part) {
            if (allow_wild && (c == '*' || c == '?')) continue;
            if (!valid_name_char(c)) return false;
        }
        return true;
    };
    if (!ok(base) || !ok(ext)) return {};
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    return ext.empty() ? base : base + "." + ext;
}

// The 8.3 name a host entry is seen under, or empty when it is not one.
std::string host_entry_dos_name(const std::string& host) {
    std::string u = upper(host);
    auto dot = u.find('.');
    std::string base = u.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : u.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return {};
    if (dot != std::string::npos && ext.empty()) return {};
    for (unsigned char c : base + ext)
        if (!valid_name_char(c)) return {};
    return ext.empty() ? base : base + "." + ext;
}

// Wildcard match of an 8.3 name against an 8.3 pattern, field by field.
bool match83(const std::string& name, const std::string& pat) {
    auto split = [](const std::string& s, std::string& b, std::string& e) {
        auto d = s.find('.');
        b = s.substr(0, d);
        e = d == std::string::npos ? "" : s.substr(d + 1);
    };
    auto expand = [](std::string f, size_t n) {
        std::string out;
        for (char c : f) {
            if (c == '*') {
                while (out.size() < n) out.push_back('?');
                break;
            }
            out.push_back(c);
        }
        while (out.size() < n) out.push_back(' ');
        out.resize(n);
        return out;
    };
    std::string nb, ne, pb, pe;
    split(name, nb, ne);
    split(pat, pb, pe);
    std::string n = expand(nb, 8) + expand(ne, 3);
    std::string p = expand(pb, 8) + expand(pe, 3);
    for (size_t i = 0; i < 11; i++)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

bool inside(const std::string& root, const std::string& path) {
    char r[PATH_MAX], p[PATH_MAX];
    if (!realpath(root.c_str(), r)) return false;
    if (!realpath(path.c_str(), p)) {
        // Not there yet: its parent was checked. A link that leads nowhere
        // could still be created through, wherever it points: refused.
        struct stat st;
        return !(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
    std::string rs(r), ps(p);
    return ps == rs || (ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/');
}

// The name a caller hands over at p. A name that does not end within DOS's
// 128-byte path buffer is refused whole: cut short it could name another file.
constexpr size_t NAME_MAX_BYTES = 128;
bool name_at(const Machine& m, FarPtr p, std::string& out) {
    out = m.str(p, NAME_MAX_BYTES);
    return out.size() < NAME_MAX_BYTES;
}

// Finds the host entry of a DOS name component in a host folder.
std::string find_entry(const std::string& dir, const std::string& want) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        if (n == "." || n == "..") continue;
        if (host_entry_dos_name(n) == want) {
            found = n;
            break;
        }
    }
    return found;
}

}  // namespace

Dos::Dos(Machine& m) : m_(m) {
    mem_top_ = uint16_t(std::min<uint32_t>(m.conventional_kb(), 640) * 64);
    dta_ = FarPtr(DOS_SEG, 0x80);
}

Dos::~Dos() {
    for (auto& [h, f] : files_)
        if (f.fp) fclose(f.fp);
}

void Dos::map_drive(char letter, const std::string& host_dir, const std::string& overlay_ro) {
    letter = char(toupper(letter));
    drives_[letter] = Drive{host_dir, overlay_ro, false};
}

void Dos::set_not_ready(char letter, bool v) {
    letter = char(toupper(letter));
    auto it = drives_.find(letter);
    if (it != drives_.end()) it->second.not_ready = v;
}

bool Dos::drive_ready(char d) const {
    auto it = drives_.find(d);
    return it != drives_.end() && !it->second.not_ready;
}

void Dos::register_program(Program p) {
    std::string key = upper(p.name);
    p.name = key;
    programs_[key] = std::move(p);
}

const Program* Dos::find_program(const std::string& name) const {
    std::string key = upper(name);
    auto dot = key.find('.');
    if (dot != std::string::npos) key.resize(dot);
    auto it = programs_.find(key);
    return it == programs_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- memory

uint16_t Dos::largest_free() const {
    uint16_t best = 0;
    uint32_t at = ARENA_START;
    for (auto& [seg, b] : blocks_) {
        if (seg > at) best = uint16_t(std::max<uint32_t>(best, std::min<uint32_t>(seg, mem_top_) - at));
        at = std::max<uint32_t>(at, uint32_t(seg) + b.paragraphs);
    }
    if (mem_top_ > at) best = uint16_t(std::max<uint32_t>(best, mem_top_ - at));
    return best;
}

uint16_t Dos::alloc(uint16_t paragraphs, uint16_t owner, uint16_t* largest) {
    if (paragraphs == 0) paragraphs = 1;
    uint32_t at = ARENA_START;
    auto fits = [&](uint32_t end) { return end >= at + paragraphs; };
    for (auto& [seg, b] : blocks_) {
        if (fits(std::min<uint32_t>(seg, mem_top_)) && at + paragraphs <= mem_top_) break;
        at = std::max<uint32_t>(at, uint32_t(seg) + b.paragraphs);
    }
    if (at + paragraphs > mem_top_) {
        if (largest) *largest = largest_free();
        return 0;
    }
    uint16_t seg = uint16_t(at);
    blocks_[seg] = Block{paragraphs, owner == 0 ? seg : owner};
    // Fresh blocks read as zero here; real DOS leaves garbage, nothing relies on it.
    std::memset(m_.host_linear(uint32_t(seg) << 4, size_t(paragraphs) * 16), 0, size_t(paragraphs) * 16);
    return seg;
}

bool Dos::free_block(uint16_t seg) {
    auto it = blocks_.find(seg);
    if (it == blocks_.end()) return false;
    m_.remove_handlers(uint32_t(seg) << 4, (uint32_t(seg) + it->second.paragraphs) << 4);
    blocks_.erase(it);
    return true;
}

bool Dos::resize(uint16_t seg, uint16_t paragraphs, uint16_t* largest) {
    auto it = blocks_.find(seg);
    if (it == blocks_.end()) return false;
    auto next = std::next(it);
    uint32_t limit = next == blocks_.end() ? mem_top_ : std::min<uint32_t>(next->first, mem_top_);
    if (uint32_t(seg) + paragraphs > limit) {
        if (largest) *largest = uint16_t(limit - seg);
        return false;
    }
    if (paragraphs < it->second.paragraphs)
        m_.remove_handlers((uint32_t(seg) + paragraphs) << 4, (uint32_t(seg) + it->second.paragraphs) << 4);
    it->second.paragraphs = paragraphs;
    return true;
}

uint16_t Dos::block_size(uint16_t seg) const {
    auto it = blocks_.find(seg);
    return it == blocks_.end() ? 0 : it->second.paragraphs;
}

void Dos::free_owner(uint16_t owner) {
    std::vector<uint16_t> mine;
    for (auto& [seg, b] : blocks_)
        if (b.owner == owner) mine.push_back(seg);
    for (uint16_t s : mine) free_block(s);
}

// ---------------------------------------------------------------- programs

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

    ProgramExit ex;
    auto restore_vectors = [&] {
        m_.set_vector(0x22, m_.rfar(psp + 0x0A));
        m_.set_vector(0x23, m_.rfar(psp + 0x0E));
        m_.set_vector(0x24, m_.rfar(psp + 0x12));
    };
    auto leave = [&] {
        psp_ = parent_psp;
        dta_ = parent_dta;
        m_.ss = parent_ss;
        m_.sp = parent_sp;
        Machine::set_current(parent_machine ? parent_machine : &m_);
    };
    try {
        ex.code = p.entry(tail.empty() ? "" : tail.substr(1)) & 0xFF;
    } catch (const ProgramExit& e) {
        ex = e;
    } catch (...) {
        leave();
        throw;
    }
    restore_vectors();
    // Files the program left open are closed.
    for (auto it = files_.begin(); it != files_.end();) {
        if (it->second.owner == seg && !ex.resident) {
            if (it->second.fp) fclose(it->second.fp);
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = searches_.begin(); it != searches_.end();) {
        uint32_t lin = it->first;
        if (!ex.resident && lin >= psp && lin < psp + uint32_t(paras) * 16) it = searches_.erase(it);
        else ++it;
    }
    if (ex.resident) {
        uint16_t keep = std::max<uint16_t>(ex.keep_paragraphs, 6);
        uint16_t largest = 0;
        if (!resize(seg, keep, &largest)) resize(seg, largest, nullptr);
    } else {
        free_owner(seg);
    }
    leave();
    last_exit_ = ex.code & 0xFF;
    return last_exit_;
}

void Dos::exit_program(int code, bool resident, uint16_t keep) {
    throw ProgramExit{code & 0xFF, resident, keep};
}

// ---------------------------------------------------------------- names

Dos::Resolved Dos::resolve(const std::string& dos_path, Want want) {
    Resolved out;
    std::string p = dos_path;
    char drive = cur_drive_;
    if (p.size() >= 2 && p[1] == ':') {
        drive = char(toupper((unsigned char)p[0]));
        p = p.substr(2);
    }
    out.drive = drive;
    if (drive < 'A' || drive > 'Z') {
        out.error = E_BAD_DRIVE;
        return out;
    }
    std::vector<std::string> comps;
    std::string cur;
    for (char c : p) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) comps.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) comps.push_back(cur);
    if (comps.empty()) {
        out.error = want == Want::CREATE ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND;
        return out;
    }
    for (auto& c : comps) {
        if (c == "." || c == "..") {
            out.error = E_PATH_NOT_FOUND;
            return out;
        }
        std::string d = dos_name(c, false);
        if (d.empty()) {
            out.error = want == Want::CREATE ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND;
            return out;
        }
        c = d;
    }
    auto it = drives_.find(drive);
    if (it == drives_.end()) {
        out.error = E_BAD_DRIVE;
        return out;
    }
    // Walks one root; returns the host path or empty.
    auto walk = [&](const std::string& root, bool last_may_be_new) -> std::string {
        if (root.empty()) return {};
        std::string path = root;
        for (size_t i = 0; i < comps.size(); i++) {
            std::string e = find_entry(path, comps[i]);
            if (e.empty()) {
                if (i + 1 == comps.size() && last_may_be_new) return path + "/" + comps[i];
                return {};
            }
            path += "/" + e;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !inside(root, path)) return {};
        }
        return path;
    };
    std::string hp = walk(it->second.dir, want == Want::CREATE);
    if (!hp.empty() && want == Want::EXISTING) {
        struct stat st;
        if (stat(hp.c_str(), &st) != 0) hp.clear();
    }
    if (hp.empty() && want == Want::EXISTING) {
        hp = walk(it->second.overlay, false);
        if (!hp.empty()) out.read_only = true;
    }
    if (hp.empty()) {
        out.error = comps.size() > 1 ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND;
        if (want == Want::CREATE) out.error = E_PATH_NOT_FOUND;
        return out;
    }
    out.ok = true;
    out.host_path = hp;
    return out;
}

// ---------------------------------------------------------------- critical errors

uint8_t Dos::critical(char drive, uint16_t error_code, bool writing) {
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
        if (a == 1 && drive_ready(drive) && error_code == 2) return 1;  // retry now succeeds
        if (a == 1) continue;
        if (a == 2) exit_program(0, false, 0);
        return 3;
    }
    return 3;
}

void Dos::fail_critical(Regs& r) {
    r.ax = E_FAIL_CRITICAL;
    r.set_cf(true);
}

// ---------------------------------------------------------------- console

void Dos::console_out(uint8_t c) {
    Regs r;
    r.ah() = 0x0E;
    r.al() = c;
    r.bx = 0x0007;
    m_.interrupt(0x10, r);
    if (mirror_) mirror_(c);
}

uint16_t Dos::read_key(bool) {
    Regs r;
    r.ah() = 0x00;
    m_.interrupt(0x16, r);
    return r.ax;
}

// ---------------------------------------------------------------- find

void Dos::fill_dta(const std::string& name, const std::string& host) {
    uint32_t d = dta_.linear();
    struct stat st{};
    ::stat(host.c_str(), &st);
    m_.wb(d + 21, S_ISDIR(st.st_mode) ? 0x10 : 0x20);
    m_.ww(d + 22, 0);
    m_.ww(d + 24, uint16_t(((2026 - 1980) << 9) | (1 << 5) | 1));
    m_.wd(d + 26, uint32_t(std::min<off_t>(st.st_size, 0x7FFFFFFF)));
    for (int i = 0; i < 13; i++) m_.wb(d + 30 + uint32_t(i), 0);
    for (size_t i = 0; i < name.size() && i < 12; i++) m_.wb(uint32_t(d + 30 + i), uint8_t(name[i]));
}

void Dos::find(Regs& r, bool first) {
    uint32_t key = dta_.linear();
    if (first) {
        std::string pat;
        if (!name_at(m_, r.ds_dx(), pat)) return set_err(r, E_PATH_NOT_FOUND);
        char drive = cur_drive_;
        if (pat.size() >= 2 && pat[1] == ':') {
            drive = char(toupper((unsigned char)pat[0]));
            pat = pat.substr(2);
        }
        if (!drive_ready(drive)) {
            if (critical(drive, 2, false) != 1) return fail_critical(r);
        }
        // Only patterns in the drive's root folder are searched.
        if (pat.find_first_of("\\/") != std::string::npos) {
            std::string dir = pat.substr(0, pat.find_last_of("\\/"));
            pat = pat.substr(pat.find_last_of("\\/") + 1);
            if (!dir.empty()) return set_err(r, E_PATH_NOT_FOUND);
        }
        std::string p = dos_name(pat, true);
        if (p.empty()) return set_err(r, E_FILE_NOT_FOUND);
        Search s;
        auto& dv = drives_[drive];
        std::map<std::string, std::string> seen;
        for (const std::string& root : {dv.dir, dv.overlay}) {
            if (root.empty()) continue;
            DIR* d = opendir(root.c_str());
            if (!d) continue;
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                std::string dn = host_entry_dos_name(n);
                if (dn.empty() || seen.count(dn)) continue;
                std::string hp = root + "/" + n;
                struct stat st;
                if (stat(hp.c_str(), &st) != 0) continue;
                if (!inside(root, hp)) continue;
                if (S_ISDIR(st.st_mode) && !(r.cx & 0x10)) continue;
                if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
                if (!match83(dn, p)) continue;
                seen[dn] = hp;
            }
            closedir(d);
        }
        for (auto& [dn, hp] : seen) s.entries.emplace_back(dn, hp);
        searches_[key] = std::move(s);
    }
    auto it = searches_.find(key);
    if (it == searches_.end() || it->second.next >= it->second.entries.size()) {
        return set_err(r, first ? E_FILE_NOT_FOUND : E_NO_MORE_FILES);
    }
    auto& [dn, hp] = it->second.entries[it->second.next++];
    fill_dta(dn, hp);
    r.ax = 0;
    ok(r);
}

void Dos::set_err(Regs& r, uint16_t code) {
    r.ax = code;
    r.set_cf(true);
}

// ---------------------------------------------------------------- INT 21h

void Dos::int21(Regs& r) {
    uint8_t fn = r.ah();
    switch (fn) {
    case 0x02:
        console_out(r.dl());
        r.al() = r.dl();
        return;
    case 0x06:
        if (r.dl() != 0xFF) {
            console_out(r.dl());
            return;
        }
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
        [[fallthrough]];
    case 0x07:
    case 0x08: {
        if (pending_scan_ >= 0) {
            r.al() = uint8_t(pending_scan_);
            pending_scan_ = -1;
        } else {
            uint16_t k = read_key(false);
            r.al() = uint8_t(k);
            if (uint8_t(k) == 0) pending_scan_ = k >> 8;
        }
        r.set_zf(false);
        return;
    }
    case 0x09: {
        FarPtr p = r.ds_dx();
        for (int i = 0; i < 65536; i++) {
            uint8_t c = m_.rb(p + uint32_t(i));
            if (c == '$') break;
            console_out(c);
        }
        r.al() = '$';
        return;
    }
    case 0x0B: {
        if (pending_scan_ >= 0) {
            r.al() = 0xFF;
            return;
        }
        Regs k;
        k.ah() = 0x01;
        m_.interrupt(0x16, k);
        r.al() = k.zf() ? 0x00 : 0xFF;
        return;
    }
    case 0x0E: {
        char d = char('A' + r.dl());
        if (drives_.count(d)) cur_drive_ = d;
        r.al() = 5;
        return;
    }
    case 0x19: r.al() = uint8_t(cur_drive_ - 'A'); return;
    case 0x1A: dta_ = r.ds_dx(); return;
    case 0x2F:
        r.es = dta_.seg;
        r.bx = dta_.off;
        return;
    case 0x25: m_.set_vector(r.al(), r.ds_dx()); return;
    case 0x35: {
        FarPtr v = m_.vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
        return;
    }
    case 0x2C: {  // time of day
        uint64_t cs = (clock_base_us_ + m_.now_us()) / 10000, sec = cs / 100;
        r.ch() = uint8_t(sec / 3600 % 24);
        r.cl() = uint8_t(sec / 60 % 60);
        r.dh() = uint8_t(sec % 60);
        r.dl() = uint8_t(cs % 100);
        return;
    }
    case 0x30: r.ax = 0x0A03; r.bx = 0; r.cx = 0; return;  // reports DOS 3.10
    case 0x31: exit_program(r.al(), true, r.dx); return;
    case 0x4C: exit_program(r.al(), false, 0); return;
    case 0x48: {
        uint16_t largest = 0;
        uint16_t seg = alloc(r.bx, psp_ ? psp_ : OWNER_SYSTEM, &largest);
        if (!seg) {
            r.bx = largest;
            return set_err(r, E_NO_MEMORY);
        }
        r.ax = seg;
        return ok(r);
    }
    case 0x49:
        if (!free_block(r.es)) return set_err(r, E_BAD_BLOCK);
        return ok(r);
    case 0x4A: {
        uint16_t largest = 0;
        if (!blocks_.count(r.es)) return set_err(r, E_BAD_BLOCK);
        if (!resize(r.es, r.bx, &largest)) {
            r.bx = largest;
            return set_err(r, E_NO_MEMORY);
        }
        return ok(r);
    }
    case 0x3C:
    case 0x3D:
    case 0x41:
    case 0x43:
    case 0x56: {
        std::string name;
        if (!name_at(m_, r.ds_dx(), name)) return set_err(r, E_PATH_NOT_FOUND);
        char d = (name.size() >= 2 && name[1] == ':') ? char(toupper((unsigned char)name[0])) : cur_drive_;
        if (!drives_.count(d)) {
            // An unmapped letter answers as a drive that is not ready.
            if (critical(d, 2, fn != 0x3D && fn != 0x43) != 1) return fail_critical(r);
        } else if (!drive_ready(d)) {
            if (critical(d, 2, fn != 0x3D && fn != 0x43) != 1) return fail_critical(r);
        }
        if (fn == 0x3C) {
            Resolved res = resolve(name, Want::CREATE);
            if (!res.ok) return set_err(r, res.error);
            struct stat st;
            if (stat(res.host_path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(res.host_path.c_str(), W_OK) != 0))
                return set_err(r, E_ACCESS_DENIED);
            FILE* fp = fopen(res.host_path.c_str(), "w+b");
            if (!fp) {
                if (errno == EACCES || errno == EROFS) {
                    critical(d, 0, true);  // write-protected folder
                    return fail_critical(r);
                }
                return set_err(r, E_PATH_NOT_FOUND);
            }
            int h = FIRST_FILE_HANDLE;
            while (files_.count(uint16_t(h))) h++;
            if (h >= MAX_HANDLES) {
                fclose(fp);
                return set_err(r, E_TOO_MANY_FILES);
            }
            files_[uint16_t(h)] = File{fp, res.host_path, true, false, d, psp_};
            r.ax = uint16_t(h);
            return ok(r);
        }
        if (fn == 0x3D) {
            Resolved res = resolve(name, Want::EXISTING);
            if (!res.ok) return set_err(r, res.error);
            struct stat st;
            if (stat(res.host_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return set_err(r, E_ACCESS_DENIED);
            uint8_t mode = r.al() & 7;
            if (mode > 2) return set_err(r, 12);  // invalid access code
            std::string path = res.host_path;
            if (mode != 0 && res.read_only) {
                // Writing a file of the data folder: it is copied into the working folder first.
                Resolved dst = resolve(name, Want::CREATE);
                if (!dst.ok) return set_err(r, dst.error);
                FILE* in = fopen(path.c_str(), "rb");
                FILE* out = fopen(dst.host_path.c_str(), "wb");
                if (!in || !out) {
                    if (in) fclose(in);
                    if (out) fclose(out);
                    return set_err(r, E_ACCESS_DENIED);
                }
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
                fclose(in);
                fclose(out);
                path = dst.host_path;
            }
            FILE* fp = fopen(path.c_str(), mode == 0 ? "rb" : "r+b");
            if (!fp) return set_err(r, E_ACCESS_DENIED);
            int h = FIRST_FILE_HANDLE;
            while (files_.count(uint16_t(h))) h++;
            if (h >= MAX_HANDLES) {
                fclose(fp);
                return set_err(r, E_TOO_MANY_FILES);
            }
            files_[uint16_t(h)] = File{fp, path, mode != 0, false, d, psp_};
            r.ax = uint16_t(h);
            return ok(r);
        }
        if (fn == 0x41) {
            Resolved res = resolve(name, Want::EXISTING);
            if (!res.ok) return set_err(r, res.error);
            if (res.read_only) return set_err(r, E_ACCESS_DENIED);
            if (::unlink(res.host_path.c_str()) != 0) return set_err(r, E_ACCESS_DENIED);
            return ok(r);
        }
        if (fn == 0x43) {
            Resolved res = resolve(name, Want::EXISTING);
            if (!res.ok) return set_err(r, res.error);
            if (r.al() == 0) {
                struct stat st;
                if (stat(res.host_path.c_str(), &st) != 0) return set_err(r, E_FILE_NOT_FOUND);
                uint16_t a = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
                if (res.read_only || access(res.host_path.c_str(), W_OK) != 0) a |= 0x01;
                r.cx = a;
                r.ax = a;
            }
            return ok(r);
        }
        {  // 0x56 rename DS:DX -> ES:DI
            std::string to;
            if (!name_at(m_, FarPtr(r.es, r.di), to)) return set_err(r, E_PATH_NOT_FOUND);
            char d2 = (to.size() >= 2 && to[1] == ':') ? char(toupper((unsigned char)to[0])) : cur_drive_;
            if (d2 != d) return set_err(r, 17);  // not the same device
            Resolved a = resolve(name, Want::EXISTING);
            if (!a.ok) return set_err(r, a.error);
            if (a.read_only) return set_err(r, E_ACCESS_DENIED);
            Resolved b = resolve(to, Want::CREATE);
            if (!b.ok) return set_err(r, b.error);
            struct stat st;
            if (stat(b.host_path.c_str(), &st) == 0) return set_err(r, E_ACCESS_DENIED);
            if (::rename(a.host_path.c_str(), b.host_path.c_str()) != 0) return set_err(r, E_ACCESS_DENIED);
            return ok(r);
        }
    }
    case 0x3E: {
        auto it = files_.find(r.bx);
        if (r.bx < FIRST_FILE_HANDLE) return ok(r);
        if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
        bool bad = fclose(it->second.fp) != 0;
        files_.erase(it);
        if (bad) return set_err(r, E_ACCESS_DENIED);
        return ok(r);
    }
    case 0x3F: {
        if (r.bx == 0) {  // standard input: nothing is read from the console here
            r.ax = 0;
            return ok(r);
        }
        auto it = files_.find(r.bx);
        if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
        File& f = it->second;
        if (!drive_ready(f.drive)) {
            if (critical(f.drive, 2, false) != 1) return fail_critical(r);
        }
        // Copied through the byte accessors: a buffer running over the end
        // of memory goes on at 0000:0000, as the program sees it.
        std::vector<uint8_t> buf(r.cx);
        size_t n = fread(buf.data(), 1, r.cx, f.fp);
        m_.write(r.ds_dx(), buf.data(), n);
        if (n < r.cx && ferror(f.fp)) {
            clearerr(f.fp);
            if (critical(f.drive, 0x0B, false) != 1) return fail_critical(r);
        }
        r.ax = uint16_t(n);
        return ok(r);
    }
    case 0x40: {
        if (r.bx == 1 || r.bx == 2) {
            FarPtr p = r.ds_dx();
            for (uint16_t i = 0; i < r.cx; i++) console_out(m_.rb(p + i));
            r.ax = r.cx;
            return ok(r);
        }
        if (r.bx < FIRST_FILE_HANDLE) {
            r.ax = r.cx;
            return ok(r);
        }
        auto it = files_.find(r.bx);
        if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
        File& f = it->second;
        if (!f.writable) return set_err(r, E_ACCESS_DENIED);
        if (!drive_ready(f.drive)) {
            if (critical(f.drive, 2, true) != 1) return fail_critical(r);
        }
        if (fail_writes_ > 0) {
            fail_writes_--;
            if (critical(f.drive, 0x0A, true) != 1) return fail_critical(r);
        }
        if (r.cx == 0) {  // a zero-length write truncates at the position
            fflush(f.fp);
            if (ftruncate(fileno(f.fp), ftell(f.fp)) != 0) return set_err(r, E_ACCESS_DENIED);
            r.ax = 0;
            return ok(r);
        }
        uint16_t n = r.cx;
        if (short_writes_ > 0) {
            short_writes_--;
            n = std::min(n, short_keep_);
        }
        std::vector<uint8_t> src(n);
        m_.read(r.ds_dx(), src.data(), n);
        size_t w = n ? fwrite(src.data(), 1, n, f.fp) : 0;
        if (fflush(f.fp) != 0 || w < n) {
            clearerr(f.fp);
            if (critical(f.drive, 0x0A, true) != 1) return fail_critical(r);
        }
        r.ax = uint16_t(w);
        return ok(r);
    }
    case 0x42: {
        auto it = files_.find(r.bx);
        if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
        int32_t off = int32_t((uint32_t(r.cx) << 16) | r.dx);
        int whence = r.al() == 0 ? SEEK_SET : r.al() == 1 ? SEEK_CUR : r.al() == 2 ? SEEK_END : -1;
        if (whence < 0) return set_err(r, E_BAD_FUNCTION);
        if (fseek(it->second.fp, off, whence) != 0) return set_err(r, E_BAD_FUNCTION);
        long pos = ftell(it->second.fp);
        r.dx = uint16_t(uint32_t(pos) >> 16);
        r.ax = uint16_t(pos);
        return ok(r);
    }
    case 0x4E: return find(r, true);
    case 0x4F: return find(r, false);
    default: return set_err(r, E_BAD_FUNCTION);
    }
}

}  // namespace pc
