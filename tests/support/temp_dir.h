// A folder of the test's own, made fresh under $TMPDIR (else /tmp) with a
// unique name and removed with everything in it when the test is done; and
// the place for files a test keeps for a person to look at.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testpc {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "tbtest") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
        path_ = tmpl;
    }
    // Read-only files and folders a test planted do not stop the clean-up.
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(path_, ec))
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

#ifdef TB_BUILD_DIR
// Where a test writes a picture or a file for a person to look at after the
// run: the build's test-output/ folder (with the slash), so that parallel
// builds do not write over each other's.
inline std::string kept_dir() {
    std::string dir = TB_BUILD_DIR "/test-output/";
    std::filesystem::create_directories(dir);
    return dir;
}
#endif

}  // namespace testpc
