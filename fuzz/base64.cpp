// Base64 as tokens and fax documents use it.
#include "common/base64.h"
#include "common/ini.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);

    // Any bytes encode and come back unchanged, through both encoders.
    std::string encoded = zelto::Base64Encode(text);
    FUZZ_CHECK(encoded.size() == zelto::Base64EncodedSize(text.size()));
    std::string buffer(zelto::Base64EncodedSize(text.size()), '\0');
    FUZZ_CHECK(zelto::Base64EncodeTo(buffer.data(), text) == buffer.size());
    FUZZ_CHECK(buffer == encoded);
    auto back = zelto::TryBase64Decode(encoded);
    FUZZ_CHECK(back && *back == text);
    FUZZ_CHECK(zelto::DecodeToken(zelto::EncodeToken(text)) == text);

    // The input read as Base64 text: the two decoders agree, and what decodes
    // encodes again to text that decodes to the same bytes.
    auto decoded = zelto::TryBase64Decode(text);
    bool threw = false;
    try {
        std::string strict = zelto::Base64Decode(text);
        FUZZ_CHECK(decoded && strict == *decoded);
    } catch (const zelto::Base64Error&) {
        threw = true;
    }
    FUZZ_CHECK(threw == !decoded.has_value());
    if (decoded) {
        FUZZ_CHECK(decoded->size() <= text.size() * 3 / 4);
        auto again = zelto::TryBase64Decode(zelto::Base64Encode(*decoded));
        FUZZ_CHECK(again && *again == *decoded);
    }
    return 0;
}
