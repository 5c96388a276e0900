// Every file and folder the converter writes goes out through here: made
// beside its target under a name that says whose it is
// (.NAME.tbconv-PID-XXXXXX), locked while its writer lives, and renamed over
// the target only when whole. A killed run leaves nothing but such a file
// (or folder) beside its target, which the next run over the same target
// removes: one whose writer is gone (no process of its id, and its lock
// free), never one another run is still writing. A run ended by a signal
// it can catch (Ctrl-C, SIGTERM, SIGHUP) removes its temporary files
// itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tbscore {

// What a path names, links followed: to tell an output that is the input.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};
FileId file_id(const std::string& path);

// A file written beside its target and then put in its place.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an uncommitted file is removed

    // Looks at the target first: an existing one must be a regular file
    // with a write permission, and not the file `input` names (when given);
    // a link is followed, so the file it points to is the one replaced.
    // Then removes the leftovers of dead runs over the same target and
    // makes the temporary file. False with err set (a line for the user).
    bool open(const std::string& target, std::string& err, const FileId* input = nullptr);
    // The temporary file, for writers that write a file by its name.
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }
    bool write(const void* data, size_t n, std::string& err);
    // Flushes the file, gives it the replaced file's mode (and owner where
    // this process may), renames it over the target and syncs the folder.
    bool commit(std::string& err);

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool have_old_ = false;
    mode_t old_mode_ = 0;
    uid_t old_uid_ = 0;
    gid_t old_gid_ = 0;
    int slot_ = -1;  // in the list of files a caught signal removes
};

// A folder made beside target as OutputFile makes a file (same naming, same
// lock, the same clean-up of dead runs' leftovers); removed with everything
// in it unless released.
class OutputDir {
public:
    OutputDir() = default;
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    ~OutputDir();
    bool open(const std::string& target, std::string& err);
    const std::string& path() const { return path_; }
    // The folder is no longer this object's to remove (it has been renamed
    // into place); the lock stays until the object goes.
    void release() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

// Removes what dead runs left beside target (files or folders named
// .NAME.tbconv-PID-...); returns how many.
int remove_leftovers(const std::string& target);

// The folder a path is in ("." for a bare name) and its last part.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

}  // namespace tbscore
