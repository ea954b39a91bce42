// The fax document answer read while it arrives: whatever the answer and wherever it
// is cut into pieces, the outcome and the bytes are those of the whole answer.
#include "fuzz/fuzz_support.h"
#include "tests/support/document_answers.h"

namespace {

using zelto::DocumentAnswer;

// Cut points drawn from `seed`: pieces of 1 to 40 characters.
std::vector<size_t> Cuts(uint8_t seed, size_t size) {
    std::vector<size_t> cuts;
    uint32_t state = seed * 2654435761u + 1;
    for (size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        at += 1 + (state >> 16) % 40;
        cuts.push_back(at);
    }
    return cuts;
}

std::vector<size_t> EveryByte(size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = 1; at < size; ++at) cuts.push_back(at);
    return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the answer is cut; the rest is the answer.
    const std::string_view answer = fuzz::AsText(data + 1, size - 1);
    const DocumentRead whole = ReadWholeDocumentAnswer(answer);

    // A small buffer, so that bytes go out long before the end.
    for (const auto& cuts : {std::vector<size_t>{}, EveryByte(answer.size()), Cuts(data[0], answer.size())}) {
        for (size_t buffer : {size_t{4}, size_t{64 * 1024}}) {
            DocumentRead streamed = ReadDocumentAnswerInPieces(answer, cuts, buffer);
            FUZZ_CHECK(streamed.outcome == whole.outcome);
            if (whole.outcome == DocumentAnswer::Document) FUZZ_CHECK(streamed.bytes == whole.bytes);
            // Nothing at all reaches the sink when there is no document.
            if (whole.outcome == DocumentAnswer::NoDocumentField || whole.outcome == DocumentAnswer::Null)
                FUZZ_CHECK(streamed.bytes.empty());
        }
    }

    // A sink that takes nothing: a document cannot pass as written.
    DocumentRead refused = ReadDocumentAnswerInPieces(answer, Cuts(data[0], answer.size()), 4, 0);
    if (whole.outcome == DocumentAnswer::Document)
        FUZZ_CHECK(refused.outcome == DocumentAnswer::SinkFailed);
    else if (whole.outcome == DocumentAnswer::NoDocumentField || whole.outcome == DocumentAnswer::Null)
        FUZZ_CHECK(refused.outcome == whole.outcome);
    else
        FUZZ_CHECK(refused.outcome == whole.outcome || refused.outcome == DocumentAnswer::SinkFailed);
    return 0;
}
