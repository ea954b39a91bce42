#include "common/fax_submission.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "common/logfile.h"
#include "common/text.h"

namespace zelto {

namespace {

// Bytes read per step; a multiple of 3 so that the Base64 of the steps joins up.
constexpr size_t kReadChunk = 3 * 64 * 1024;

// Longest body text kept in the log after a failed request.
constexpr size_t kLoggedBodyChars = 254;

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
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The first `chars` characters of a UTF-8 text.
std::string_view Utf8Prefix(std::string_view s, size_t chars) {
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < chars; ++count) i += std::max<size_t>(1, Utf8Sequence(s, i));
    return s.substr(0, std::min(i, s.size()));
}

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

std::string FaxFileName(const std::string& documentName) {
    if (ToLowerAscii(documentName).find(".pdf") == std::string::npos) return documentName + ".pdf";
    return documentName;
}

std::string FaxCsid(const std::string& fromNumber) { return ReplaceAll(fromNumber, "+", ""); }

bool ReadFileAsBase64(const std::string& path, std::string& base64) {
    base64.clear();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    // No lock is taken: the spooler or a viewer may have the file open meanwhile.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    auto size = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0, std::ios::beg);
    base64.resize(Base64EncodedSize(static_cast<size_t>(size)));
    size_t used = 0;
    std::string chunk(kReadChunk, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        // The file may have grown since its size was taken.
        if (used + Base64EncodedSize(got) > base64.size()) base64.resize(used + Base64EncodedSize(got));
        // Only the last step can be short, so only it carries padding.
        used += Base64EncodeTo(base64.data() + used, std::string_view(chunk.data(), got));
    }
    base64.resize(used);
    if (in.bad()) {
        base64.clear();
        return false;
    }
    return true;
}

SendFaxesBody::SendFaxesBody(const std::vector<std::string>& numbers, const FaxObjectFields& f,
                             std::string_view base64Data) {
    // Base64 never needs escaping; anything else handed in here does.
    std::string_view data = base64Data;
    if (NeedsEscape(data)) {
        m_escapedData = JsonEscape(data);
        data = m_escapedData;
    }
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
        if (!data.empty()) m_dataPieces.push_back(m_body.Pieces().size());
        m_body.Add(data);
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
        if (next < m_dataPieces.size() && m_dataPieces[next] == i) {
            ++next;
            continue;
        }
        text.append(pieces[i]);
    }
    return std::string(Utf8Prefix(text, maxChars));
}

int CVorelServer::SendFaxes(const std::string& token, const std::string& apiVersion, const std::string& fileName,
                            const std::string& base64Data, const std::string& faxesHeader, const std::string& sendFrom,
                            const std::string& scheduledSendTime, const std::string& subject,
                            const std::string& isHighQuality, const std::string& clientReference,
                            const std::string& csid, const std::string& callbackUrl, const std::string& retries) {
    // The token goes in as it is: the service expects it unescaped.
    std::string url = m_strBaseUrl + apiVersion + "/SendFaxes?token=" + token;
    m_strError.clear();
    m_strResponse.clear();
    SendFaxesBody body(
        m_arrFaxNumbers,
        {sendFrom, scheduledSendTime, isHighQuality, clientReference, retries, subject, fileName, csid, callbackUrl},
        base64Data);
    int result = PutRequest(url, faxesHeader, body.Body());
    if (result < 1) g_logFile.WriteLog(body.WithoutData(kLoggedBodyChars));
    return result;
}

SubmissionResult InterpretSendFaxesResponse(const std::string& response) {
    SubmissionResult r;
    r.transportResult = kHttpCompleted;
    r.response = response;
    if (response.empty()) {
        r.outcome = SubmissionOutcome::NoAnswer;
        r.message = kMsgEnterValidToken;
        r.icon = MessageIcon::Error;
        return r;
    }

    std::string message;
    if (size_t m = response.find("\"Message\":"); m != std::string::npos) {
        size_t comma = response.find(',', m);
        if (comma != std::string::npos && comma > m + 11) message = response.substr(m + 11, comma - (m + 11));
        message = ReplaceAll(std::move(message), "\"", "");
    }
    if (response.find("\"Success\":false") != std::string::npos) {
        r.outcome = SubmissionOutcome::Rejected;
        r.message = std::move(message);
        r.icon = MessageIcon::Error;
        return r;
    }

    std::string reference;
    size_t from = 0;
    for (;;) {
        size_t p = response.find("\"Response\"", from);
        if (p == std::string::npos) break;
        size_t close = response.find('}', p);
        if (close == std::string::npos) break;
        reference += ReplaceAll(response.substr(p + 10, close - (p + 10)), "\"", "");
        from = close;
    }
    r.outcome = SubmissionOutcome::Accepted;
    r.reference = reference;
    r.message = std::string(kMsgSubmitted) + std::string(kMsgReferencePrefix) + reference;
    r.icon = MessageIcon::Information;
    return r;
}

SubmissionResult SubmitFax(const FaxSubmission& input) {
    SubmissionResult r;
    std::string base64;
    if (!ReadFileAsBase64(input.pdfPath, base64)) {
        r.outcome = SubmissionOutcome::DocumentUnreadable;
        r.message = kMsgUnableToOpen;
        r.icon = MessageIcon::Error;
        return r;
    }

    CVorelServer server;
    server.m_strBaseUrl = input.baseUrl;
    server.SetProgressCallback(input.progress);
    server.m_arrFaxNumbers = input.toNumbers;
    int result = server.SendFaxes(input.token, std::string(kFaxApiVersion), FaxFileName(input.documentName), base64,
                                  input.toText, input.email, "", input.subject, input.highQuality ? "true" : "false",
                                  input.clientReference, FaxCsid(input.fromNumber), "", "0");
    if (result < 1) {
        g_logFile.WriteLog(server.m_strError);
        r.outcome = SubmissionOutcome::TransportFailure;
        r.message = server.m_strError;
        r.icon = MessageIcon::Error;
        r.transportResult = result;
        return r;
    }
    r = InterpretSendFaxesResponse(server.m_strResponse);
    r.transportResult = result;
    return r;
}

}  // namespace zelto
