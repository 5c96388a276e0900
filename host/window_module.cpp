// open_window for a build with the SDL window: the window's module is loaded
// from beside the executable the first time a window opens, so that runs
// without one never load SDL's libraries.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "host/window.h"
#include "host/window_abi.h"

namespace host {

namespace {

// The module's entry, or null with err set. A process that links the module
// itself (the window's tests) finds it already there.
OpenWindowFn find_module(std::string& err) {
    static OpenWindowFn open_fn = nullptr;
    static std::string why;
    static bool tried = false;
    if (tried) {
        err = why;
        return open_fn;
    }
    tried = true;
    void* lib = RTLD_DEFAULT;
    if (!dlsym(lib, "tb_window_open")) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::string file = (exe.parent_path() / TB_WINDOW_MODULE).string();
        if (ec || !std::filesystem::exists(file, ec)) {
            why = "cannot open a window: its module " + file + " is missing (build the target tbwindow)";
            err = why;
            return nullptr;
        }
        lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            why = "cannot open a window: " + std::string(e ? e : file);
            err = why;
            return nullptr;
        }
    }
    // The key the build made from the interface's headers, the module's own
    // against this executable's.
    auto key = static_cast<const char*>(dlsym(lib, "tb_window_interface"));
    auto fn = reinterpret_cast<OpenWindowFn>(dlsym(lib, "tb_window_open"));
    if (!key || !fn || std::strcmp(key, TB_WINDOW_INTERFACE) != 0) {
        why = "cannot open a window: " + std::string(TB_WINDOW_MODULE) +
              " was built from other headers than this program (rebuild the target tbwindow)";
        err = why;
        return nullptr;
    }
    open_fn = fn;
    return open_fn;
}

}  // namespace

std::unique_ptr<Window> open_window(pc::Machine& m, const WindowOptions& o, std::string& err) {
    OpenWindowFn fn = find_module(err);
    if (!fn) return nullptr;
    return std::unique_ptr<Window>(fn(m, o, err));
}

}  // namespace host
