#pragma once

#include <string>

namespace zelto::ui {

// Addresses the tray menu opens, fixed when the program is built.
std::string BuiltInPortalUrl();  // "Zelto Website"
std::string BuiltInHelpUrl();    // "&Help"

}  // namespace zelto::ui
