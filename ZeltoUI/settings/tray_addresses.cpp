/*
 * Returns the two addresses compiled in as macros; a build that lacks either stops with an error.
 */
#include "ZeltoUI/settings/tray_addresses.h"

#ifndef ZELTO_HELP_URL
#error "ZELTO_HELP_URL must be defined by the build"
#endif
#ifndef ZELTO_PORTAL_URL
#error "ZELTO_PORTAL_URL must be defined by the build"
#endif

namespace zelto::ui {

std::string BuiltInPortalUrl() { return ZELTO_PORTAL_URL; }
std::string BuiltInHelpUrl() { return ZELTO_HELP_URL; }

}  // namespace zelto::ui
