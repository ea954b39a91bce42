// The UnretrievedFaxes answer: the list of faxes waiting to be printed.
#include "common/fax_api/unretrieved_faxes.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"

namespace {

size_t Occurrences(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A value the answer can carry between its separators; JSON white space around a value
// is not part of it.
bool Plain(std::string_view v) {
    return v.find_first_of(",\":") == std::string_view::npos && v == zelto::Trim(v, zelto::kWhiteSpace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);

    auto faxes = zelto::ScanPendingAnswer(text);
    FUZZ_CHECK(faxes.size() <= Occurrences(text, "\"ID\":"));
    for (const auto& fax : faxes) {
        FUZZ_CHECK(fax.id.find(',') == std::string::npos);
        FUZZ_CHECK(fax.number.find(',') == std::string::npos && fax.number.find('"') == std::string::npos);
        if (fax.zeroPage) FUZZ_CHECK(fax.number.empty());
    }
    // A position past the end finds nothing rather than reading beyond the text.
    FUZZ_CHECK(!zelto::IsZeroPageFax(text, text.size() + 1));
    FUZZ_CHECK(!zelto::IsZeroPageFax(text, std::string_view::npos));

    // The pieces of the input as the fields of an answer the service writes: every fax
    // comes back with its id and number.
    auto pieces = fuzz::SplitAtNul(text);
    std::string answer = "{\"Success\":true,\"Response\":[";
    std::vector<std::pair<std::string, std::string>> written;
    for (size_t i = 0; i + 2 <= pieces.size() && written.size() < 32; i += 2) {
        if (!Plain(pieces[i]) || !Plain(pieces[i + 1]) || pieces[i].empty()) continue;
        if (!written.empty()) answer += ",";
        answer += "{\"ID\":" + pieces[i] + ",\"Number\":\"" + pieces[i + 1] +
                  "\",\"NumberOfPages\":" + std::to_string(written.size() + 1) + ",\"Status\":\"ok\"}";
        written.emplace_back(pieces[i], pieces[i + 1]);
    }
    answer += "]}";
    auto back = zelto::ScanPendingAnswer(answer);
    FUZZ_CHECK(back.size() == written.size());
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].id == written[i].first);
        FUZZ_CHECK(back[i].number == written[i].second);
        FUZZ_CHECK(!back[i].zeroPage);
    }
    return 0;
}
