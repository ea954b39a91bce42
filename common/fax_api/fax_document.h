#pragma once

#include <string>
#include <string_view>

namespace zelto {

// Base of the per-fax addresses: `apiBase` (ending in "v1/") + "ReceiveFax/".
std::string ReceiveFaxBase(std::string_view apiBase);

// One fax's address, `receiveBase` + the fax id.
std::string FaxAddress(std::string_view receiveBase, std::string_view fileId);

// The GET of a fax's document as PDF, from the fax's address.
std::string FaxDocumentUrl(std::string_view faxAddress, std::string_view token);

// The "Response": document of a fax document answer: the text up to the first "}"
// with double quotes removed. False when the answer has no "Response": at all.
bool ExtractDocument(std::string_view answer, std::string& document);

}  // namespace zelto
