#include "pc/dos/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "pc/dos/dos_names.h"

namespace pc {

namespace {
constexpr uint32_t WATCH = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR;
}

void FolderIndex::Listing::add(const std::string& host) {
    if (host == "." || host == "..") return;
    std::string d = dosname::from_host(host);
    if (d.empty()) {
        others.insert(host);
        return;
    }
    auto& v = by_dos[d];
    auto at = std::lower_bound(v.begin(), v.end(), host);
    if (at == v.end() || *at != host) v.insert(at, host);
}

void FolderIndex::Listing::erase(const std::string& host) {
    std::string d = dosname::from_host(host);
    if (d.empty()) {
        others.erase(host);
        return;
    }
    auto it = by_dos.find(d);
    if (it == by_dos.end()) return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), host), v.end());
    if (v.empty()) by_dos.erase(it);
}

FolderIndex::FolderIndex() { start(); }

void FolderIndex::start() {
    if (fd_ >= 0) close(fd_);
    dirs_of_wd_.clear();
    cache_.clear();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    pid_ = getpid();
}

FolderIndex::~FolderIndex() {
    if (fd_ >= 0) close(fd_);
}

void FolderIndex::forget(int wd) {
    auto it = dirs_of_wd_.find(wd);
    if (it == dirs_of_wd_.end()) return;
    for (auto& d : it->second) cache_.erase(d);
    dirs_of_wd_.erase(it);
}

// Applies every notice queued so far. The kernel queues a notice before the
// call that changed the folder returns, so afterwards the listings are those
// of the folders now.
void FolderIndex::drain() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                // Notices were lost: start again from nothing.
                for (auto& [wd, dirs] : dirs_of_wd_) inotify_rm_watch(fd_, wd);
                dirs_of_wd_.clear();
                cache_.clear();
                continue;
            }
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                forget(e->wd);
                continue;
            }
            auto it = dirs_of_wd_.find(e->wd);
            if (it == dirs_of_wd_.end() || !e->len) continue;
            std::string name(e->name);
            for (auto& d : it->second) {
                auto c = cache_.find(d);
                if (c == cache_.end()) continue;
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) c->second.l.add(name);
                if (e->mask & (IN_DELETE | IN_MOVED_FROM)) c->second.l.erase(name);
            }
        }
    }
}

const FolderIndex::Listing& FolderIndex::listing(const std::string& dir) {
    // A forked process shares the parent's queue of notices: it would take
    // notices the parent needs, and miss those the parent took.
    if (pid_ != getpid()) start();
    drain();
    auto it = cache_.find(dir);
    if (it != cache_.end()) return it->second.l;
    // The watch comes before the listing, so that no change falls between.
    int wd = fd_ >= 0 ? inotify_add_watch(fd_, dir.c_str(), WATCH) : -1;
    Listing l;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) l.add(e->d_name);
        closedir(d);
    }
    if (wd < 0) {
        scratch_ = std::move(l);
        return scratch_;
    }
    // Changes made while the folder was listed: each name ends as its last
    // notice leaves it, and a notice that the listing already shows changes nothing.
    dirs_of_wd_[wd].insert(dir);
    cache_[dir] = Cached{wd, std::move(l)};
    drain();
    auto c = cache_.find(dir);
    if (c != cache_.end()) return c->second.l;
    scratch_ = {};  // the folder went away meanwhile
    return scratch_;
}

}  // namespace pc
