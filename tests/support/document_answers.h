#pragma once

// A fax document answer read two ways: whole, the way it was read when the answer was
// kept in memory (ExtractDocument, then Base64), and in pieces through
// DocumentAnswerReader. The two must always agree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/text.h"

struct DocumentRead {
    zelto::DocumentAnswer outcome = zelto::DocumentAnswer::NoDocumentField;
    std::string bytes;  // what the sink received (for the whole reading: the PDF)
};

inline DocumentRead ReadWholeDocumentAnswer(std::string_view answer) {
    using zelto::DocumentAnswer;
    std::string text = zelto::Trim(answer, zelto::kWhiteSpace);
    std::string document;
    if (text.empty() || !zelto::ExtractDocument(text, document)) return {DocumentAnswer::NoDocumentField, {}};
    if (document == "null") return {DocumentAnswer::Null, {}};
    auto bytes = zelto::TryBase64Decode(document);
    if (!bytes) return {DocumentAnswer::NotBase64, {}};
    if (bytes->empty()) return {DocumentAnswer::Empty, {}};
    return {DocumentAnswer::Document, std::move(*bytes)};
}

// Feeds `answer` cut before each offset in `cuts` (ascending). `refuseAfter` makes the
// sink refuse once it holds that many bytes.
inline DocumentRead ReadDocumentAnswerInPieces(std::string_view answer, const std::vector<size_t>& cuts,
                                               size_t bufferBytes, size_t refuseAfter = SIZE_MAX) {
    DocumentRead read;
    zelto::DocumentAnswerReader reader(
        [&read, refuseAfter](std::string_view bytes) {
            if (read.bytes.size() + bytes.size() > refuseAfter) return false;
            read.bytes.append(bytes);
            return true;
        },
        bufferBytes);
    size_t from = 0;
    bool going = true;
    for (size_t cut : cuts) {
        if (cut < from || cut > answer.size()) continue;
        going = reader.Feed(answer.substr(from, cut - from));
        from = cut;
        if (!going) break;
    }
    if (going) reader.Feed(answer.substr(from));
    read.outcome = reader.Finish();
    return read;
}
