#include "pc/services/hanzi/hanzi_service.h"

namespace pc::services {

void install_hanzi(Machine&, const std::string&) {}

}  // namespace pc::services
