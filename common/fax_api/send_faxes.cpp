/*
 * Builds the address and JSON body of a SendFaxes request and picks a few values out of its answer
 * by text search, without a JSON parser. Both body constructors hand Build a callback that adds
 * the document, so the same object text surrounds either ready Base64 or a file to be encoded. The
 * body refers to strings the object itself holds, and m_dataPieces notes where the document stands
 * so that WithoutData can leave it out.
 */
#include "common/fax_api/send_faxes.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"

namespace zelto {

namespace {

// Length of a valid UTF-8 sequence at `s[i]`, 0 when there is none.
size_t Utf8Sequence(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Smallest code point per length, indexed by n; it rejects overlong forms such as C0 80, which
    // would decode to 0.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The first `chars` characters of a UTF-8 text.
std::string_view Utf8Prefix(std::string_view s, size_t chars) {
    size_t i = 0;
    // An invalid byte counts as one character, so the loop moves on even where Utf8Sequence gives
    // 0.
    for (size_t count = 0; i < s.size() && count < chars; ++count) i += std::max<size_t>(1, Utf8Sequence(s, i));
    return s.substr(0, std::min(i, s.size()));
}

// Any byte from 0x80 up counts, since only JsonEscape checks whether it belongs to valid UTF-8.
bool NeedsEscape(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    });
}

}  // namespace

std::string JsonEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t n = Utf8Sequence(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid character
                // Only one byte is skipped, so a valid character right after a broken sequence is
                // kept.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

std::string SendFaxesUrl(std::string_view baseUrl, std::string_view apiVersion, std::string_view token) {
    std::string url(baseUrl);
    url.append(apiVersion).append("/SendFaxes?token=").append(UrlSafe(token, UrlPart::QueryValue));
    return url;
}

SendFaxesBody::SendFaxesBody(const std::vector<std::string>& numbers, const FaxObjectFields& f,
                             std::string_view base64Data) {
    // Base64 never needs escaping; anything else handed in here does.
    std::string_view data = base64Data;
    if (NeedsEscape(data)) {
        // Kept in a member because the body refers to this text after the constructor returns.
        m_escapedData = JsonEscape(data);
        data = m_escapedData;
    }
    Build(numbers, f, [&] {
        if (data.empty()) return;
        // Noted before the Add, while the piece count is still the index the document will get.
        // Empty data adds no piece and no index, leaving "Data":"".
        m_dataPieces.push_back(m_body.Pieces().size());
        m_body.Add(data);
    });
}

SendFaxesBody::SendFaxesBody(const std::vector<std::string>& numbers, const FaxObjectFields& f,
                             const Base64OfFile& document) {
    Build(numbers, f, [&] {
        if (document.size == 0) return;
        m_dataPieces.push_back(m_body.Pieces().size());
        m_body.Add(document);
    });
}

// isHighQuality and retries go in unquoted and unescaped, so they must already be valid JSON
// values. With no numbers the body is "[]".
template <class AddData>
void SendFaxesBody::Build(const std::vector<std::string>& numbers, const FaxObjectFields& f, AddData addData) {
    // Only the opening of each object differs between numbers; the texts around the
    // document are built once.
    const std::string& common = m_texts.emplace_back(
        "\",\"SendFrom\":\"" + JsonEscape(f.sendFrom) + "\",\"ScheduledSendTime\":\"" +
        JsonEscape(f.scheduledSendTime) + "\",\"IsHighQuality\":" + f.isHighQuality + ",\"ClientReference\":\"" +
        JsonEscape(f.clientReference) + "\",\"Retries\":" + f.retries + ",\"Subject\":\"" + JsonEscape(f.subject) +
        "\",\"Documents\":[{\"Filename\":\"" + JsonEscape(f.fileName) + "\",\"Data\":\"");
    const std::string& tail = m_texts.emplace_back("\"}],\"Csid\":\"" + JsonEscape(f.csid) + "\",\"CallbackUrl\":\"" +
                                                   JsonEscape(f.callbackUrl) + "\"}");
    m_body.Add("[");
    for (size_t i = 0; i < numbers.size(); ++i) {
        m_body.Add(m_texts.emplace_back((i ? ",{\"SendTo\":\"" : "{\"SendTo\":\"") + JsonEscape(numbers[i])));
        m_body.Add(common);
        addData();
        m_body.Add(tail);
    }
    m_body.Add("]");
}

std::string SendFaxesBody::WithoutData(size_t maxChars) const {
    std::string text;
    const auto& pieces = m_body.Pieces();
    size_t next = 0;
    // Characters take at most 4 bytes, so this much text is always enough.
    for (size_t i = 0; i < pieces.size() && text.size() <= maxChars * 4; ++i) {
        // The indexes were recorded in rising order, so one cursor through m_dataPieces is enough.
        if (next < m_dataPieces.size() && m_dataPieces[next] == i) {
            ++next;
            continue;
        }
        text.append(pieces[i].text);
    }
    return std::string(Utf8Prefix(text, maxChars));
}

SendFaxesAnswer ReadSendFaxesAnswer(std::string_view text) {
    SendFaxesAnswer a;
    const std::string response(text);
    if (response.empty()) {
        a.empty = true;
        return a;
    }
    if (size_t m = response.find("\"Message\":"); m != std::string::npos) {
        size_t comma = response.find(',', m);
        // Skips the ten characters of the key and the value's opening quote: in "Message":"Bad",
        // the slice is Bad plus its closing quote, which the next line drops.
        if (comma != std::string::npos && comma > m + 11) a.message = response.substr(m + 11, comma - (m + 11));
        a.message = ReplaceAll(std::move(a.message), "\"", "");
    }
    // Matches this exact spelling only; a blank after the colon would leave rejected false.
    a.rejected = response.find("\"Success\":false") != std::string::npos;
    size_t from = 0;
    for (;;) {
        size_t p = response.find("\"Response\"", from);
        if (p == std::string::npos) break;
        size_t close = response.find('}', p);
        if (close == std::string::npos) break;
        // The slice starts right after the key's closing quote, so the colon stays: values "12"
        // and "34" in two objects give ":12:34".
        a.reference += ReplaceAll(response.substr(p + 10, close - (p + 10)), "\"", "");
        // Going on from the brace guarantees progress, and a further "Response" before it is
        // already part of this slice.
        from = close;
    }
    return a;
}

}  // namespace zelto
