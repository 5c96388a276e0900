// The browser's file system sends no change notices: the toolchain's C
// library declares inotify but has none, so the web build refuses it as a
// kernel without it would (ENOSYS), and DOS lists a folder afresh each time.
#include <errno.h>
#include <sys/inotify.h>

extern "C" {

int inotify_init1(int) {
    errno = ENOSYS;
    return -1;
}

int inotify_add_watch(int, const char*, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int inotify_rm_watch(int, int) {
    errno = ENOSYS;
    return -1;
}

}  // extern "C"
