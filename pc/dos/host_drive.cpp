// Host folders as drives: a DOS path is walked entry by entry through the
// folder, so that no name leads out of it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "pc/dos/dos_names.h"
#include "pc/dos/drive.h"

namespace pc {

namespace {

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

// The host entry of a DOS name component in a host folder.
std::string find_entry(const std::string& dir, const std::string& want) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        if (n == "." || n == "..") continue;
        if (dosname::from_host(n) == want) return n;
    }
    return {};
}

class HostFile : public DriveFile {
public:
    HostFile(FILE* fp, bool writable) : fp_(fp), writable_(writable) {}
    ~HostFile() override {
        if (fp_) fclose(fp_);
    }
    bool writable() const override { return writable_; }
    DriveStatus read(uint8_t* buf, uint16_t n, uint16_t& got) override {
        size_t k = fread(buf, 1, n, fp_);
        got = uint16_t(k);
        if (k < n && ferror(fp_)) {
            clearerr(fp_);
            return DriveStatus::device(DEV_READ_FAULT);
        }
        return {};
    }
    DriveStatus write(const uint8_t* buf, uint16_t n, uint16_t& put) override {
        put = 0;
        if (n == 0) {
            fflush(fp_);
            if (ftruncate(fileno(fp_), ftell(fp_)) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
            return {};
        }
        size_t w = fwrite(buf, 1, n, fp_);
        put = uint16_t(w);
        if (fflush(fp_) != 0 || w < n) {
            clearerr(fp_);
            return DriveStatus::device(DEV_WRITE_FAULT);
        }
        return {};
    }
    DriveStatus seek(int32_t off, int whence, uint32_t& pos) override {
        int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
        if (w < 0 || fseek(fp_, off, w) != 0) return DriveStatus::fail(E_BAD_FUNCTION);
        pos = uint32_t(ftell(fp_));
        return {};
    }
    DriveStatus commit() override {
        if (fflush(fp_) != 0 || fsync(fileno(fp_)) != 0) return DriveStatus::device(DEV_WRITE_FAULT);
        return {};
    }
    DriveStatus close() override {
        bool bad = fclose(fp_) != 0;
        fp_ = nullptr;
        return bad ? DriveStatus::fail(E_ACCESS_DENIED) : DriveStatus{};
    }

private:
    FILE* fp_;
    bool writable_;
};

class HostFolderDrive : public Drive {
public:
    explicit HostFolderDrive(std::string dir) : root_(std::move(dir)) {}

    // The host path of a DOS path; for a new last component, the path it
    // would be created at. Empty when there is none.
    std::string walk(const DosPath& comps, bool last_may_be_new) const {
        if (root_.empty()) return {};
        std::string path = root_;
        for (size_t i = 0; i < comps.size(); i++) {
            std::string e = find_entry(path, comps[i]);
            if (e.empty()) {
                if (i + 1 == comps.size() && last_may_be_new) return path + "/" + comps[i];
                return {};
            }
            path += "/" + e;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !inside(root_, path)) return {};
        }
        return path;
    }
    // An existing entry: its host path, or empty.
    std::string existing(const DosPath& p) const {
        std::string hp = walk(p, false);
        struct stat st;
        if (!hp.empty() && stat(hp.c_str(), &st) != 0) hp.clear();
        return hp;
    }
    static uint16_t not_found(const DosPath& p) { return p.size() > 1 ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND; }

    bool ready() override { return true; }

