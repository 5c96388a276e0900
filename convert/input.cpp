#include "convert/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tbscore {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

const char* kind_of(mode_t m) {
    if (S_ISDIR(m)) return "it is a folder";
    if (S_ISFIFO(m)) return "it is a pipe (FIFO), not a file";
    if (S_ISCHR(m) || S_ISBLK(m)) return "it is a device, not a file";
    if (S_ISSOCK(m)) return "it is a socket, not a file";
    return "it is not a regular file";
}

}  // namespace

std::string size_text(size_t b) {
    if (b >= kMiB && b % kMiB == 0) return std::to_string(b / kMiB) + " MiB";
    if (b >= kKiB && b % kKiB == 0) return std::to_string(b / kKiB) + " KiB";
    return std::to_string(b) + " bytes";
}

int open_input(const std::string& path, size_t limit, std::string& err, const std::string& what) {
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // what was opened is then looked at, not what the name pointed to
    // before (a link may be changed in between).
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        err = "cannot read " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "cannot read " + path + ": " + kind_of(st.st_mode);
        return -1;
    }
    if (st.st_size > 0 && uint64_t(st.st_size) > limit) {
        err = "cannot read " + path + ": larger than " + size_text(limit) + ", the most tbconv reads of " + what;
        return -1;
    }
    fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    int fd = f.fd;
    f.fd = -1;
    return fd;
}

bool read_input(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& err,
                const std::string& what) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // what was opened is then looked at, not what the name pointed to
    // before (a link may be changed in between).
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        err = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "cannot read " + path + ": " + kind_of(st.st_mode);
        return false;
    }
    fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    auto too_large = [&] {
        err = "cannot read " + path + ": larger than " + size_text(limit) + ", the most tbconv reads of " + what;
        bytes.clear();
        bytes.shrink_to_fit();
        return false;
    };
    if (st.st_size > 0 && uint64_t(st.st_size) > limit) return too_large();
    // The size is a hint only (a file may grow while it is read, and some
    // files say 0): read until the end or one byte past the limit.
    bytes.reserve(size_t(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = "cannot read " + path + ": " + std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > limit) return too_large();
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return true;
}

}  // namespace tbscore
