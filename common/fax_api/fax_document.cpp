#include "common/fax_api/fax_document.h"

#include <algorithm>
#include <array>
#include <cstring>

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

namespace {

constexpr std::string_view kResponseKey = "\"Response\":";

// Where a partial match of the key goes on after a mismatch (the key's failure
// function), so that the key is found across pieces without keeping any of them.
struct KeyFallback {
    std::array<size_t, kResponseKey.size()> next{};
    constexpr KeyFallback() {
        size_t k = 0;
        for (size_t i = 1; i < kResponseKey.size(); ++i) {
            while (k > 0 && kResponseKey[i] != kResponseKey[k]) k = next[k - 1];
            if (kResponseKey[i] == kResponseKey[k]) ++k;
            next[i] = k;
        }
    }
};
constexpr KeyFallback kFallback;

}  // namespace

DocumentAnswerReader::DocumentAnswerReader(ByteSink sink, size_t bufferBytes)
    : m_sink(std::move(sink)), m_bufferBytes(std::max<size_t>(bufferBytes, 4)) {}

bool DocumentAnswerReader::Flush() {
    if (m_bytes.empty() || m_sinkFailed) return !m_sinkFailed;
    if (!m_sink(m_bytes)) {
        m_sinkFailed = true;
        return false;
    }
    m_bytesOut += m_bytes.size();
    m_bytes.clear();
    return true;
}

void DocumentAnswerReader::FeedDocument(std::string_view text) {
    size_t head = static_cast<size_t>(std::min<uint64_t>(m_documentChars, 4));
    std::memcpy(m_head + head, text.data(), std::min(text.size(), 4 - head));
    m_documentChars += text.size();
    // Once the text cannot be Base64 the outcome is known, unless the "}" never comes.
    if (!m_decoder.Invalid()) m_decoder.Feed(text, m_bytes);
}

bool DocumentAnswerReader::Feed(std::string_view piece) {
    if (m_sinkFailed) return false;
    const char* const data = piece.data();
    const size_t n = piece.size();
    size_t i = 0;
    while (!m_inDocument && i < n) {
        // With nothing matched only the key's opening quote can start a match.
        if (m_keyMatched == 0) {
            const void* quote = std::memchr(data + i, '"', n - i);
            if (!quote) break;
            i = static_cast<size_t>(static_cast<const char*>(quote) - data);
        }
        char c = data[i++];
        while (m_keyMatched > 0 && c != kResponseKey[m_keyMatched]) m_keyMatched = kFallback.next[m_keyMatched - 1];
        if (c == kResponseKey[m_keyMatched]) ++m_keyMatched;
        if (m_keyMatched == kResponseKey.size()) m_inDocument = true;
    }
    if (m_inDocument && !m_closed && i < n) {
        // The document ends at the first "}"; up to there every quote is dropped. Two
        // plain scans: find_first_of over a set searches the set once per character.
        const void* brace = std::memchr(data + i, '}', n - i);
        const size_t end = brace ? static_cast<size_t>(static_cast<const char*>(brace) - data) : n;
        while (i < end) {
            const void* quote = std::memchr(data + i, '"', end - i);
            const size_t stop = quote ? static_cast<size_t>(static_cast<const char*>(quote) - data) : end;
            if (stop > i) FeedDocument(piece.substr(i, stop - i));
            i = quote ? stop + 1 : end;
        }
        if (brace) m_closed = true;
    }
    // A null document decodes to three bytes: they are held until Finish knows.
    if (m_bytes.size() >= m_bufferBytes && m_documentChars > 4) return Flush();
    return true;
}

DocumentAnswer DocumentAnswerReader::Finish() {
    if (m_sinkFailed) return DocumentAnswer::SinkFailed;
    if (!m_inDocument) return DocumentAnswer::NoDocumentField;
    if (!m_closed) return DocumentAnswer::Empty;
    if (m_documentChars == 4 && std::string_view(m_head, 4) == "null") return DocumentAnswer::Null;
    if (!m_decoder.Finish(m_bytes)) return DocumentAnswer::NotBase64;
    if (m_bytesOut == 0 && m_bytes.empty()) return DocumentAnswer::Empty;
    return Flush() ? DocumentAnswer::Document : DocumentAnswer::SinkFailed;
}

}  // namespace zelto
