// The toolchain's C library declares fallocate but has none: the page's
// file system has no blocks to reserve ahead of the writes. It answers as
// a file system that cannot reserve them, and the writers go on without.
#include <cerrno>
#include <fcntl.h>

extern "C" int fallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}
