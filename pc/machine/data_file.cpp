/*
 * Reads a file of known size whole; type and length are checked on the open descriptor before the
 * first byte is read.
 */
#include "pc/machine/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

std::vector<uint8_t> read_data_file(const std::string& path, size_t size) {
    auto fail = [&](const std::string& what) -> BootError { return BootError("data file " + path + " " + what); };
    // O_NONBLOCK makes opening a FIFO that has no writer return at once, so the fstat check below
    // can refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail(errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail("is not a regular file");
    }
    if (st.st_size != off_t(size)) {
        ::close(fd);
        throw fail("is damaged: " + std::to_string(st.st_size) + " bytes, not " + std::to_string(size));
    }
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    // One read may deliver fewer bytes than asked, so each continues at got; end of file or an
    // error leaves got short.
    while (got < size) {
        ssize_t k = ::read(fd, bytes.data() + got, size - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += size_t(k);
    }
    ::close(fd);
    if (got != size) throw fail("cannot be read whole");
    return bytes;
}

}  // namespace pc
