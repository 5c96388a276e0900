// Host folders as drives. A DOS path is walked entry by entry from the
// drive's folder with no link followed, so no name leads out of it; only
// regular files are DOS files (and folders where a folder is meant).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "pc/dos/dos_names.h"
#include "pc/dos/drive.h"
#include "pc/dos/folder_index.h"

namespace pc {

namespace {

// Sole owner of a host descriptor, closed when the object goes; -1 means none. It can be moved but
// not copied, so two objects do not close the same number.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this test, moving an object onto itself would close the descriptor it is meant
        // to keep.
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Cleared after the close, so that a later reset does nothing. The kernel may have given
        // the number to another file by then.
        fd_ = -1;
    }

private:
    int fd_;
};

// O_NOFOLLOW refuses a link as the last name, O_NONBLOCK keeps the open of a pipe or device from
// waiting for another party, and O_CLOEXEC keeps the descriptor out of programs the host process
// starts.
constexpr int OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// An open regular file. The host's descriptor keeps the position, so reads, writes and seeks share
// it.
class HostFile : public DriveFile {
public:
    HostFile(Fd fd, bool writable) : fd_(std::move(fd)), writable_(writable) {}
    bool writable() const override { return writable_; }
    DriveStatus read(uint8_t* buf, uint16_t n, uint16_t& got) override {
        got = 0;
        // The host may give fewer bytes than asked for, so reading goes on until n is reached or
        // the file ends. A short count therefore means the end of the file, not a partial read.
        while (got < n) {
            ssize_t k = ::read(fd_.get(), buf + got, n - got);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return DriveStatus::device(DEV_READ_FAULT);
            if (k == 0) break;
            got = uint16_t(got + k);
        }
        return {};
    }
    DriveStatus write(const uint8_t* buf, uint16_t n, uint16_t& put) override {
        put = 0;
        if (n == 0) {  // truncates at the position
            // The file ends up exactly as long as the position: at 100 a file of 300 bytes is cut
            // to 100, and at 500 it grows to 500 with zeros.
            off_t at = lseek(fd_.get(), 0, SEEK_CUR);
            if (at < 0 || ftruncate(fd_.get(), at) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
            return {};
        }
        while (put < n) {
            ssize_t k = ::write(fd_.get(), buf + put, n - put);
            if (k < 0 && errno == EINTR) continue;
            // A result of 0 counts as a fault too, since otherwise the loop could go round forever
            // without progress.
            if (k <= 0) return DriveStatus::device(DEV_WRITE_FAULT);
            put = uint16_t(put + k);
        }
        return {};
    }
    DriveStatus seek(int32_t off, int whence, uint32_t& pos) override {
        // An unknown whence becomes -1 and fails without a call to the host. A position before the
        // start is refused by lseek and leaves the old one in force, while one past the end is
        // allowed.
        int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
        off_t at = w < 0 ? -1 : lseek(fd_.get(), off, w);
        if (at < 0) return DriveStatus::fail(E_BAD_FUNCTION);
        pos = uint32_t(at);
        return {};
    }
    DriveStatus commit() override {
        if (fsync(fd_.get()) != 0) return DriveStatus::device(DEV_WRITE_FAULT);
        return {};
    }
    DriveStatus close() override {
        // The descriptor is released first, so the destructor does not close the same number
        // again.
        bool bad = ::close(fd_.release()) != 0;
        return bad ? DriveStatus::fail(E_ACCESS_DENIED) : DriveStatus{};
    }

private:
    Fd fd_;
    bool writable_;
};

// Goes by the owner's write bit alone: mode 0444 is read-only and 0644 is not, whoever runs the
// process.
bool read_only(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

// The journal of a drive's temporary files: ".dostemp-PID" in the drive's
// folder, one line per step, appended: "?PATH" before the file is made,
// "+INODE PATH" once it is there (PATH from the drive's folder, host names
// joined by '/'). A temporary file renamed or deleted by its program is done
// with; the journal goes when none is left, or with its drive.
const char kJournalPrefix[] = ".dostemp-";
bool journal_name(const std::string& host) { return host.rfind(kJournalPrefix, 0) == 0; }

// The status a failed create gives, by its errno.
DriveStatus create_error(int e) {
    if (e == EACCES || e == EROFS || e == EPERM) return DriveStatus::device(DEV_WRITE_PROTECTED);
    if (e == EEXIST) return DriveStatus::fail(E_FILE_EXISTS);
    if (e == ENOSPC || e == EIO || e == EDQUOT) return DriveStatus::device(DEV_WRITE_FAULT);
    return DriveStatus::fail(E_PATH_NOT_FOUND);
}

bool write_all(int fd, const std::string& s) {
    size_t put = 0;
    while (put < s.size()) {
        ssize_t k = ::write(fd, s.data() + put, s.size() - put);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        put += size_t(k);
    }
    return true;
}

bool same_file(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

}  // namespace

class HostFolderDrive : public Drive {
public:
    // journal: the folder is written (not an overlay's read-only folder):
    // temporary files are written down, and those of a killed run removed now.
    HostFolderDrive(std::string dir, std::shared_ptr<FolderIndex> index, DriveNotice notice, bool journal = true)
        : root_(std::move(dir)), index_(std::move(index)), notice_(std::move(notice)), journaled_(journal) {
        if (journaled_) recover();
    }
    ~HostFolderDrive() override {
        settle();
        close_journal();
    }
    HostFolderDrive(const HostFolderDrive&) = delete;
    HostFolderDrive& operator=(const HostFolderDrive&) = delete;

    // Where a DOS path leads: the folder of its last component and the
    // host entry of that component, if there is one.
    struct Found {
        uint16_t error = 0;  // the folder is not there
        // Kept open so that the calls that follow act in the very folder that was walked to, even
        // if its path is renamed or replaced meanwhile.
        Fd dir;
        std::string dir_path;
        // Also the host name a new file gets, so files created by DOS programs have upper case
        // names on the host.
        std::string want;       // the last component's DOS name
        std::string host;       // its host entry, empty when none
        // Such a name can still be read, through the entry choose() picks, but changes to it are
        // refused because it is not clear which entry is meant.
        bool ambiguous = false;  // more than one host entry has the name
        struct stat st {};
    };

    // An exact-case entry first, else the first host name in byte order.
    static std::string choose(const std::vector<std::string>& cands, const std::string& dos) {
        for (auto& c : cands)
            if (c == dos) return c;
        // The list must not be empty, which the index sees to by dropping a DOS name with its last
        // host name. For README.TXT with Readme.txt and readme.txt there, Readme.txt is taken, as
        // R sorts before r.
        return cands.front();
    }

    Found find(const DosPath& p) {
        Found f;
        if (root_.empty()) {
            f.error = E_PATH_NOT_FOUND;
            return f;
        }
        f.dir = Fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        f.dir_path = root_;
        if (!f.dir.ok()) {
            f.error = E_PATH_NOT_FOUND;
            return f;
        }
        for (size_t i = 0; i < p.size(); i++) {
            const auto& l = index_->listing(f.dir_path);
            auto it = l.by_dos.find(p[i]);
            if (i + 1 == p.size()) {
                f.want = p[i];
                if (it == l.by_dos.end()) return f;
                f.host = choose(it->second, p[i]);
                f.ambiguous = it->second.size() > 1;
                if (fstatat(f.dir.get(), f.host.c_str(), &f.st, AT_SYMLINK_NOFOLLOW) != 0) f.host.clear();
                // A file whose delete waits is gone for DOS.
                if (deferred_ && f.dir_path == deferred_->dir_path && f.host == deferred_->host) f.host.clear();
                return f;
            }
            if (it == l.by_dos.end()) {
                f.error = E_PATH_NOT_FOUND;
                return f;
            }
            std::string sub = choose(it->second, p[i]);
            Fd next(openat(f.dir.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS));
            if (!next.ok()) {
                f.error = E_PATH_NOT_FOUND;
                return f;
            }
            f.dir = std::move(next);
            f.dir_path += "/" + sub;
        }
        return f;
    }
    static uint16_t not_found(const DosPath& p) { return p.size() > 1 ? E_PATH_NOT_FOUND : E_FILE_NOT_FOUND; }
    // Whether the path names an entry of this folder (of any kind).
    bool has(const DosPath& p) {
        Found f = find(p);
        return !f.error && !f.host.empty();
    }

    // Opens the regular file f found; anything else is refused.
    static DriveStatus open_found(Found& f, int flags, Fd& out) {
        // The kind is tested before the open, so that a device or pipe is not opened at all, and
        // again on the open descriptor, because the entry could have been replaced in between.
        if (!S_ISREG(f.st.st_mode)) return DriveStatus::fail(E_ACCESS_DENIED);
        Fd fd(openat(f.dir.get(), f.host.c_str(), flags | OPEN_FLAGS));
        struct stat st;
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return DriveStatus::fail(E_ACCESS_DENIED);
        // O_NONBLOCK was wanted for the open only.
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        out = std::move(fd);
        return {};
    }

    bool ready() override { return true; }

    DriveStatus open(const DosPath& p, uint8_t mode, std::unique_ptr<DriveFile>& out) override {
        moved_on();
        Found f = find(p);
        if (f.error || f.host.empty()) return DriveStatus::fail(f.error ? f.error : not_found(p));
        if (!S_ISREG(f.st.st_mode)) return DriveStatus::fail(E_ACCESS_DENIED);
        if (mode > 2) return DriveStatus::fail(E_BAD_ACCESS_CODE);
        if (mode != 0 && (f.ambiguous || read_only(f.st))) return DriveStatus::fail(E_ACCESS_DENIED);
        Fd fd;
        DriveStatus s = open_found(f, mode == 0 ? O_RDONLY : O_RDWR, fd);
        if (s.done()) out = std::make_unique<HostFile>(std::move(fd), mode != 0);
        return s;
    }

    DriveStatus create(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        moved_on();
        Found f = find(p);
        if (f.error) return DriveStatus::fail(E_PATH_NOT_FOUND);
        if (f.host.empty()) return make_new(f, out);
        if (f.ambiguous || !S_ISREG(f.st.st_mode) || read_only(f.st)) return DriveStatus::fail(E_ACCESS_DENIED);
        Fd fd;
        DriveStatus s = open_found(f, O_RDWR, fd);
        if (!s.done()) return s;
        if (ftruncate(fd.get(), 0) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
        out = std::make_unique<HostFile>(std::move(fd), true);
        return {};
    }

    DriveStatus create_new(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        moved_on();
        Found f = find(p);
        if (f.error) return DriveStatus::fail(E_PATH_NOT_FOUND);
        if (!f.host.empty()) return DriveStatus::fail(E_FILE_EXISTS);
        return make_new(f, out);
    }

    DriveStatus create_temporary(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        moved_on();
        Found f = find(p);
        if (f.error) return DriveStatus::fail(E_PATH_NOT_FOUND);
        if (!f.host.empty()) return DriveStatus::fail(E_FILE_EXISTS);
        if (!journaled_) return make_new(f, out);
        std::string rel = rel_path(f, f.want);
        DriveStatus s = journal("?" + rel + "\n");
        if (s.done()) s = make_new(f, out);
        struct stat st;
        if (s.done() && fstatat(f.dir.get(), f.want.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            s = DriveStatus::device(DEV_WRITE_FAULT);
        if (!s.done()) {
            close_journal();
            return s;
        }
        journal("+" + std::to_string(st.st_ino) + " " + rel + "\n");
        temps_[rel] = f.dir_path;
        return {};
    }

    // A new file under the DOS name; nothing of that name may be there.
    DriveStatus make_new(Found& f, std::unique_ptr<DriveFile>& out) {
        // O_EXCL makes the kernel refuse a name that has appeared since find() looked, so a file
        // made by someone else is not taken over.
        Fd fd(openat(f.dir.get(), f.want.c_str(), O_RDWR | O_CREAT | O_EXCL | OPEN_FLAGS, 0666));
        if (!fd.ok()) {
            // A folder that may not be written looks to DOS like a write-protected disk and raises
            // a critical error. The other failures are plain DOS errors.
            if (errno == EACCES || errno == EROFS || errno == EPERM) return DriveStatus::device(DEV_WRITE_PROTECTED);
            if (errno == EEXIST) return DriveStatus::fail(E_FILE_EXISTS);
            return DriveStatus::fail(E_PATH_NOT_FOUND);
        }
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        out = std::make_unique<HostFile>(std::move(fd), true);
        return {};
    }

    DriveStatus remove(const DosPath& p) override {
        settle();
        Found f = find(p);
        if (f.error || f.host.empty()) return DriveStatus::fail(f.error ? f.error : not_found(p));
        if (f.ambiguous || !S_ISREG(f.st.st_mode) || read_only(f.st)) return DriveStatus::fail(E_ACCESS_DENIED);
        std::string rel = rel_path(f, f.host);
        bool temporary = temps_.count(rel) > 0;
        if (!temporary && temp_in(f.dir_path)) {
            // Likely the file a temporary one is about to replace: the
            // rename that comes next deletes it in the same step.
            deferred_ = Deferred{std::move(f.dir), f.dir_path, f.host, f.st.st_dev, f.st.st_ino};
            return {};
        }
        if (unlinkat(f.dir.get(), f.host.c_str(), 0) != 0) return DriveStatus::fail(E_ACCESS_DENIED);
        if (temporary) done_with(rel);
        else keep_temporaries();
        return {};
    }

    DriveStatus rename(const DosPath& from, const DosPath& to) override {
        Found a = find(from);
        Found b = find(to);
        bool a_ok = !a.error && !a.host.empty() && !a.ambiguous && S_ISREG(a.st.st_mode);
        if (deferred_ && a_ok && !b.error && b.host.empty() && b.dir_path == deferred_->dir_path &&
            dosname::from_host(deferred_->host) == b.want) {
            // The file deleted last gives way to this one in one step: at
            // every moment the name holds the one or the other, whole.
            Deferred d = std::move(*deferred_);
            deferred_.reset();
            struct stat st;
            if (fstatat(b.dir.get(), d.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, d.dev, d.ino)) {
                if (renameat(a.dir.get(), a.host.c_str(), b.dir.get(), d.host.c_str()) != 0) {
                    unlinkat(b.dir.get(), d.host.c_str(), 0);  // the delete, as it was asked for
                    keep_temporaries();  // the new file may now be the only copy
                    return DriveStatus::fail(E_ACCESS_DENIED);
                }
                renamed(a, b);
                keep_temporaries();
                return {};
            }
            b = find(to);  // another has put a file there meanwhile: it is not ours to delete
        }
        settle();
        DriveStatus s = plain_rename(from, a, a_ok, b);
        if (s.done()) renamed(a, b);
        keep_temporaries();
        return s;
    }
    DriveStatus plain_rename(const DosPath& from, const Found& a, bool a_ok, const Found& b) {
        if (a.error || a.host.empty()) return DriveStatus::fail(a.error ? a.error : not_found(from));
        if (!a_ok) return DriveStatus::fail(E_ACCESS_DENIED);
        if (b.error) return DriveStatus::fail(E_PATH_NOT_FOUND);
        if (!b.host.empty()) return DriveStatus::fail(E_ACCESS_DENIED);
#ifdef RENAME_NOREPLACE
        // Never over an entry that appeared meanwhile.
        if (renameat2(a.dir.get(), a.host.c_str(), b.dir.get(), b.want.c_str(), RENAME_NOREPLACE) != 0)
            return DriveStatus::fail(E_ACCESS_DENIED);
#else
        // Without renameat2 (the browser's file system, where nothing else
        // writes the folder meanwhile) the look above is the check.
        if (renameat(a.dir.get(), a.host.c_str(), b.dir.get(), b.want.c_str()) != 0)
            return DriveStatus::fail(E_ACCESS_DENIED);
#endif
        return {};
    }

    DriveStatus attributes(const DosPath& p, uint16_t& attr) override {
        moved_on();
        Found f = find(p);
        if (f.error || f.host.empty()) return DriveStatus::fail(f.error ? f.error : not_found(p));
        if (S_ISDIR(f.st.st_mode)) {
            attr = ATTR_DIRECTORY;
            return {};
        }
        if (!S_ISREG(f.st.st_mode)) return DriveStatus::fail(E_ACCESS_DENIED);
        attr = uint16_t(ATTR_ARCHIVE | (read_only(f.st) ? ATTR_READ_ONLY : 0));
        return {};
    }

    DriveStatus search(const DosPath& folder, const std::string& pattern, uint16_t attr,
                       std::vector<DirEntry>& out) override {
        std::set<std::string> seen;
        return search_into(folder, pattern, attr, out, seen);
    }

    // Adds the matching entries whose names are not in seen; every DOS name
    // of the folder goes into seen (an entry hides one of the same name
    // below it, whatever its kind).
    DriveStatus search_into(const DosPath& folder, const std::string& pattern, uint16_t attr,
                            std::vector<DirEntry>& out, std::set<std::string>& seen) {
        moved_on();
        if (!folder.empty() || root_.empty()) return {};
        Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.ok()) return {};
        const auto& l = index_->listing(root_);
        for (auto& [dn, hosts] : l.by_dos) {
            if (!seen.insert(dn).second || !dosname::match83(dn, pattern)) continue;
            struct stat st;
            if (fstatat(dir.get(), choose(hosts, dn).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode) && !(attr & ATTR_DIRECTORY)) continue;
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
            uint16_t a = S_ISDIR(st.st_mode) ? uint16_t(ATTR_DIRECTORY) : uint16_t(ATTR_ARCHIVE | (read_only(st) ? ATTR_READ_ONLY : 0));
            out.push_back({dn, a, uint32_t(std::min<off_t>(st.st_size, 0x7FFFFFFF))});
        }
        if (notice_)
            for (auto& h : l.others)
                if (!journal_name(h) && dosname::match_long(h, pattern)) {
                    std::string why;
                    dosname::from_host(h, &why);
                    notice_(root_ + "/" + h, "\"" + h + "\" in " + root_ + " is not listed: not an 8.3 name (" + why + ")");
                }
        std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        return {};
    }

private:
    // ---- temporary files, their journal and the delete that waits ----

    struct Deferred {
        Fd dir;
        std::string dir_path, host;
        dev_t dev;
        ino_t ino;
    };

    // A host entry's path from the drive's folder.
    std::string rel_path(const Found& f, const std::string& host) const {
        std::string sub = f.dir_path.substr(root_.size());
        return sub.empty() ? host : sub.substr(1) + "/" + host;
    }
    bool temp_in(const std::string& dir_path) const {
        for (auto& [rel, folder] : temps_)
            if (folder == dir_path) return true;
        return false;
    }

    // A request that is no step of a save: the delete that waits is carried
    // out, and the temporary files still there are the program's to keep
    // (after a failed step one may hold the only copy of what it saved).
    void moved_on() {
        settle();
        keep_temporaries();
    }
    void keep_temporaries() { close_journal(); }

    // Carries out the delete that waits, if the file is still the one asked for.
    void settle() {
        if (!deferred_) return;
        Deferred d = std::move(*deferred_);
        deferred_.reset();
        struct stat st;
        if (fstatat(d.dir.get(), d.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, d.dev, d.ino))
            unlinkat(d.dir.get(), d.host.c_str(), 0);
    }

    // After a rename: the folder to the disk, and a temporary file done with.
    void renamed(const Found& a, const Found& b) {
        fsync(b.dir.get());
        if (a.dir_path != b.dir_path) fsync(a.dir.get());
        std::string rel = rel_path(a, a.host);
        if (temps_.count(rel)) done_with(rel);
    }
    void done_with(const std::string& rel) {
        temps_.erase(rel);
        if (temps_.empty()) close_journal();
        else journal("-" + rel + "\n");
    }

    // Appends a line to the journal, making it first when there is none.
    DriveStatus journal(const std::string& line) {
        if (!journal_.ok()) {
            Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!root.ok()) return DriveStatus::fail(E_PATH_NOT_FOUND);
            for (int n = 0; !journal_.ok(); n++) {
                if (n == 100) return DriveStatus::fail(E_ACCESS_DENIED);
                std::string name = kJournalPrefix + std::to_string(getpid()) + (n ? "-" + std::to_string(n) : "");
                Fd fd(openat(root.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | OPEN_FLAGS, 0600));
                if (!fd.ok()) {
                    if (errno == EEXIST) continue;
                    return create_error(errno);
                }
                // Locked for as long as this drive lives. A drive opened
                // meanwhile may have taken it for a dead one's before the
                // lock: then its name is gone, and another is made.
                struct stat mine, there;
                if (flock(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &mine) != 0 ||
                    fstatat(root.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !same_file(there, mine.st_dev, mine.st_ino))
                    continue;
                journal_ = std::move(fd);
                journal_host_ = name;
            }
        }
        if (!write_all(journal_.get(), line)) return DriveStatus::device(DEV_WRITE_FAULT);
        return {};
    }
    void close_journal() {
        if (!journal_.ok()) return;
        Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.ok()) unlinkat(root.get(), journal_host_.c_str(), 0);
        journal_.reset();
        temps_.clear();
    }

    // The journals of the folder whose drives are gone (their lock is free):
    // their temporary files still there are removed, then the journals.
    void recover() {
        if (root_.empty()) return;
        Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.ok()) return;
        std::vector<std::string> journals;
        for (auto& h : index_->listing(root_).others)
            if (journal_name(h)) journals.push_back(h);
        std::string removed;
        for (auto& j : journals) {
            Fd fd(openat(root.get(), j.c_str(), O_RDONLY | OPEN_FLAGS));
            struct stat st, there;
            if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) continue;
            if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its drive still lives
            if (fstatat(root.get(), j.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(there, st.st_dev, st.st_ino))
                continue;
            std::string text(size_t(st.st_size), '\0');
            ssize_t got = pread(fd.get(), text.data(), text.size(), 0);
            text.resize(got > 0 ? size_t(got) : 0);
            std::map<std::string, unsigned long long> left;  // path -> inode (0: not known yet)
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) {
                if (line.size() < 2) continue;
                if (line[0] == '?') left[line.substr(1)] = 0;
                if (line[0] == '-') left.erase(line.substr(1));
                if (line[0] == '+') {
                    size_t sp = line.find(' ');
                    if (sp == std::string::npos) continue;
                    left[line.substr(sp + 1)] = std::strtoull(line.c_str() + 1, nullptr, 10);
                }
            }
            for (auto& [rel, ino] : left)
                if (remove_left(root.get(), rel, ino)) removed += (removed.empty() ? "" : ", ") + rel;
            unlinkat(root.get(), j.c_str(), 0);
        }
        if (!removed.empty() && notice_)
            notice_(root_ + "/" + journals.front(),
                    "removed from " + root_ + " what a run stopped in the middle of a save left behind: " + removed);
    }
    // Removes a temporary file a journal names: the same file (its inode),
    // or one made empty and not written down yet.
    static bool remove_left(int root, const std::string& rel, unsigned long long ino) {
        std::vector<std::string> parts;
        std::string part;
        for (char c : rel + "/") {
            if (c != '/') {
                part.push_back(c);
                continue;
            }
            if (part.empty() || part == "." || part == "..") return false;
            parts.push_back(part);
            part.clear();
        }
        Fd dir(dup(root));
        for (size_t i = 0; i + 1 < parts.size(); i++) {
            dir = Fd(openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS));
            if (!dir.ok()) return false;
        }
        struct stat st;
        const char* name = parts.back().c_str();
        if (fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
#ifdef __EMSCRIPTEN__
        // The browser's file system has new inodes at every load of the page
        // (and nothing else writes it): the name tells.
        bool same = ino != 0 || st.st_size == 0;
#else
        bool same = ino ? st.st_ino == ino : st.st_size == 0;
#endif
        return same && unlinkat(dir.get(), name, 0) == 0;
    }

    std::string root_;
    std::shared_ptr<FolderIndex> index_;
    DriveNotice notice_;
    bool journaled_;
    std::map<std::string, std::string> temps_;  // path from the folder -> the host folder it lies in
    Fd journal_;
    std::string journal_host_;
    std::optional<Deferred> deferred_;
};

namespace {

// Drive C: the working folder over the read-only data folder. An entry of
// the working folder hides the data folder's entry of the same name.
class OverlayDrive : public Drive {
public:
    OverlayDrive(const std::string& dir, const std::string& overlay, std::shared_ptr<FolderIndex> index,
                 DriveNotice notice)
        : work_(dir, index, notice), data_(overlay, index, notice, false) {}

