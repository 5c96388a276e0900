// The entries of host folders by their DOS names, listed once and kept while
// the folder's times show no change since, instead of listing a folder again
// for every request.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pc {

class FolderIndex {
public:
    struct Listing {
        // DOS name -> the host names seen under it, in byte order.
        std::map<std::string, std::vector<std::string>> by_dos;
        // Host names that have no 8.3 name.
        std::set<std::string> others;
        void add(const std::string& host);
    };

    // A listing is kept only once the folder's last change lies settle_ns
    // back: a change within the granularity of the file system's clock of
    // the one before it could leave the folder's times as they were (FAT
    // keeps two seconds). Until then every request lists the folder afresh.
    static constexpr int64_t kSettledNs = 3'000'000'000;
    // The clock the folder's times are read against: the file system's own
    // (CLOCK_REALTIME, nanoseconds) unless another is given; negative when
    // it cannot be read.
    using Clock = std::function<int64_t()>;
    static int64_t realtime_ns();
    explicit FolderIndex(int64_t settle_ns = kSettledNs, Clock now_ns = realtime_ns)
        : settle_ns_(settle_ns), now_ns_(std::move(now_ns)) {}

    // The folder's entries as they are now (valid until the next call).
    const Listing& listing(const std::string& dir);

private:
    // What tells one state of a folder from another: a folder's modification
    // and change times move whenever an entry is made, removed or renamed.
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        timespec mtime{}, ctime{};
        bool operator==(const Stamp& o) const;
    };
    static bool stamp_of(const std::string& dir, Stamp& s);

    struct Cached {
        Stamp stamp;
        Listing l;
    };
    int64_t settle_ns_;
    Clock now_ns_;
    std::map<std::string, Cached> cache_;
    Listing scratch_;
};

}  // namespace pc
