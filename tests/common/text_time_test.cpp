#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timetext.h"

using namespace zelto;

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitText, DropsEmptyPiecesAndDefaultsToComma) {
    struct Case {
        const char* text;
        const char* sep;
        Pieces expected;
    };
    const Case cases[] = {
        {"1|dG9r|6171|Office Laser|1|2024|", "|", {"1", "dG9r", "6171", "Office Laser", "1", "2024"}},
        {"1|tok|6171||1|t|", "|", {"1", "tok", "6171", "1", "t"}},
        {"a,b,,c,", "", {"a", "b", "c"}},
        {"", "|", {}},
        {"|||", "|", {}},
        {"a--b----c", "--", {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, c.sep), c.expected) << c.text;
}

TEST(TimeTexts, FormatTheLocalTimeWithZeroPadding) {
    platform::LocalTime t{2024, 1, 5, 9, 3, 7, 45};
    EXPECT_EQ(LogDate(t), "01-05-2024");
    EXPECT_EQ(LogTime(t), "09:03:07");
    EXPECT_EQ(Mmddyyyy(t), "01052024");
    EXPECT_EQ(Yyyymmdd(t), "20240105");
    EXPECT_EQ(FileStamp(t), "01052024-090307-045");
    EXPECT_EQ(QueryTime(platform::LocalTime{2024, 5, 1, 9, 5, 0, 0}), "2024-05-01T09%3A05%3A00");
    EXPECT_EQ(QueryTime(platform::LocalTime{2024, 12, 31, 23, 59, 58, 999}), "2024-12-31T23%3A59%3A58");
}

}  // namespace
