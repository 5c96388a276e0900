#include "convert/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace tbscore {

namespace {

const char* kTag = ".tbconv-";

std::string strip_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The name a run's temporary file or folder beside target starts with.
std::string prefix_for(const std::string& target) { return "." + base_of(target) + kTag; }

std::string temp_template(const std::string& target) {
    std::string dir = dir_of(target);
    return (dir == "/" ? "" : dir) + "/" + prefix_for(target) + std::to_string(getpid()) + "-XXXXXX";
}

void sync_dir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The temporary files of this run, for a run ended by Ctrl-C, a hang-up or
// a kill that can be caught: the handler removes them (unlink is safe in a
// handler) and then ends the run as the signal would have. A kill that
// cannot be caught leaves them for the next run over the same output.
constexpr int kSlots = 8;
char g_temp[kSlots][PATH_MAX];
volatile sig_atomic_t g_used[kSlots];

void on_signal(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) unlink(g_temp[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

int hold_temp(const std::string& path) {
    static bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction old {};
            // A signal the caller ignores stays ignored.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
        }
        return true;
    }();
    (void)installed;
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!g_used[i]) {
            std::memcpy(g_temp[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return i;
        }
    return -1;
}

void let_go(int& slot) {
    if (slot >= 0) g_used[slot] = 0;
    slot = -1;
}

}  // namespace

std::string dir_of(const std::string& path) {
    std::string p = strip_slashes(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash ? p.substr(0, slash) : "/";
}

std::string base_of(const std::string& path) {
    std::string p = strip_slashes(path);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

FileId file_id(const std::string& path) {
    FileId id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) id = {true, st.st_dev, st.st_ino};
    return id;
}

int remove_leftovers(const std::string& target) {
    std::string dir = dir_of(target), prefix = prefix_for(target);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // .NAME.tbconv-PID-XXXXXX: the writer's process id, then mkstemp's.
        const char* at = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        long pid = std::strtol(at, &end, 10);
        if (errno || end == at || *end != '-' || pid <= 0 || pid > INT_MAX) continue;
        if (pid_t(pid) == getpid() || alive(pid_t(pid))) continue;
        // The process is gone; its lock tells whether the id was another's
        // (a writer of another pid namespace sharing the folder).
        int fd = openat(dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        bool ours = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
                    flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (ours) {
            std::error_code ec;
            if (S_ISDIR(st.st_mode)) removed += fs::remove_all(dir + "/" + name, ec) > 0 && !ec;
            else removed += unlinkat(dirfd(d), name.c_str(), 0) == 0;
        }
        ::close(fd);
    }
    closedir(d);
    return removed;
}

OutputFile::~OutputFile() {
    if (!temp_.empty()) unlink(temp_.c_str());
    let_go(slot_);
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const std::string& target, std::string& err, const FileId* input) {
    target_ = target;
    struct stat st;
    // A link is followed: the file it points to is the one replaced.
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path real = fs::canonical(target, ec);
        if (!ec) target_ = real.string();
    }
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = "cannot write " + target + ": it is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            err = "cannot write " + target + ": it is not a regular file; not replaced";
            return false;
        }
        if (input && input->exists && input->dev == st.st_dev && input->ino == st.st_ino) {
            err = "cannot write " + target + ": it is the input; name another output";
            return false;
        }
        if ((st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0) {
            err = "cannot write " + target + ": it is read-only; not replaced";
            return false;
        }
        have_old_ = true;
        old_mode_ = st.st_mode & 07777;
        old_uid_ = st.st_uid;
        old_gid_ = st.st_gid;
    }
    remove_leftovers(target_);
    std::string name = temp_template(target_);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        err = "cannot write in " + dir_of(target_) + ": " + std::strerror(errno);
        return false;
    }
    // Held until this run is done with the file: while it is, no other
    // run takes it for a leftover.
    flock(fd, LOCK_EX);
    fd_ = fd;
    temp_ = name;
    slot_ = hold_temp(temp_);
    return true;
}

bool OutputFile::write(const void* data, size_t n, std::string& err) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = "cannot write " + target_ + ": " + std::strerror(w < 0 ? errno : ENOSPC);
            return false;
        }
        done += size_t(w);
    }
    return true;
}

bool OutputFile::commit(std::string& err) {
    if (fd_ < 0 || temp_.empty()) {
        err = "cannot write " + target_;
        return false;
    }
    bool ok = fsync(fd_) == 0;
    int saved = errno;
    if (ok) {
        if (have_old_) {
            // The owner where this process may give it (the group at least,
            // when it is one of ours); the mode after, as a change of owner
            // may clear its set-id bits.
            if (fchown(fd_, old_uid_, old_gid_) != 0) (void)!fchown(fd_, uid_t(-1), old_gid_);
            fchmod(fd_, old_mode_);
        } else {
            mode_t mask = umask(0);
            umask(mask);
            fchmod(fd_, 0666 & ~mask);
        }
        ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        err = "cannot write " + target_ + ": " + std::strerror(saved ? saved : EIO);
        return false;
    }
    let_go(slot_);
    temp_.clear();
    sync_dir(dir_of(target_));
    return true;
}

OutputDir::~OutputDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    if (fd_ >= 0) ::close(fd_);
}

bool OutputDir::open(const std::string& target, std::string& err) {
    remove_leftovers(target);
    std::string name = temp_template(target);
    if (!mkdtemp(name.data())) {
        err = "cannot write in " + dir_of(target) + ": " + std::strerror(errno);
        return false;
    }
    fd_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
    path_ = name;
    return true;
}

}  // namespace tbscore
