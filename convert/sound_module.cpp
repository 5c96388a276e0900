// Loads the sound module from beside the executable, once, and checks that
// it was built from this executable's headers.
#include "convert/sound_module.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "convert/sound_abi.h"

namespace tbscore {

namespace {

struct Module {
    HearFn hear = nullptr;
    HearFileFn hear_file = nullptr;
};

// The first call decides for the life of the process: a failure is kept as well, and later calls
// return empty entries with the same message without trying the load again.
Module find_module(std::string& err) {
    static Module fn;
    static std::string why;
    static bool tried = false;
    if (tried) {
        err = why;
        return fn;
    }
    tried = true;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string file = (exe.parent_path() / TB_SOUND_MODULE).string();
    if (ec || !std::filesystem::exists(file, ec)) {
        why = "cannot hear a recording: the module " + file + " is missing (build the target tbsound)";
        err = why;
        return {};
    }
    // RTLD_NOW resolves the functions at once, so a missing library or symbol shows up as an error
    // here and not in the middle of a transcription. The handle is not closed, because the
    // returned entries point into the library.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        why = "cannot hear a recording: " + std::string(e ? e : file);
        err = why;
        return {};
    }
    auto key = static_cast<const char*>(dlsym(lib, "tb_sound_interface"));
    auto entry = reinterpret_cast<HearFn>(dlsym(lib, "tb_sound_hear"));
    auto file_entry = reinterpret_cast<HearFileFn>(dlsym(lib, "tb_sound_hear_file"));
    // Vectors, strings and structs cross into the module by reference, so both sides must agree on
    // their layout. The key is compared before any entry is called.
    if (!key || !entry || !file_entry || std::strcmp(key, TB_SOUND_INTERFACE) != 0) {
        why = "cannot hear a recording: " + std::string(TB_SOUND_MODULE) +
              " was built from other headers than this program (rebuild the target tbsound)";
        err = why;
        return {};
    }
    fn = {entry, file_entry};
    return fn;
}

}  // namespace

bool hear_with_module(const std::vector<uint8_t>& bytes, const TranscribeOptions& o, TranscribeResult& out,
                      std::string& report, std::string& err) {
    // A null entry means that find_module has already put the reason into err.
    HearFn fn = find_module(err).hear;
    if (!fn) return false;
    fn(bytes, o, out, report);
    return true;
}

bool hear_file_with_module(int fd, const TranscribeOptions& o, TranscribeResult& out, std::string& report,
                           std::string& err) {
    HearFileFn fn = find_module(err).hear_file;
    if (!fn) return false;
    fn(fd, o, out, report);
    return true;
}

}  // namespace tbscore
