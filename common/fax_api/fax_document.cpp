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
    size_t i = 0;
    while (!m_inDocument && i < piece.size()) {
        char c = piece[i++];
        while (m_keyMatched > 0 && c != kResponseKey[m_keyMatched]) m_keyMatched = kFallback.next[m_keyMatched - 1];
        if (c == kResponseKey[m_keyMatched]) ++m_keyMatched;
        if (m_keyMatched == kResponseKey.size()) m_inDocument = true;
    }
    while (!m_closed && i < piece.size()) {
        size_t end = piece.find_first_of("\"}", i);
        if (end == std::string_view::npos) end = piece.size();
        if (end > i) FeedDocument(piece.substr(i, end - i));
        i = end;
        if (i < piece.size()) {
            if (piece[i] == '}') m_closed = true;
            ++i;
        }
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