    DriveStatus open(const DosPath& p, uint8_t mode, std::unique_ptr<DriveFile>& out) override {
        std::string hp = existing(p);
        if (hp.empty()) return DriveStatus::fail(not_found(p));
        return open_host(hp, mode, out);
    }
    DriveStatus open_host(const std::string& hp, uint8_t mode, std::unique_ptr<DriveFile>& out) {
        struct stat st;
        if (stat(hp.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return DriveStatus::fail(E_ACCESS_DENIED);
        if (mode > 2) return DriveStatus::fail(E_BAD_ACCESS_CODE);
        FILE* fp = fopen(hp.c_str(), mode == 0 ? "rb" : "r+b");
        if (!fp) return DriveStatus::fail(E_ACCESS_DENIED);
        out = std::make_unique<HostFile>(fp, mode != 0);
        return {};
    }
    DriveStatus create(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        std::string hp = walk(p, true);
        if (hp.empty()) return DriveStatus::fail(E_PATH_NOT_FOUND);
        struct stat st;
        if (stat(hp.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(hp.c_str(), W_OK) != 0))
            return DriveStatus::fail(E_ACCESS_DENIED);
        FILE* fp = fopen(hp.c_str(), "w+b");
        if (!fp) {
            if (errno == EACCES || errno == EROFS) return DriveStatus::device(DEV_WRITE_PROTECTED);
            return DriveStatus::fail(E_PATH_NOT_FOUND);
        }
        out = std::make_unique<HostFile>(fp, true);
        return {};
    }
    DriveStatus create_new(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        std::string hp = walk(p, true);
        struct stat st;
        if (!hp.empty() && lstat(hp.c_str(), &st) == 0) return DriveStatus::fail(E_FILE_EXISTS);
        return create(p, out);
    }
    DriveStatus remove(const DosPath& p) override {
        std::string hp = existing(p);
        if (hp.empty()) return DriveStatus::fail(not_found(p));
        if (::unlink(hp.c_str()) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
        return {};
    }
    DriveStatus rename(const DosPath& from, const DosPath& to) override {
        std::string a = existing(from);
        if (a.empty()) return DriveStatus::fail(not_found(from));
        std::string b = walk(to, true);
        if (b.empty()) return DriveStatus::fail(E_PATH_NOT_FOUND);
        struct stat st;
        if (stat(b.c_str(), &st) == 0) return DriveStatus::fail(E_ACCESS_DENIED);
        if (::rename(a.c_str(), b.c_str()) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
        return {};
    }
    DriveStatus attributes(const DosPath& p, uint16_t& attr) override {
        std::string hp = existing(p);
        if (hp.empty()) return DriveStatus::fail(not_found(p));
        struct stat st;
        if (stat(hp.c_str(), &st) != 0) return DriveStatus::fail(E_FILE_NOT_FOUND);
        attr = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
        if (access(hp.c_str(), W_OK) != 0) attr |= ATTR_READ_ONLY;
        return {};
    }
    DriveStatus search(const DosPath& folder, const std::string& pattern, uint16_t attr,
                       std::vector<DirEntry>& out) override {
        std::vector<std::string> seen;
        return search_into(folder, pattern, attr, out, seen);
    }
    // Adds the matching entries whose names are not in seen yet.
    DriveStatus search_into(const DosPath& folder, const std::string& pattern, uint16_t attr,
                            std::vector<DirEntry>& out, std::vector<std::string>& seen) {
        if (!folder.empty() || root_.empty()) return {};
        DIR* d = opendir(root_.c_str());
        if (!d) return {};
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string dn = dosname::from_host(n);
            if (dn.empty() || std::find(seen.begin(), seen.end(), dn) != seen.end()) continue;
            std::string hp = root_ + "/" + n;
            struct stat st;
            if (stat(hp.c_str(), &st) != 0) continue;
            if (!inside(root_, hp)) continue;
            if (S_ISDIR(st.st_mode) && !(attr & ATTR_DIRECTORY)) continue;
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
            if (!dosname::match83(dn, pattern)) continue;
            seen.push_back(dn);
            out.push_back({dn, uint16_t(S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE),
                           uint32_t(std::min<off_t>(st.st_size, 0x7FFFFFFF))});
        }
        closedir(d);
        std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        return {};
    }

private:
    std::string root_;
};

// Drive C: the working folder over the read-only data folder.
class OverlayDrive : public Drive {
public:
    OverlayDrive(const std::string& dir, const std::string& overlay) : work_(dir), data_(overlay) {}

    bool ready() override { return true; }
    DriveStatus open(const DosPath& p, uint8_t mode, std::unique_ptr<DriveFile>& out) override {
        if (!work_.existing(p).empty() || data_.existing(p).empty()) return work_.open(p, mode, out);
        if (mode > 2) return DriveStatus::fail(E_BAD_ACCESS_CODE);
        if (mode == 0) return data_.open(p, 0, out);
        // Writing a file of the data folder: it is copied into the working folder first.
        std::string src = data_.existing(p), dst = work_.walk(p, true);
        if (dst.empty()) return DriveStatus::fail(E_PATH_NOT_FOUND);
        FILE* in = fopen(src.c_str(), "rb");
        FILE* o = fopen(dst.c_str(), "wb");
        if (!in || !o) {
            if (in) fclose(in);
            if (o) fclose(o);
            return DriveStatus::fail(E_ACCESS_DENIED);
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, o);
        fclose(in);
        fclose(o);
        return work_.open_host(dst, mode, out);
    }
    DriveStatus create(const DosPath& p, std::unique_ptr<DriveFile>& out) override { return work_.create(p, out); }
    DriveStatus create_new(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        if (!data_.existing(p).empty()) return DriveStatus::fail(E_FILE_EXISTS);
        return work_.create_new(p, out);
    }
    DriveStatus remove(const DosPath& p) override {
        if (work_.existing(p).empty() && !data_.existing(p).empty()) return DriveStatus::fail(E_ACCESS_DENIED);
        return work_.remove(p);
    }
    DriveStatus rename(const DosPath& from, const DosPath& to) override {
        if (work_.existing(from).empty() && !data_.existing(from).empty()) return DriveStatus::fail(E_ACCESS_DENIED);
        return work_.rename(from, to);
    }
    DriveStatus attributes(const DosPath& p, uint16_t& attr) override {
        if (!work_.existing(p).empty() || data_.existing(p).empty()) return work_.attributes(p, attr);
        DriveStatus s = data_.attributes(p, attr);
        attr |= ATTR_READ_ONLY;
        return s;
    }
    DriveStatus search(const DosPath& folder, const std::string& pattern, uint16_t attr,
                       std::vector<DirEntry>& out) override {
        std::vector<std::string> seen;
        work_.search_into(folder, pattern, attr, out, seen);
        return data_.search_into(folder, pattern, attr, out, seen);
    }

private:
    HostFolderDrive work_, data_;
};

}  // namespace

std::unique_ptr<Drive> make_host_drive(const std::string& dir, const std::string& overlay) {
    if (overlay.empty()) return std::make_unique<HostFolderDrive>(dir);
    return std::make_unique<OverlayDrive>(dir, overlay);
}

}  // namespace pc
