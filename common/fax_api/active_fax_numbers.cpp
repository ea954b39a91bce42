/*
 * Builds the request path for a token's active fax numbers and reads the reply by searching for
 * fixed markers instead of parsing JSON. A list marker wins over a message marker, and a reply
 * with neither returns the answer in its default state. Markers must match exactly, so a space
 * after the colon prevents a match.
 */
#include "common/fax_api/active_fax_numbers.h"

#include "common/text.h"

namespace zelto {

std::string TokenForQuery(std::string_view token) { return UrlSafe(token, UrlPart::QueryValue); }

std::string ActiveFaxNumbersPath(std::string_view token) {
    return "v1/ReceiveFaxes/ActiveFaxNumbers?token=" + TokenForQuery(token);
}

ActiveFaxNumbersAnswer ReadActiveFaxNumbers(std::string_view responseText) {
    ActiveFaxNumbersAnswer answer;
    constexpr std::string_view kList = "\"Response\":[";
    constexpr std::string_view kMessage = "\"Message\":";

    // The list ends at the first closing bracket. Quotes are removed before splitting, so
    // "61","62" gives rawList 61,62 and two numbers.
    if (size_t at = responseText.find(kList); at != std::string_view::npos) {
        size_t from = at + kList.size();
        size_t to = responseText.find(']', from);
        // Like the message without its comma: no closing bracket, no numbers.
        std::string_view inside =
            to == std::string_view::npos ? std::string_view() : responseText.substr(from, to - from);
        answer.kind = ActiveFaxNumbersAnswer::Kind::List;
        answer.rawList = ReplaceAll(std::string(inside), "\"", "");
        // This view points into answer.rawList, which must stay unchanged until the loop ends.
        std::string_view rest = answer.rawList;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            // Empty pieces are skipped, so an empty list or doubled commas add no numbers.
            if (!piece.empty()) answer.numbers.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return answer;
    }
    if (size_t at = responseText.find(kMessage); at != std::string_view::npos) {
        size_t from = at + kMessage.size();
        size_t comma = responseText.find(',', from);
        answer.kind = ActiveFaxNumbersAnswer::Kind::Message;
        // Without a comma the kind is still Message, but the text stays empty.
        if (comma != std::string_view::npos)
            answer.message = ReplaceAll(std::string(responseText.substr(from, comma - from)), "\"", "");
        return answer;
    }
    return answer;
}

}  // namespace zelto
