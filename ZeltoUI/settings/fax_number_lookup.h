#pragma once

#include <string>

namespace zelto::ui {

// GET of baseUrl + ActiveFaxNumbersPath(token) over the shared transport.
// Blocking; safe to call from a worker thread. Empty text on any failure or non-200 status.
std::string LookupActiveFaxNumbers(const std::string& baseUrl, const std::string& token);

}  // namespace zelto::ui
