#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The query address of the waiting faxes, up to the token:
// `apiBase` (ending in "v1/") + "ReceiveFaxes/UnretrievedFaxes?token=".
std::string UnretrievedFaxesAddress(std::string_view apiBase);

// The full query: the address, the token and the window's two times as QueryTime
// writes them.
std::string UnretrievedFaxesUrl(std::string_view queryAddress, std::string_view token, std::string_view dateFrom,
                                std::string_view dateTo);

// One waiting fax as the UnretrievedFaxes answer lists it.
struct PendingFax {
    std::string id;      // text between "ID": and the next comma, unchanged
    std::string number;  // text between "Number": and the next comma, quotes removed
    bool zeroPage = false;
};

// Walks every "ID": of the answer in order.
std::vector<PendingFax> ScanPendingAnswer(std::string_view text);

// True when the first "NumberOfPages": at or after `idPos` has a value starting with "0".
bool IsZeroPageFax(std::string_view text, size_t idPos);

}  // namespace zelto
