#pragma once

#include <string>

namespace zelto::ui {

// Default of HTTP_PRINT_SERVER, fixed when the program is built; ends in "/".
std::string BuiltInPrintServer();

}  // namespace zelto::ui
