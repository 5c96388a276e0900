// Faults on the machine's drives for tests: drives that are not ready,
// writes that fail or stop short (disk full), and a fault at a chosen
// request. Installed by wrapping every mapped drive; the Dos itself knows
// nothing of it.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos.h"

namespace testpc {

struct Faults {
    enum Kind { NOT_READY, DEVICE_FAULT, DENIED, KILL };  // KILL: the process dies there (SIGKILL)

    std::array<bool, 26> not_ready{};
    int fail_writes = 0;   // the next n writes fail with a write fault
    int short_writes = 0;  // the next n writes store only short_keep bytes
    uint16_t short_keep = 0;
    // The request numbered fail_at (1 = the next one, counting every
    // request of every drive and its files) fails with fail_kind; for
    // NOT_READY its drive stays not ready.
    int fail_at = 0;
    Kind fail_kind = NOT_READY;
    int requests = 0;
    std::vector<std::string> log;      // "C: write" ..., every request
    std::vector<std::string> created;  // the names create_new was asked for

    void set_not_ready(char d, bool v) { not_ready[size_t(std::toupper(d) - 'A')] = v; }
    void at_request(int n, Kind k) {
        fail_at = requests + n;
        fail_kind = k;
    }
    void fail_next_writes(int n) { fail_writes = n; }
    void short_next_writes(int n, uint16_t keep = 0) {
        short_writes = n;
        short_keep = keep;
    }
    void mend() {
        not_ready.fill(false);
        fail_writes = short_writes = fail_at = 0;
    }
};

class FaultDrive : public pc::Drive {
public:
    FaultDrive(char letter, std::unique_ptr<pc::Drive> inner, std::shared_ptr<Faults> f)
        : letter_(letter), inner_(std::move(inner)), f_(std::move(f)) {}
    const std::shared_ptr<Faults>& faults() const { return f_; }

    bool ready() override { return !f_->not_ready[size_t(letter_ - 'A')] && inner_->ready(); }
    pc::DriveStatus open(const pc::DosPath& p, uint8_t mode, std::unique_ptr<pc::DriveFile>& out) override {
        return wrap(request("open"), [&] { return inner_->open(p, mode, out); }, out);
    }
    pc::DriveStatus create(const pc::DosPath& p, std::unique_ptr<pc::DriveFile>& out) override {
        return wrap(request("create"), [&] { return inner_->create(p, out); }, out);
    }
    pc::DriveStatus create_new(const pc::DosPath& p, std::unique_ptr<pc::DriveFile>& out) override {
        f_->created.push_back(p.empty() ? "" : p.back());
        return wrap(request("create_new"), [&] { return inner_->create_new(p, out); }, out);
    }
    pc::DriveStatus create_temporary(const pc::DosPath& p, std::unique_ptr<pc::DriveFile>& out) override {
        f_->created.push_back(p.empty() ? "" : p.back());
        return wrap(request("create_new"), [&] { return inner_->create_temporary(p, out); }, out);
    }
    pc::DriveStatus remove(const pc::DosPath& p) override {
        pc::DriveStatus s = request("remove");
        return s.done() ? inner_->remove(p) : s;
    }
    pc::DriveStatus rename(const pc::DosPath& a, const pc::DosPath& b) override {
        pc::DriveStatus s = request("rename");
        return s.done() ? inner_->rename(a, b) : s;
    }
    pc::DriveStatus attributes(const pc::DosPath& p, uint16_t& attr) override {
        pc::DriveStatus s = request("attributes");
        return s.done() ? inner_->attributes(p, attr) : s;
    }
    pc::DriveStatus search(const pc::DosPath& folder, const std::string& pat, uint16_t attr,
                           std::vector<pc::DirEntry>& out) override {
        pc::DriveStatus s = request("search");
        return s.done() ? inner_->search(folder, pat, attr, out) : s;
    }

    // Counts a request and answers with its fault, if it has one.
    pc::DriveStatus request(const char* what) {
        f_->log.push_back(std::string(1, letter_) + ": " + what);
        if (++f_->requests != f_->fail_at) return {};
        switch (f_->fail_kind) {
        case Faults::NOT_READY: f_->set_not_ready(letter_, true); return pc::DriveStatus::device(pc::DEV_NOT_READY);
        case Faults::DEVICE_FAULT: return pc::DriveStatus::device(pc::DEV_WRITE_FAULT);
        case Faults::DENIED: break;
        case Faults::KILL: raise(SIGKILL); break;
        }
        return pc::DriveStatus::fail(pc::E_ACCESS_DENIED);
    }

private:
    class File : public pc::DriveFile {
    public:
        File(FaultDrive& d, std::unique_ptr<pc::DriveFile> inner) : d_(d), inner_(std::move(inner)) {}
        bool writable() const override { return inner_->writable(); }
        pc::DriveStatus read(uint8_t* buf, uint16_t n, uint16_t& got) override {
            pc::DriveStatus s = d_.request("read");
            return s.done() ? inner_->read(buf, n, got) : s;
        }
        pc::DriveStatus write(const uint8_t* buf, uint16_t n, uint16_t& put) override {
            pc::DriveStatus s = d_.request("write");
            if (!s.done()) return s;
            Faults& f = *d_.f_;
            if (f.fail_writes > 0) {
                f.fail_writes--;
                return pc::DriveStatus::device(pc::DEV_WRITE_FAULT);
            }
            if (n > 0 && f.short_writes > 0) {  // disk full: a short count, no error
                f.short_writes--;
                n = std::min(n, f.short_keep);
                if (n == 0) {
                    put = 0;
                    return {};
                }
            }
            return inner_->write(buf, n, put);
        }
        pc::DriveStatus seek(int32_t off, int whence, uint32_t& pos) override { return inner_->seek(off, whence, pos); }
        pc::DriveStatus commit() override {
            pc::DriveStatus s = d_.request("commit");
            return s.done() ? inner_->commit() : s;
        }
        pc::DriveStatus close() override {
            pc::DriveStatus s = d_.request("close");
            pc::DriveStatus c = inner_->close();  // the handle goes in any case
            return s.done() ? c : s;
        }

    private:
        FaultDrive& d_;
        std::unique_ptr<pc::DriveFile> inner_;
    };

    template <class F>
    pc::DriveStatus wrap(pc::DriveStatus s, F&& call, std::unique_ptr<pc::DriveFile>& out) {
        if (!s.done()) return s;
        s = call();
        if (s.done() && out) out = std::make_unique<File>(*this, std::move(out));
        return s;
    }

    char letter_;
    std::unique_ptr<pc::Drive> inner_;
    std::shared_ptr<Faults> f_;
};

// The faults of a machine's drives, installed over every mapped drive at
// the first call (drive C: is always mapped).
inline Faults& faults(pc::Dos& dos) {
    if (auto* fd = dynamic_cast<FaultDrive*>(dos.mapped_drive('C'))) return *fd->faults();
    auto f = std::make_shared<Faults>();
    for (char d = 'A'; d <= 'Z'; d++)
        if (dos.mapped_drive(d)) {
            auto inner = dos.replace_drive(d, nullptr);
            dos.replace_drive(d, std::make_unique<FaultDrive>(d, std::move(inner), f));
        }
    return *f;
}

}  // namespace testpc
