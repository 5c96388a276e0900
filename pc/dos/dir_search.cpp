// Directory search: find-first fills the disk transfer area with the first
// match and keeps the rest for find-next.
#include <algorithm>

#include "pc/dos/dos.h"

namespace pc {

void Dos::fill_dta(const DirEntry& e) {
    uint32_t d = dta_.linear();
    m_.wb(d + 21, uint8_t(e.attr));
    m_.ww(d + 22, 0);
    // Packs years since 1980 from bit 9 up, the month from bit 5 and the day below: 46, 1 and 1
    // give 5C21h.
    m_.ww(d + 24, uint16_t(((2026 - 1980) << 9) | (1 << 5) | 1));
    m_.wd(d + 26, e.size);
    // Clearing all 13 bytes first leaves a NUL after a name of up to 12 characters.
    for (int i = 0; i < 13; i++) m_.wb(d + 30 + uint32_t(i), 0);
    for (size_t i = 0; i < e.name.size() && i < 12; i++) m_.wb(uint32_t(d + 30 + i), uint8_t(e.name[i]));
}

void Dos::find_first(Regs& r) {
    std::string name = m_.str(r.ds_dx(), dosname::PATH_BYTES);
    if (name.size() >= dosname::PATH_BYTES) return set_err(r, E_PATH_NOT_FOUND);
    char d = dosname::drive_of(name, cur_drive_);
    if (!drive_ready(d) && critical(d, DEV_NOT_READY, false) != 1) return fail_critical(r);
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    // Only patterns in the drive's root folder are searched.
    std::string folder, last;
    dosname::split_folder(name, folder, last);
    // With the drive prefix gone, only an empty folder or a single separator passes.
    if (folder.size() > 1) return set_err(r, E_PATH_NOT_FOUND);
    std::string pat = dosname::to83(last, true);
    if (pat.empty()) return set_err(r, E_FILE_NOT_FOUND);
    Search s;
    Drive& dv = drive(d);
    if (!drive_call(r, d, false, [&] {
            // A retried critical error runs this request again, so entries from a failed attempt
            // must go first.
            s.entries.clear();
            return dv.search({}, pat, r.cx, s.entries);
        }))
        return;
    // Searches with different transfer areas run side by side; a new one at the same address
    // replaces the old.
    searches_[dta_.linear()] = std::move(s);
    find_next(r);
    // An empty result is "file not found" here, whereas find-next says "no more files".
    if (r.cf()) r.ax = E_FILE_NOT_FOUND;
}

void Dos::find_next(Regs& r) {
    auto it = searches_.find(dta_.linear());
    if (it == searches_.end() || it->second.next >= it->second.entries.size()) return set_err(r, E_NO_MORE_FILES);
    fill_dta(it->second.entries[it->second.next++]);
    r.ax = 0;
    ok(r);
}

}  // namespace pc
