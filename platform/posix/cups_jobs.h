#pragma once

#include <cups/ipp.h>

#include "platform/print_queue.h"

namespace platform {

// The job records of a Get-Jobs answer, in the order the server sent them.
std::vector<PrintJob> JobsFromIppResponse(ipp_t* response);

}  // namespace platform
