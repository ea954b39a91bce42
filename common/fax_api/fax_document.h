#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/base64.h"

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

// What a fax document answer turned out to hold.
enum class DocumentAnswer {
    NoDocumentField,  // no "Response": at all (an empty answer included)
    Null,             // the document is null
    NotBase64,        // the document is not Base64
    Empty,            // no bytes: an empty document, or an answer cut short before its "}"
    Document,         // the bytes went to the sink
    SinkFailed,       // the sink refused bytes
};

// Reads a fax document answer as it arrives and hands the PDF's bytes on in steps,
// so that memory does not grow with the fax. The outcome for an answer fed in any
// pieces is the one ExtractDocument and Base64 decoding give for the whole answer:
// the document is everything after the first "Response": up to the first "}", with
// double quotes dropped and nothing else unescaped. Bytes reach the sink only once
// more than `bufferBytes` are waiting or at Finish for a Document, so a sink sees
// nothing for a null, empty or small broken answer; for a larger one that turns out
// broken, what the sink received must be thrown away.
class DocumentAnswerReader {
public:
    // False from the sink ends the reading: every later Feed returns false.
    using ByteSink = std::function<bool(std::string_view bytes)>;

    explicit DocumentAnswerReader(ByteSink sink, size_t bufferBytes = 64 * 1024);

    // The next piece of the answer. False once the sink has refused bytes.
    bool Feed(std::string_view piece);
    // The outcome once the whole answer has been fed; a Document's last bytes go to
    // the sink here.
    DocumentAnswer Finish();
    // Bytes handed to the sink so far.
    uint64_t BytesOut() const { return m_bytesOut; }

private:
    bool Flush();
    void FeedDocument(std::string_view text);

    ByteSink m_sink;
    size_t m_bufferBytes;
    size_t m_keyMatched = 0;  // characters of "Response": matched so far
    bool m_inDocument = false;
    bool m_closed = false;  // the "}" that ends the document was seen
    bool m_sinkFailed = false;
    uint64_t m_documentChars = 0;  // quotes not counted
    char m_head[4] = {};           // the document's first characters, to recognise null
    Base64StreamDecoder m_decoder;
    std::string m_bytes;  // decoded, not yet handed on
    uint64_t m_bytesOut = 0;
};

}  // namespace zelto
