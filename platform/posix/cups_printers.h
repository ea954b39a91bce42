#pragma once

#include <cups/ipp.h>

#include <string>
#include <vector>

namespace platform {

// The queue names of a CUPS-Get-Printers answer: local queues first, then remote
// ones, each group in answer order.
std::vector<std::string> PrinterNamesFromIppResponse(ipp_t* response);

}  // namespace platform
