// The update server's version answer.
#include "common/update/update_check.h"
#include "fuzz/fuzz_support.h"

namespace {

bool DigitRange(int v) { return v >= 0 && v <= 9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body = fuzz::AsText(data, size);

    auto answer = zelto::ParseUpdateAnswer(body);
    if (body.empty() || body.front() != '{') FUZZ_CHECK(answer.kind == zelto::UpdateAnswer::Kind::Ignore);
    if (answer.kind != zelto::UpdateAnswer::Kind::Valid) {
        FUZZ_CHECK(answer.version.empty() && answer.url.empty());
    } else {
        FUZZ_CHECK(answer.version.size() > 6);
        auto v = zelto::ReadAnnouncedVersion(answer.version);
        FUZZ_CHECK(DigitRange(v.major) && DigitRange(v.minor) && DigitRange(v.build) && DigitRange(v.revision));
        // The question quotes the announced text as it came.
        FUZZ_CHECK(zelto::NewerVersionQuestion(zelto::Version{1, 0, 0, 0}, answer.version).find(answer.version) !=
                   std::string::npos);
    }
    if (answer.kind == zelto::UpdateAnswer::Kind::Invalid)
        FUZZ_CHECK(zelto::InvalidVersionInfoMessage(body).find(body) != std::string::npos);

    // Any text read as an announced version, even a short one, reads digits or 0.
    auto v = zelto::ReadAnnouncedVersion(body);
    FUZZ_CHECK(DigitRange(v.major) && DigitRange(v.minor) && DigitRange(v.build) && DigitRange(v.revision));
    return 0;
}
