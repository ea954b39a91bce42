#include "common/fax_api/unretrieved_faxes.h"

#include "common/text.h"

namespace zelto {

namespace {

constexpr std::string_view kId = "\"ID\":";
constexpr std::string_view kNumber = "\"Number\":";
constexpr std::string_view kPages = "\"NumberOfPages\":";

// Text between `marker` (found at or after `from`) and the first comma after it;
// empty when either is missing.
std::string ValueAfter(std::string_view text, std::string_view marker, size_t from) {
    size_t at = text.find(marker, from);
    if (at == std::string_view::npos) return {};
    size_t start = at + marker.size();
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) return {};
    return std::string(text.substr(start, comma - start));
}

}  // namespace

std::string UnretrievedFaxesAddress(std::string_view apiBase) {
    return std::string(apiBase) + "ReceiveFaxes/UnretrievedFaxes?token=";
}

std::string UnretrievedFaxesUrl(std::string_view queryAddress, std::string_view token, std::string_view dateFrom,
                                std::string_view dateTo) {
    std::string url(queryAddress);
    url.append(token).append("&dateFrom=").append(dateFrom).append("&dateTo=").append(dateTo);
    return url;
}

bool IsZeroPageFax(std::string_view text, size_t idPos) {
    std::string value = ValueAfter(text, kPages, idPos);
    return !value.empty() && value.front() == '0';
}

std::vector<PendingFax> ScanPendingAnswer(std::string_view text) {
    std::vector<PendingFax> faxes;
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(kId, pos);
        if (at == std::string_view::npos) break;
        size_t start = at + kId.size();
        size_t comma = text.find(',', start);
        PendingFax fax;
        if (comma != std::string_view::npos) fax.id = std::string(text.substr(start, comma - start));
        fax.zeroPage = IsZeroPageFax(text, at);
        if (!fax.zeroPage) fax.number = ReplaceAll(ValueAfter(text, kNumber, at), "\"", "");
        faxes.push_back(std::move(fax));
        if (comma == std::string_view::npos) break;
        pos = comma;
    }
    return faxes;
}

}  // namespace zelto
