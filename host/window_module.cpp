// open_window for a build with the SDL window: the window's module is loaded
// from beside the executable the first time a window opens, so that runs
// without one never load SDL's libraries.
#include <dlfcn.h>

#include <filesystem>

#include "host/window.h"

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
    auto abi = static_cast<const int*>(dlsym(lib, "tb_window_abi"));
    auto fn = reinterpret_cast<OpenWindowFn>(dlsym(lib, "tb_window_open"));
    if (!abi || !fn || *abi != kWindowModuleAbi) {
        why = "cannot open a window: its module is from another build (rebuild the target tbwindow)";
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
