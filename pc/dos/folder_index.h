// The entries of host folders by their DOS names, kept current by the
// kernel's change notices (inotify) instead of listing a folder again for
// every request; without notices each request lists the folder afresh.
#pragma once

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
        void erase(const std::string& host);
    };

    FolderIndex();
    ~FolderIndex();
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    // The folder's entries as they are now (valid until the next call).
    const Listing& listing(const std::string& dir);

private:
    void drain();
    void forget(int wd);

    void start();

    int fd_ = -1;
    int pid_ = 0;  // a forked copy starts its own notices
    std::map<int, std::set<std::string>> dirs_of_wd_;
    struct Cached {
        int wd;
        Listing l;
    };
    std::map<std::string, Cached> cache_;
    Listing scratch_;
};

}  // namespace pc
