#pragma once

#include <functional>
#include <string>

namespace zelto::ui {

// Asked while a lookup runs; true ends the transfer at once (the lookup then gives
// the empty text). Called on the lookup's thread.
using LookupStopped = std::function<bool()>;

// GET of baseUrl + ActiveFaxNumbersPath(token) over the shared transport.
// Blocking; safe to call from a worker thread. Empty text on any failure, a non-200
// status or a stop.
std::string LookupActiveFaxNumbers(const std::string& baseUrl, const std::string& token,
                                   const LookupStopped& stopped = {});

}  // namespace zelto::ui
