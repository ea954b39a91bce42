#include "common/fax_api/unretrieved_faxes.h"

#include <algorithm>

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

constexpr std::string_view kJsonSpace = " \t\r\n";

// The value after the first `marker` at or after a position that only grows from call
// to call. The marker's place and its value are remembered, so an answer in which
// most faxes lack the key is still read in one pass.
class ForwardValue {
public:
    ForwardValue(std::string_view text, std::string_view marker) : m_text(text), m_marker(marker) {}

    const std::string& At(size_t from) {
        if (m_searched && (m_at == std::string_view::npos || m_at >= from)) return m_value;
        m_searched = true;
        m_at = m_text.find(m_marker, from);
        m_value.clear();
        if (m_at == std::string_view::npos) return m_value;
        size_t start = m_at + m_marker.size();
        size_t comma = m_text.find(',', start);
        if (comma != std::string_view::npos) m_value = std::string(m_text.substr(start, comma - start));
        return m_value;
    }

private:
    std::string_view m_text;
    std::string_view m_marker;
    bool m_searched = false;
    size_t m_at = 0;
    std::string m_value;
};

bool IsZeroPageValue(std::string_view value) {
    value = value.substr(std::min(value.size(), value.find_first_not_of(kJsonSpace)));
    return !value.empty() && value.front() == '0';
}

}  // namespace

std::string UnretrievedFaxesAddress(std::string_view apiBase) {
    return std::string(apiBase) + "ReceiveFaxes/UnretrievedFaxes?token=";
}

std::string UnretrievedFaxesUrl(std::string_view queryAddress, std::string_view token, std::string_view dateFrom,
                                std::string_view dateTo) {
    std::string url(queryAddress);
    url.append(UrlSafe(token, UrlPart::QueryValue))
        .append("&dateFrom=")
        .append(dateFrom)
        .append("&dateTo=")
        .append(dateTo);
    return url;
}

bool IsZeroPageFax(std::string_view text, size_t idPos) { return IsZeroPageValue(ValueAfter(text, kPages, idPos)); }

std::vector<PendingFax> ScanPendingAnswer(std::string_view text) {
    std::vector<PendingFax> faxes;
    ForwardValue pages(text, kPages), number(text, kNumber);
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(kId, pos);
        if (at == std::string_view::npos) break;
        size_t start = at + kId.size();
        size_t comma = text.find(',', start);
        PendingFax fax;
        // The blanks JSON allows around a value are not part of it.
        if (comma != std::string_view::npos) fax.id = Trim(text.substr(start, comma - start), kJsonSpace);
        fax.zeroPage = IsZeroPageValue(pages.At(at));
        if (!fax.zeroPage) fax.number = ReplaceAll(Trim(number.At(at), kJsonSpace), "\"", "");
        faxes.push_back(std::move(fax));
        if (comma == std::string_view::npos) break;
        pos = comma;
    }
    return faxes;
}

}  // namespace zelto
