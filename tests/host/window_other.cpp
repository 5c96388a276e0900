// A window module built from other headers than the executables': its
// interface key is not theirs, so they must refuse it without calling in.
#include <string>

namespace pc {
class Machine;
}
namespace host {
struct WindowOptions;
class Window;
}  // namespace host

extern "C" {
extern const char tb_window_interface[] = "other headers";
host::Window* tb_window_open(pc::Machine&, const host::WindowOptions&, std::string& err) {
    err = "the module of other headers was called";
    return nullptr;
}
}
