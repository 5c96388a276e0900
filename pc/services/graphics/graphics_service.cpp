#include "pc/services/graphics/graphics_service.h"

namespace pc::services {

void install_graphics(Machine&, const std::string&) {}

}  // namespace pc::services
