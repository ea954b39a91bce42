// The fax document answer: the PDF in Base64 after "Response":.
#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view answer = fuzz::AsText(data, size);

    std::string document = "left alone";
    bool found = zelto::ExtractDocument(answer, document);
    FUZZ_CHECK(found == (answer.find("\"Response\":") != std::string_view::npos));
    if (found) {
        FUZZ_CHECK(document.find('"') == std::string::npos && document.find('}') == std::string::npos);
        FUZZ_CHECK(document.size() <= answer.size());
    } else {
        FUZZ_CHECK(document == "left alone");
    }

    // The input as the PDF's bytes in an answer the service writes: they come back whole.
    std::string written = "{\"Success\":true,\"Message\":\"\",\"Response\":\"" + zelto::Base64Encode(answer) + "\"}";
    std::string back;
    FUZZ_CHECK(zelto::ExtractDocument(written, back));
    auto pdf = zelto::TryBase64Decode(back);
    FUZZ_CHECK(pdf && *pdf == answer);
    return 0;
}
