/*
 * Opening a window always fails here: the caller gets null and the reason in err.
 */
#include "host/window.h"

namespace host {

std::unique_ptr<Window> open_window(pc::Machine&, const WindowOptions&, std::string& err) {
    err = "this build has no window support";
    return nullptr;
}

}  // namespace host
