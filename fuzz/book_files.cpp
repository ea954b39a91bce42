// Address book files (CSV and vCard) as any other program may have written them.
#include <algorithm>
#include <cctype>

#include "common/history/fax_history.h"
#include "fuzz/fuzz_support.h"

namespace {

// vCard writes every line break as "\n".
std::string OneKindOfBreak(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Flat(const std::vector<zelto::BookEntry>& book, bool breaks) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : book)
        out.emplace_back(breaks ? OneKindOfBreak(e.name) : e.name, breaks ? OneKindOfBreak(e.number) : e.number);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);
    std::string why;
    // Whatever was read is written back and read again unchanged.
    if (auto book = zelto::BookFromCsv(text, &why)) {
        FUZZ_CHECK(why.empty());
        std::string again;
        auto back = zelto::BookFromCsv(zelto::BookToCsv(*book), &again);
        FUZZ_CHECK(back && Flat(*back, false) == Flat(*book, false));
    } else {
        FUZZ_CHECK(!why.empty());
    }
    why.clear();
    if (auto book = zelto::BookFromVCard(text, &why)) {
        FUZZ_CHECK(why.empty());
        // A number that itself reads "tel:..." is taken for a vCard 4.0 URI again.
        bool uriLike = std::any_of(book->begin(), book->end(), [](const zelto::BookEntry& e) {
            std::string head = e.number.substr(0, 4);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return head == "tel:";
        });
        // An empty book writes an empty file, which is no vCard to read.
        if (uriLike || book->empty()) return 0;
        std::string again;
        auto back = zelto::BookFromVCard(zelto::BookToVCard(*book), &again);
        FUZZ_CHECK(back && Flat(*back, true) == Flat(*book, true));
    } else {
        FUZZ_CHECK(!why.empty());
    }
    return 0;
}
