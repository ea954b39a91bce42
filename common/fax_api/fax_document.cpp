#include "common/fax_api/fax_document.h"

#include "common/text.h"

namespace zelto {

std::string ReceiveFaxBase(std::string_view apiBase) { return std::string(apiBase) + "ReceiveFax/"; }

std::string FaxAddress(std::string_view receiveBase, std::string_view fileId) {
    return std::string(receiveBase) + UrlSafe(fileId, UrlPart::PathSegment);
}

std::string FaxDocumentUrl(std::string_view faxAddress, std::string_view token) {
    std::string url(faxAddress);
    url.append("/Document?token=").append(UrlSafe(token, UrlPart::QueryValue)).append("&outputType=pdf");
    return url;
}

bool ExtractDocument(std::string_view answer, std::string& document) {
    constexpr std::string_view kResponse = "\"Response\":";
    size_t at = answer.find(kResponse);
    if (at == std::string_view::npos) return false;
    size_t start = at + kResponse.size();
    size_t brace = answer.find('}', start);
    document = brace == std::string_view::npos ? std::string()
                                               : ReplaceAll(std::string(answer.substr(start, brace - start)), "\"", "");
    return true;
}

}  // namespace zelto
