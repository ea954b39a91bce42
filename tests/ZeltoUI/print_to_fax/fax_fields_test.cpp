/*
 * Checks the rules that the Print-to-Fax fields have to meet, without opening a dialog. A fax
 * number is cleaned first and then judged, while an e-mail address is judged exactly as typed.
 * CheckPrintToFaxFields() joins both: it splits To at the semicolons and gives either the message
 * of the first check that fails or the list of cleaned numbers. Every test is a table run in a
 * loop, so a further case is one more row.
 */
#include <gtest/gtest.h>

#include "ZeltoUI/print_to_fax/fax_fields.h"

namespace zelto::ui {
namespace {

struct NumberCase {
    const char* typed;
    bool valid;
    const char* sent;  // what goes to the service when valid
};

// "+61 7 3000 1234" loses its plus and three blanks and becomes 61730001234, 11 digits, which
// passes. Hyphens and letters are not removed, so they are still there when the digits are checked
// and make the number invalid.
TEST(FaxNumber, PlusAndWhiteSpaceRemovedThenTenToFifteenDigits) {
    const NumberCase cases[] = {
        {"+61 7 3000 1234", true, "61730001234"},
        {"0730001234", true, "0730001234"},            // 10 digits, no country code checked
        {"123456789012345", true, "123456789012345"},  // 15
        {"073000123", false, ""},                      // 9
        {"1234567890123456", false, ""},               // 16
        {"61-7-3000-1234", false, ""},
        {"6173000abcd", false, ""},
        {"+++61730001234", true, "61730001234"},
        // Tabs and line feeds must not travel to the service.
        {"6173000\t1234", true, "61730001234"},
        {"61730001234\n", true, "61730001234"},
        {"6\t1\r\n7\v3\f0001234", true, "61730001234"},
        {"\t\t\t\t\t\t\t\t\t\t", false, ""},  // ten white-space characters are no number
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // The order matters: the length limits apply to the cleaned text, so ten tabs count as an
        // empty number and not as ten characters.
        std::string cleaned = CleanFaxNumber(c.typed);
        EXPECT_EQ(IsValidFaxNumber(cleaned), c.valid) << '"' << c.typed << '"';
        if (c.valid) {
            EXPECT_EQ(cleaned, c.sent) << '"' << c.typed << '"';
        }
    }
}

struct EmailCase {
    const char* address;
    bool valid;
};

TEST(Email, AddressRules) {
    const EmailCase cases[] = {
        {"a@b.cd", true},          {"a@b.cdef", false},  // four characters after the last "."
        {"a@b.cde", true},         {"first_last@b.cd", true}, {"a@b_c.cd", false},  // "_" after the "@"
        {"a@b@c.cd", false},       {"ab@cdef", false},                              // no "."
        {"a.bcd", false},                                                           // no "@"
        {"a@.c", false},                                                            // fewer than 5 characters
        {" a@b.cd", false},                                                         // leading blank
        {"j\xc3\xa9@b.cd", false},                                                  // accented letter
        {"A-B.C@D-E.COM", true},   {"a+b@c.cd", false},       {"a@b.c.", true},     // nothing after the last "."
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.address), c.valid) << c.address;
}

struct CheckCase {
    const char* name;
    const char* token;
    const char* to;
    const char* from;
    const char* email;
    const char* message;  // empty when the checks pass
    // Stays empty for a failing case, even where an earlier number in To was valid, as in
    // "61711111111;12345".
    std::vector<std::string> numbers;
};

// The order is token, presence of a number, validity of the numbers, then e-mail. Rows with two
// faults pin it down: "123" together with "bad" must give the number message.
TEST(CheckPrintToFaxFields, ChecksInOrderWithTheirMessages) {
    const CheckCase cases[] = {
        {"token first, even with every field empty", "", "", "", "", kNoTokenMessage, {}},
        {"To empty", "T", "", "", "", kNoNumberMessage, {}},
        {"only separators", "T", ";;;", "", "", kNoNumberMessage, {}},
        {"two numbers, empty pieces dropped",
         "T",
         "61711111111;;61722222222;",
         "",
         "",
         "",
         {"61711111111", "61722222222"}},
        {"the same number twice is sent twice",
         "T",
         "61711111111;61711111111",
         "",
         "",
         "",
         {"61711111111", "61711111111"}},
        {"second number invalid", "T", "61711111111;12345", "", "", kBadNumberMessage, {}},
        {"number before e-mail", "T", "123", "", "bad", kBadNumberMessage, {}},
        {"bad e-mail", "T", "61711111111", "", "bad", kBadEmailMessage, {}},
        {"empty e-mail and From pass", "T", "+61 7 1111 1111", "", "", "", {"61711111111"}},
        {"From is not checked", "T", "61711111111", "abc", "a@b.cd", "", {"61711111111"}},
    };
    for (const auto& c : cases) {
        PrintToFaxFields fields;
        fields.to = c.to;
        fields.from = c.from;
        fields.email = c.email;
        FieldCheck check = CheckPrintToFaxFields(c.token, fields);
        // An empty message stands for success, so ok and message can never disagree in a row.
        EXPECT_EQ(check.ok, std::string(c.message).empty()) << c.name;
        EXPECT_EQ(check.message, c.message) << c.name;
        EXPECT_EQ(check.numbers, c.numbers) << c.name;
    }
}

}  // namespace
}  // namespace zelto::ui
