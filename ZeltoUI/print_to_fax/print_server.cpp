#include "ZeltoUI/print_to_fax/print_server.h"

// Only this file sees the address, so changing it rebuilds one file.
namespace zelto::ui {

std::string BuiltInPrintServer() { return ZELTO_PRINT_SERVER; }

}  // namespace zelto::ui
