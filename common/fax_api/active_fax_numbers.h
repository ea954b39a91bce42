#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// What the fax service said about the active numbers of a token.
struct ActiveFaxNumbersAnswer {
    enum class Kind { List, Message, Nothing };
    Kind kind = Kind::Nothing;
    std::vector<std::string> numbers;  // List: pieces in answer order, untrimmed
    std::string rawList;               // List: text between the markers, quotes removed
    std::string message;               // Message: text up to the first comma, quotes removed
};

// "v1/ReceiveFaxes/ActiveFaxNumbers?token=" + the token, relative to HTTP_PRINT_SERVER.
// The token goes in as every other request carries it (see TokenForQuery).
std::string ActiveFaxNumbersPath(std::string_view token);

// The token as the value of a query key, the same in every request: Base64 and the
// other unreserved characters unchanged, every other byte %XX (UrlSafe, QueryValue).
std::string TokenForQuery(std::string_view token);

// Reads an answer by its markers only: "Response":[ ... ] gives the list,
// otherwise "Message": up to the next comma gives the message.
ActiveFaxNumbersAnswer ReadActiveFaxNumbers(std::string_view responseText);

}  // namespace zelto
