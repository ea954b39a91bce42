#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_transport.h"

namespace zelto {

inline constexpr std::string_view kFaxApiVersion = "V1.1";

// The SendFaxes address: HTTP_PRINT_SERVER (ending in "/") + version + "/SendFaxes?token=".
// The token goes in as every request carries it: a Base64 token byte for byte, any
// other byte percent-encoded (UrlSafe, QueryValue).
std::string SendFaxesUrl(std::string_view baseUrl, std::string_view apiVersion, std::string_view token);

// The values of one fax object besides its destination, already in their final
// form ("true"/"false", "0"); texts are escaped when the body is built.
struct FaxObjectFields {
    std::string sendFrom;
    std::string scheduledSendTime;
    std::string isHighQuality = "false";
    std::string clientReference;
    std::string retries = "0";
    std::string subject;
    std::string fileName;
    std::string csid;
    std::string callbackUrl;
};

// The SendFaxes body: "[", one fax object per number separated by ",", "]". Every
// object carries the same document; the Base64 text is referenced, never copied,
// so the body costs one copy of the document whatever the number of destinations.
// `base64Data` must outlive the object.
class SendFaxesBody {
public:
    SendFaxesBody(const std::vector<std::string>& numbers, const FaxObjectFields& fields, std::string_view base64Data);
    // The document encoded from its file as the upload goes; `document` must outlive the object.
    SendFaxesBody(const std::vector<std::string>& numbers, const FaxObjectFields& fields, const Base64OfFile& document);
    SendFaxesBody(const SendFaxesBody&) = delete;
    SendFaxesBody& operator=(const SendFaxesBody&) = delete;

    const RequestBody& Body() const { return m_body; }
    // The body with the document data left out, cut to `maxChars` characters.
    std::string WithoutData(size_t maxChars) const;

private:
    // The texts around the document for each number; `addData` adds the document itself.
    template <class AddData>
    void Build(const std::vector<std::string>& numbers, const FaxObjectFields& fields, AddData addData);

    std::string m_escapedData;
    std::deque<std::string> m_texts;  // a deque never moves its strings, so the views stay valid
    std::vector<size_t> m_dataPieces;
    RequestBody m_body;
};

// What a SendFaxes answer of a completed exchange says.
struct SendFaxesAnswer {
    bool empty = false;     // no body at all
    bool rejected = false;  // the body holds "Success":false
    std::string message;    // the text after "Message": up to the next comma, quotes removed
    std::string reference;  // every "Response" value up to its "}", quotes removed, joined
};
SendFaxesAnswer ReadSendFaxesAnswer(std::string_view response);

// Escapes a text for use between the double quotes of a JSON string. Invalid UTF-8
// becomes U+FFFD so that the body is always valid JSON.
std::string JsonEscape(std::string_view text);

}  // namespace zelto
