// Handle and file services: create, open, close, read, write, seek, delete,
// attributes, rename.
#include <vector>

#include "pc/dos/dos.h"

namespace pc {

namespace {
constexpr int FIRST_FILE_HANDLE = 5;
constexpr int MAX_HANDLES = 40;
}  // namespace

// Takes the lowest free number from 5 up: with 5 and 7 open it gives 6, and with 5 to 39 all taken
// it gives -1. It reserves nothing, so the caller must put its file into files_ before another
// handle is asked for.
int Dos::new_handle() const {
    int h = FIRST_FILE_HANDLE;
    while (files_.count(uint16_t(h))) h++;
    return h < MAX_HANDLES ? h : -1;
}

void Dos::create_file(Regs& r) {
    dosname::Path p;
    if (!named_path(r, r.ds_dx(), true, true, p)) return;
    int h = new_handle();
    // A full table is refused before the drive is called, because creating would already have
    // truncated a file of that name.
    if (h < 0) return set_err(r, E_TOO_MANY_FILES);
    std::unique_ptr<DriveFile> f;
    Drive& d = drive(p.drive);
    if (!drive_call(r, p.drive, true, [&] { return d.create(p.comps, f); })) return;
    // psp_ marks the running program as owner: when it ends without staying resident, run() erases
    // the entries that carry its segment.
    files_[uint16_t(h)] = File{std::move(f), p.drive, psp_};
    r.ax = uint16_t(h);
    ok(r);
}

void Dos::open_file(Regs& r) {
    dosname::Path p;
    if (!named_path(r, r.ds_dx(), false, false, p)) return;
    int h = new_handle();
    if (h < 0) return set_err(r, E_TOO_MANY_FILES);
    std::unique_ptr<DriveFile> f;
    Drive& d = drive(p.drive);
    // The low three bits are the access mode and the sharing bits above them are dropped: AL = 42h
    // opens as 2, read and write.
    uint8_t mode = r.al() & 7;
    if (!drive_call(r, p.drive, false, [&] { return d.open(p.comps, mode, f); })) return;
    files_[uint16_t(h)] = File{std::move(f), p.drive, psp_};
    r.ax = uint16_t(h);
    ok(r);
}

void Dos::close_file(Regs& r) {
    if (r.bx < FIRST_FILE_HANDLE) return ok(r);
    auto it = files_.find(r.bx);
    if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
    DriveStatus s = it->second.file->close();
    // The handle is freed even when closing failed, so the status has to be taken before the erase
    // destroys the file.
    files_.erase(it);
    if (!s.done()) return set_err(r, E_ACCESS_DENIED);
    ok(r);
}

void Dos::read_file(Regs& r) {
    if (r.bx == 0) {  // standard input: nothing is read from the console here
        r.ax = 0;
        return ok(r);
    }
    auto it = files_.find(r.bx);
    if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
    File& f = it->second;
    std::vector<uint8_t> buf(r.cx);
    uint16_t got = 0;
    if (!drive_call(r, f.drive, false, [&] { return f.file->read(buf.data(), uint16_t(buf.size()), got); })) return;
    // Copied through the byte accessors: a buffer running over the end of
    // memory goes on at 0000:0000, as the program sees it.
    m_.write(r.ds_dx(), buf.data(), got);
    r.ax = got;
    ok(r);
}

void Dos::write_file(Regs& r) {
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
    if (!f.file->writable()) return set_err(r, E_ACCESS_DENIED);
    // CX = 0 goes on to the drive as an empty write, which cuts the file off at its position;
    // returning early here would lose that.
    std::vector<uint8_t> src(r.cx);
    m_.read(r.ds_dx(), src.data(), src.size());
    uint16_t put = 0;
    if (!drive_call(r, f.drive, true, [&] { return f.file->write(src.data(), uint16_t(src.size()), put); })) return;
    r.ax = put;
    ok(r);
}

void Dos::seek_file(Regs& r) {
    auto it = files_.find(r.bx);
    if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
    // CX:DX is one signed offset: CX = FFFFh with DX = FFF0h is -16, which with AL = 2 leads to 16
    // bytes before the end.
    int32_t off = int32_t((uint32_t(r.cx) << 16) | r.dx);
    uint32_t pos = 0;
    DriveStatus s = it->second.file->seek(off, r.al(), pos);
    // The file is asked directly, not through drive_call, so a bad AL and a failed seek both come
    // back as error 1.
    if (!s.done()) return set_err(r, E_BAD_FUNCTION);
    r.dx = uint16_t(pos >> 16);
    r.ax = uint16_t(pos);
    ok(r);
}

void Dos::delete_file(Regs& r) {
    dosname::Path p;
    if (!named_path(r, r.ds_dx(), false, true, p)) return;
    Drive& d = drive(p.drive);
    if (!drive_call(r, p.drive, true, [&] { return d.remove(p.comps); })) return;
    ok(r);
}

void Dos::file_attributes(Regs& r) {
    dosname::Path p;
    if (!named_path(r, r.ds_dx(), false, false, p)) return;
    Drive& d = drive(p.drive);
    uint16_t a = 0;
    if (!drive_call(r, p.drive, false, [&] { return d.attributes(p.comps, a); })) return;
    if (r.al() == 0) {
        r.cx = a;
        r.ax = a;
    }
    ok(r);
}

void Dos::rename_file(Regs& r) {  // DS:DX -> ES:DI
    dosname::Path from;
    if (!named_path(r, r.ds_dx(), false, true, from)) return;
    std::string to_name = m_.str(FarPtr(r.es, r.di), dosname::PATH_BYTES);
    if (to_name.size() >= dosname::PATH_BYTES) return set_err(r, E_PATH_NOT_FOUND);
    // Compared before the new name is parsed, so another drive gives error 17 even when the rest
    // of that name is malformed.
    if (dosname::drive_of(to_name, cur_drive_) != from.drive) return set_err(r, E_NOT_SAME_DEVICE);
    dosname::Path to = dosname::parse(to_name, cur_drive_, true);
    Drive& d = drive(from.drive);
    if (!drive_call(r, from.drive, true, [&]() -> DriveStatus {
            if (!to.error) return d.rename(from.comps, to.comps);
            // The old name is looked for first, as DOS does.
            uint16_t a = 0;
            DriveStatus s = d.attributes(from.comps, a);
            return s.done() ? DriveStatus::fail(to.error) : s;
        }))
        return;
    ok(r);
}

// DS:DX: a folder ("", "A:", "A:\\SUB\\") with room for 13 more bytes
// behind it. Creates a file of a name that no entry of the folder has, and
// puts the name behind the folder.
void Dos::create_unique_file(Regs& r) {
    std::string folder = m_.str(r.ds_dx(), dosname::PATH_BYTES);
    if (folder.size() + 13 >= dosname::PATH_BYTES) return set_err(r, E_PATH_NOT_FOUND);
    char d = dosname::drive_of(folder, cur_drive_);
    if (!drive_ready(d) && critical(d, DEV_NOT_READY, true) != 1) return fail_critical(r);
    // A bare "A:" gets no backslash, since that would turn the drive's current folder into its
    // root; "A:\SUB" does get one.
    std::string sep = folder.empty() || folder.back() == ':' || folder.back() == '\\' || folder.back() == '/' ? "" : "\\";
    int h = new_handle();
    if (h < 0) return set_err(r, E_TOO_MANY_FILES);
    // Names from the time of day, so that they differ from run to run.
    uint32_t base = uint32_t((clock_base_us_ + m_.now_us()) / 1000) * 16 + (unique_seq_++ & 15);
    // Each try adds 10001h, which moves both halves of the number: after 00000010 comes 00010011.
    for (uint32_t i = 0; i < 1000; i++) {
        char name[9];
        std::snprintf(name, sizeof name, "%08X", base + i * 0x10001u);
        dosname::Path p = dosname::parse(folder + sep + name, cur_drive_, true);
        if (p.error) return set_err(r, p.error);
        std::unique_ptr<DriveFile> f;
        Drive& dv = drive(p.drive);
        bool exists = false;
        // A name already taken is passed off as done, so that drive_call sees no error and the
        // loop tries the next one; any other failure ends the service.
        if (!drive_call(r, p.drive, true, [&] {
                DriveStatus s = dv.create_temporary(p.comps, f);
                exists = s.error == E_FILE_EXISTS;
                return exists ? DriveStatus{} : s;
            }))
            return;
        if (exists) continue;
        std::string full = folder + sep + name;
        // Written only once the file exists, so a failed call leaves the caller's folder string as
        // it was; the extra byte is the closing zero.
        m_.write(r.ds_dx(), full.c_str(), full.size() + 1);
        files_[uint16_t(h)] = File{std::move(f), p.drive, psp_};
        r.ax = uint16_t(h);
        return ok(r);
    }
    set_err(r, E_ACCESS_DENIED);
}

// Handles below 5 have no file to bring to the disk and succeed at once. A failed commit is left
// to drive_call, not turned into a plain access denied as in close_file.
void Dos::commit_file(Regs& r) {
    if (r.bx < FIRST_FILE_HANDLE) return ok(r);
    auto it = files_.find(r.bx);
    if (it == files_.end()) return set_err(r, E_BAD_HANDLE);
    File& f = it->second;
    if (!drive_call(r, f.drive, true, [&] { return f.file->commit(); })) return;
    ok(r);
}

}  // namespace pc
