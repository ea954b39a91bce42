#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Header lines of a SendFaxes PUT. `faxes` is the destination text as typed, already
// on one line.
std::vector<std::string> SendFaxesHeaders(std::string_view faxes);

// Header lines of the Retrieved acknowledgement PUT (empty body).
std::vector<std::string> RetrievedHeaders();

// The Fax-to-Print GETs (UnretrievedFaxes and the fax document): the user agent and
// the headers ZeltoSRV's client holds, then one line sent last with each of them.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};
inline constexpr std::string_view kReceiveUserAgent = "My User Agent v1.0";
inline constexpr HeaderField kReceiveHeaders[] = {
    {"Vantu-Magic", "My Magic Header"},
    {"User-Magic", "User's Magic Header"},
};
// Always from the service, never a stored copy.
inline constexpr std::string_view kReceiveNoCacheLine = "Cache-Control: no-cache";

}  // namespace zelto
