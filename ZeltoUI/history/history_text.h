#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/history/fax_history.h"

namespace zelto::ui {

// What the history window shows for a sent fax's outcome: "Accepted", "Refused", ...,
// followed by the detail when there is one.
std::string OutcomeText(SentOutcome outcome, std::string_view detail);

// A number reduced to its digits, so that "+61 7 3000 1234" and "61730001234" meet.
std::string NumberDigits(std::string_view number);

// Book names by the digits of their numbers; the first entry wins when two share one.
class BookNames {
public:
    BookNames() = default;
    explicit BookNames(const std::vector<BookEntry>& book);
    // The name the book gives `number`, empty when none.
    const std::string& NameOf(std::string_view number) const;
    // "61730001234 (Smith Accountants); 61799990000": every number, with its book name.
    std::string Describe(const std::vector<std::string>& numbers) const;

private:
    std::unordered_map<std::string, std::string> m_names;
};

// The To field holds numbers separated by ";"; only the last piece is being typed.
// The piece after the last ";", without the blanks before it.
std::string_view TypedPiece(std::string_view toText);
// `toText` with its last piece replaced by `number`; the earlier pieces (and the blanks
// after the last ";") stay as the user wrote them.
std::string ReplaceTypedPiece(std::string_view toText, std::string_view number);

// Address book files: vCard by the file's extension (.vcf, .vcard) or, for any other
// name, by a content that starts with "BEGIN:VCARD"; CSV otherwise.
bool LooksLikeVCard(std::string_view fileName, std::string_view content);

}  // namespace zelto::ui
