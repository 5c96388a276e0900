/*
 * Sorts a host folder's entries under their DOS names and reuses the result while the folder's
 * stamp stays the same. listing() takes the stamp first, answers from cache_ on a match, and
 * otherwise reads the folder again through add(). A fresh listing enters cache_ only when the
 * folder had been quiet long enough and kept its stamp throughout; else it lies in scratch_, which
 * the next such listing overwrites.
 */
#include "pc/dos/folder_index.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "pc/dos/dos_names.h"

namespace pc {

void FolderIndex::Listing::add(const std::string& host) {
    if (host == "." || host == "..") return;
    std::string d = dosname::from_host(host);
    if (d.empty()) {
        others.insert(host);
        return;
    }
    auto& v = by_dos[d];
    // The byte order decides which file is meant: the host drive takes the front name when none
    // equals the DOS name exactly.
    auto at = std::lower_bound(v.begin(), v.end(), host);
    if (at == v.end() || *at != host) v.insert(at, host);
}

namespace {

int64_t ns(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

int64_t FolderIndex::realtime_ns() {
    timespec now{};
    return clock_gettime(CLOCK_REALTIME, &now) == 0 ? ns(now) : -1;
}

bool FolderIndex::Stamp::operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && ns(mtime) == ns(o.mtime) && ns(ctime) == ns(o.ctime);
}

bool FolderIndex::stamp_of(const std::string& dir, Stamp& s) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return true;
}

const FolderIndex::Listing& FolderIndex::listing(const std::string& dir) {
    Stamp before;
    bool known = stamp_of(dir, before);
    auto it = cache_.find(dir);
    if (it != cache_.end()) {
        if (known && it->second.stamp == before) return it->second.l;
        cache_.erase(it);
    }
    Listing l;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) l.add(e->d_name);
        closedir(d);
    }
    // Kept when the folder had settled before it was listed and did not
    // change while it was (a later change moves its times on from these).
    bool keep = false;
#ifndef __EMSCRIPTEN__  // the browser's file system: listed afresh each time
    int64_t now = now_ns_();
    Stamp after;
    // With the default three seconds, a folder changed at 10 s and listed at 12 s is not kept, but
    // at 14 s it is. Times ahead of the clock give a negative age and are not kept either.
    keep = known && now >= 0 && now - std::max(ns(before.mtime), ns(before.ctime)) > settle_ns_ &&
           stamp_of(dir, after) && after == before;
#endif
    if (!keep) {
        scratch_ = std::move(l);
        return scratch_;
    }
    auto& c = cache_[dir];
    c = Cached{before, std::move(l)};
    return c.l;
}

}  // namespace pc
