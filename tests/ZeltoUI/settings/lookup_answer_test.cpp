// Reading the service's answer about a token's active fax numbers, and the request path.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/fax_api/active_fax_numbers.h"

namespace {

using zelto::ActiveFaxNumbersAnswer;
using Kind = ActiveFaxNumbersAnswer::Kind;

// One answer text and what must be read from it. rawList is the text between the brackets with the
// quotes removed, before it is split; numbers are the pieces after the split.
struct AnswerCase {
    const char* name;
    std::string text;
    Kind kind;
    std::vector<std::string> numbers;
    std::string rawList;
    std::string message;
};

// googletest finds this through the argument's type, so it must stay in the same namespace as
// AnswerCase. Failures then show the case's name and not the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ReadAnswer : public ::testing::TestWithParam<AnswerCase> {};

// All four results are compared, including those that must stay empty: when the list wins over a
// message, as in ListWinsOverMessage, message has to be empty although the answer has one.
TEST_P(ReadAnswer, FindsListMessageOrNothingByTheMarkers) {
    const auto& c = GetParam();
    ActiveFaxNumbersAnswer a = zelto::ReadActiveFaxNumbers(c.text);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.numbers, c.numbers);
    EXPECT_EQ(a.rawList, c.rawList);
    EXPECT_EQ(a.message, c.message);
}

// EmptyPieces shows the steps: the text up to the closing bracket loses its quotes and becomes
// ",61255550101,,61255550102,", and splitting at the commas leaves two numbers. Without a closing
// bracket the kind is still List, but nothing is in it. A message ends at its first comma, so
// "Invalid token, please check" gives "Invalid token"; with no comma after it the kind is Message
// and the text empty. Case names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadAnswer,
    ::testing::Values(
        AnswerCase{"TwoNumbers",
                   R"({"Success":true,"Message":"","Response":["61255550101","61255550102"]})",
                   Kind::List,
                   {"61255550101", "61255550102"},
                   "61255550101,61255550102",
                   ""},
        AnswerCase{"OneNumber", R"({"Response":["61255550101"]})", Kind::List, {"61255550101"}, "61255550101", ""},
        AnswerCase{"EmptyArray", R"({"Success":true,"Message":"","Response":[]})", Kind::List, {}, "", ""},
        // A blank after the colon is no list marker; the Message member then counts.
        AnswerCase{
            "BlankBeforeBracket", R"({"Message":"none","Response": ["61255550101"]})", Kind::Message, {}, "", "none"},
        AnswerCase{"BlankBeforeBracketNoMessage", R"({"Response": ["61255550101"]})", Kind::Nothing, {}, "", ""},
        // Pieces are not trimmed; empty ones are dropped.
        AnswerCase{"CommaAndBlank",
                   R"({"Response":["61255550101", "61255550102"]})",
                   Kind::List,
                   {"61255550101", " 61255550102"},
                   "61255550101, 61255550102",
                   ""},
        AnswerCase{"EmptyPieces",
                   R"({"Response":[,"61255550101",,"61255550102",]})",
                   Kind::List,
                   {"61255550101", "61255550102"},
                   ",61255550101,,61255550102,",
                   ""},
        AnswerCase{"BareNumbers",
                   R"({"Response":[61255550101,61255550102]})",
                   Kind::List,
                   {"61255550101", "61255550102"},
                   "61255550101,61255550102",
                   ""},
        // The list ends at the first closing bracket that follows the marker.
        AnswerCase{"FirstBracketEnds", R"({"Response":["6125]5550101"],"x":[1]})", Kind::List, {"6125"}, "6125", ""},
        AnswerCase{"NoClosingBracket", R"({"Response":["61255550101")", Kind::List, {}, "", ""},
        AnswerCase{"MessageCutAtComma",
                   R"({"Success":false,"Message":"Invalid token, please check","Response":null})",
                   Kind::Message,
                   {},
                   "",
                   "Invalid token"},
        AnswerCase{"MessageWithoutComma", R"({"Message":"Invalid token"})", Kind::Message, {}, "", ""},
        AnswerCase{"ListWinsOverMessage", R"({"Message":"Hello, world","Response":["1"]})", Kind::List, {"1"}, "1", ""},
        // The markers are case-sensitive.
        AnswerCase{"WrongCase", R"({"response":["1"],"message":"x",})", Kind::Nothing, {}, "", ""},
        AnswerCase{"Empty", "", Kind::Nothing, {}, "", ""},
        AnswerCase{"Html", "<html><body>Bad gateway</body></html>", Kind::Nothing, {}, "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A token as the user has it and the form in which it must stand in the query.
struct TokenCase {
    const char* name;
    std::string token;
    std::string sent;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenInQuery : public ::testing::TestWithParam<TokenCase> {};

// The path is the fixed prefix followed by the escaped token, so both functions are checked
// against the same expected text.
TEST_P(TokenInQuery, KeepsTheBase64AlphabetAndEscapesWhatWouldChangeTheUrl) {
    EXPECT_EQ(zelto::TokenForQuery(GetParam().token), GetParam().sent);
    EXPECT_EQ(zelto::ActiveFaxNumbersPath(GetParam().token),
              "v1/ReceiveFaxes/ActiveFaxNumbers?token=" + GetParam().sent);
}

// Letters, digits and the characters + / = - _ . ~ pass unchanged; other bytes become a percent
// sign and two upper-case hex digits. An existing percent sign is escaped too, so "a%41" becomes
// "a%2541" and decoding it once gives the token back. An ampersand cannot start a second
// parameter, nor a line break a new header. The Nul case passes its length of 3, because a string
// built from the literal alone would end at the zero byte. Text beyond ASCII is escaped byte by
// byte.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenInQuery,
                         ::testing::Values(TokenCase{"Base64Alphabet", "AZaz09+/==", "AZaz09+/=="},
                                           TokenCase{"UrlSafeBase64", "ab-_.~", "ab-_.~"},  //
                                           TokenCase{"Empty", "", ""},
                                           TokenCase{"Ampersand", "a&dateFrom=x", "a%26dateFrom=x"},
                                           TokenCase{"Fragment", "a#b", "a%23b"}, TokenCase{"Question", "a?b", "a%3Fb"},
                                           TokenCase{"Colon", "a%3Ab:", "a%253Ab%3A"},
                                           TokenCase{"Percent", "a%41", "a%2541"}, TokenCase{"Blank", "a b", "a%20b"},
                                           TokenCase{"Quote", "a\"b", "a%22b"},
                                           TokenCase{"LineBreak", "a\r\nHost: x", "a%0D%0AHost%3A%20x"},
                                           TokenCase{"Nul", std::string("a\0b", 3), "a%00b"},
                                           TokenCase{"Unsafe", "<>\\^`{|}", "%3C%3E%5C%5E%60%7B%7C%7D"},
                                           TokenCase{"NonAscii", "\xC3\xA9\x7F", "%C3%A9%7F"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