    // True when the request falls to the data folder. An entry of any kind in the working folder
    // makes it false, so a folder there hides a data file of the same name.
    bool below(const DosPath& p) { return !work_.has(p) && data_.has(p); }

    bool ready() override { return true; }
    DriveStatus open(const DosPath& p, uint8_t mode, std::unique_ptr<DriveFile>& out) override {
        if (!below(p)) return work_.open(p, mode, out);
        if (mode == 0 || mode > 2) return data_.open(p, mode, out);
        // Writing a file of the data folder: it is copied into the working folder first.
        std::unique_ptr<DriveFile> in, copy;
        DriveStatus s = data_.open(p, 0, in);
        if (!s.done()) return s;
        s = work_.create_new(p, copy);
        if (!s.done()) return s.error == E_FILE_EXISTS ? DriveStatus::fail(E_ACCESS_DENIED) : s;
        uint8_t buf[4096];
        for (uint16_t got = 1, put = 0; got > 0 && s.done();) {
            s = in->read(buf, sizeof buf, got);
            if (s.done() && got) s = copy->write(buf, got, put);
        }
        in->close();
        copy->close();
        if (!s.done()) return s;
        return work_.open(p, mode, out);
    }
    DriveStatus create(const DosPath& p, std::unique_ptr<DriveFile>& out) override { return work_.create(p, out); }
    DriveStatus create_new(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        if (data_.has(p)) return DriveStatus::fail(E_FILE_EXISTS);
        return work_.create_new(p, out);
    }
    DriveStatus create_temporary(const DosPath& p, std::unique_ptr<DriveFile>& out) override {
        if (data_.has(p)) return DriveStatus::fail(E_FILE_EXISTS);
        return work_.create_temporary(p, out);
    }
    DriveStatus remove(const DosPath& p) override {
        if (below(p)) return DriveStatus::fail(E_ACCESS_DENIED);
        return work_.remove(p);
    }
    DriveStatus rename(const DosPath& from, const DosPath& to) override {
        if (below(from) || data_.has(to)) return DriveStatus::fail(E_ACCESS_DENIED);
        return work_.rename(from, to);
    }
    DriveStatus attributes(const DosPath& p, uint16_t& attr) override {
        if (!below(p)) return work_.attributes(p, attr);
        DriveStatus s = data_.attributes(p, attr);
        attr |= ATTR_READ_ONLY;
        return s;
    }
    DriveStatus search(const DosPath& folder, const std::string& pattern, uint16_t attr,
                       std::vector<DirEntry>& out) override {
        std::set<std::string> seen;
        work_.search_into(folder, pattern, attr, out, seen);
        return data_.search_into(folder, pattern, attr, out, seen);
    }

private:
    HostFolderDrive work_, data_;
};

}  // namespace

std::unique_ptr<Drive> make_host_drive(const std::string& dir, const std::string& overlay, DriveNotice notice) {
    // Shared ownership keeps the index alive as long as a drive uses it, and lets the two layers
    // of an overlay read one queue of change notices.
    auto index = std::make_shared<FolderIndex>();
    if (overlay.empty()) return std::make_unique<HostFolderDrive>(dir, index, std::move(notice));
    return std::make_unique<OverlayDrive>(dir, overlay, index, std::move(notice));
}

}  // namespace pc
