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
// Tokens made of the Base64 alphabet go in byte for byte; a character that would end
// the query value, start a fragment, or that libcurl refuses in a URL is
// percent-encoded instead (see TokenForQuery).
std::string ActiveFaxNumbersPath(std::string_view token);

// The token as the value of a query key: unchanged except for control characters,
// blanks, bytes outside ASCII and " # % & < > ? \ ^ ` { | }, which become %XX.
std::string TokenForQuery(std::string_view token);

// Reads an answer by its markers only: "Response":[ ... ] gives the list,
// otherwise "Message": up to the next comma gives the message.
ActiveFaxNumbersAnswer ReadActiveFaxNumbers(std::string_view responseText);

}  // namespace zelto
