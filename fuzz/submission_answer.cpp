// The SendFaxes answer, and the escaping of the texts a submission sends.
#include <nlohmann/json.hpp>

#include "common/fax_api/send_faxes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);

    auto answer = zelto::ReadSendFaxesAnswer(text);
    FUZZ_CHECK(answer.empty == text.empty());
    FUZZ_CHECK(answer.rejected == (text.find("\"Success\":false") != std::string_view::npos));
    FUZZ_CHECK(answer.message.find('"') == std::string::npos);
    FUZZ_CHECK(answer.reference.find('"') == std::string::npos);
    FUZZ_CHECK(answer.message.size() <= text.size() && answer.reference.size() <= text.size());

    // Any text, escaped, makes a valid JSON string; valid UTF-8 comes back unchanged.
    std::string escaped = zelto::JsonEscape(text);
    nlohmann::json parsed = nlohmann::json::parse("\"" + escaped + "\"", nullptr, false);
    FUZZ_CHECK(parsed.is_string());
    bool validUtf8 = true;
    try {
        (void)nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::type_error&) {
        validUtf8 = false;
    }
    if (validUtf8) FUZZ_CHECK(parsed.get<std::string>() == text);
    return 0;
}
