#pragma once

#include <string>
#include <vector>

namespace platform {

// Names of the print queues the user can print to: the local ones first, then the
// remote ones, each group in the order the print system reports it. Empty when the
// print system cannot be reached.
std::vector<std::string> ListPrinters();

}  // namespace platform
