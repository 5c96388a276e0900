// A drive of our DOS: what INT 21h asks of the storage behind a drive letter.
// DOS itself deals in handles, registers and critical errors; a drive deals
// in DOS paths (8.3 components, upper case, checked by dos_names) and answers
// each request with a status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// DOS error codes returned in AX with carry set.
enum DosError : uint16_t {
    E_BAD_FUNCTION = 1,
    E_FILE_NOT_FOUND = 2,
    E_PATH_NOT_FOUND = 3,
    E_TOO_MANY_FILES = 4,
    E_ACCESS_DENIED = 5,
    E_BAD_HANDLE = 6,
    E_MCB_DESTROYED = 7,
    E_NO_MEMORY = 8,
    E_BAD_BLOCK = 9,
    E_BAD_ACCESS_CODE = 12,
    E_BAD_DRIVE = 15,
    E_NOT_SAME_DEVICE = 17,
    E_NO_MORE_FILES = 18,
    E_FILE_EXISTS = 80,
    E_FAIL_CRITICAL = 0xFFFF,  // what a failed critical error reports to its caller
};

// Device error codes a drive reports for INT 24h (the low byte of DI).
enum DeviceError : int16_t {
    DEV_WRITE_PROTECTED = 0x00,
    DEV_NOT_READY = 0x02,
    DEV_WRITE_FAULT = 0x0A,
    DEV_READ_FAULT = 0x0B,
};

// The answer to one request: done, a DOS error, or a critical error.
struct DriveStatus {
    uint16_t error = 0;     // a DosError, 0 when done
    int16_t critical = -1;  // a DeviceError to raise INT 24h with, -1 none

    bool done() const { return error == 0 && critical < 0; }
    static DriveStatus ok() { return {}; }
    static DriveStatus fail(uint16_t e) { return {e, -1}; }
    static DriveStatus device(int16_t code) { return {0, code}; }
};

// A DOS path on a drive: its components in 8.3 form, upper case.
using DosPath = std::vector<std::string>;

// Directory attributes DOS reports.
enum Attribute : uint16_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

struct DirEntry {
    std::string name;  // 8.3, upper case
    uint16_t attr = 0;
    uint32_t size = 0;
};

// An open file of a drive.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    virtual bool writable() const = 0;
    // Reads up to n bytes into buf; got is what was read.
    virtual DriveStatus read(uint8_t* buf, uint16_t n, uint16_t& got) = 0;
    // Writes n bytes; put is what was written. n = 0 truncates at the position.
    virtual DriveStatus write(const uint8_t* buf, uint16_t n, uint16_t& put) = 0;
    // whence 0 start, 1 current, 2 end; pos is the new position.
    virtual DriveStatus seek(int32_t off, int whence, uint32_t& pos) = 0;
    // Brings what was written to the disk itself.
    virtual DriveStatus commit() = 0;
    virtual DriveStatus close() = 0;
};

class Drive {
public:
    virtual ~Drive() = default;
    // A drive that is not ready fails every request with a critical error.
    virtual bool ready() = 0;
    // mode: 0 read, 1 write, 2 read and write.
    virtual DriveStatus open(const DosPath& p, uint8_t mode, std::unique_ptr<DriveFile>& out) = 0;
    // Creates a file or truncates the one there.
    virtual DriveStatus create(const DosPath& p, std::unique_ptr<DriveFile>& out) = 0;
    // Creates a file that must not exist yet (E_FILE_EXISTS when any entry has the name).
    virtual DriveStatus create_new(const DosPath& p, std::unique_ptr<DriveFile>& out) = 0;
    // The same for a file of a new unique name (INT 21h 5Ah), which a program
    // writes and then renames onto the name it means: a drive that keeps
    // account of these removes the ones a killed run left behind.
    virtual DriveStatus create_temporary(const DosPath& p, std::unique_ptr<DriveFile>& out) { return create_new(p, out); }
    virtual DriveStatus remove(const DosPath& p) = 0;
    virtual DriveStatus rename(const DosPath& from, const DosPath& to) = 0;
    virtual DriveStatus attributes(const DosPath& p, uint16_t& attr) = 0;
    // The entries of folder whose names match the 8.3 pattern; folders
    // only when attr asks for them.
    virtual DriveStatus search(const DosPath& folder, const std::string& pattern, uint16_t attr,
                               std::vector<DirEntry>& out) = 0;
};

// A letter with nothing behind it answers as a drive that is not ready.
class NotReadyDrive : public Drive {
public:
    bool ready() override { return false; }
    DriveStatus open(const DosPath&, uint8_t, std::unique_ptr<DriveFile>&) override { return nr(); }
    DriveStatus create(const DosPath&, std::unique_ptr<DriveFile>&) override { return nr(); }
    DriveStatus create_new(const DosPath&, std::unique_ptr<DriveFile>&) override { return nr(); }
    DriveStatus remove(const DosPath&) override { return nr(); }
    DriveStatus rename(const DosPath&, const DosPath&) override { return nr(); }
    DriveStatus attributes(const DosPath&, uint16_t&) override { return nr(); }
    DriveStatus search(const DosPath&, const std::string&, uint16_t, std::vector<DirEntry>&) override { return nr(); }

private:
    static DriveStatus nr() { return DriveStatus::device(DEV_NOT_READY); }
};

// A host folder as a drive. With an overlay folder (drive C:) the folder is
// laid over that read-only folder: a name not found in the folder is read
// from the overlay, and everything written goes to the folder.
// Replacing a file is safe against a kill at any moment: the delete of a
// file while a temporary file of this drive lies in its folder waits for
// the next request, and when that is the rename of a file onto the deleted
// name, the rename replaces it in one step (the folder is then synced).
// Temporary files are written down in a journal beside them (a hidden
// ".dostemp-*" file of the folder, locked while its drive lives), so the
// first request to a drive over the folder removes those of a killed run.
// notice(key, text) tells what a directory search left out and why, and
// what the drive removed (key: the host path, so that it can be said once).
using DriveNotice = std::function<void(const std::string& key, const std::string& text)>;
std::unique_ptr<Drive> make_host_drive(const std::string& dir, const std::string& overlay = {},
                                       DriveNotice notice = {});

}  // namespace pc
