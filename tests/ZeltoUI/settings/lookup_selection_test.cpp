// The check marks of the fax number selection, without a window.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ZeltoUI/settings/fax_number_selection.h"

namespace {

using zelto::ui::CFaxNumberSelection;

const std::vector<std::string> kThree = {"61255550101", "61255550102", "61255550103"};

// The check marks as a text: "Select All" first, "x" checked, "." unchecked.
std::string Marks(const CFaxNumberSelection& s) {
    std::string m;
    for (int i = 0; i < s.ItemCount(); ++i) m += s.IsChecked(i) ? 'x' : '.';
    return m;
}

struct SelectionCase {
    const char* name;
    std::vector<std::string> available;
    std::string preselection;
    std::vector<int> selections;  // items the list's selection moves to, in order
    std::string marks;            // afterwards
    std::string result;           // the checked numbers joined
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ChecksFollowTheRules) {
    const auto& c = GetParam();
    CFaxNumberSelection s;
    s.Fill(c.available, c.preselection);
    for (int item : c.selections) s.Select(item);
    EXPECT_EQ(Marks(s), c.marks);
    EXPECT_EQ(s.CheckedNumbers(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"NoPreselectionChecksAll", kThree, "", {}, "xxxx", "61255550101,61255550102,61255550103"},
        SelectionCase{
            "PreselectionChecksItsNumbers", kThree, "61255550103,61255550101", {}, ".x.x", "61255550101,61255550103"},
        SelectionCase{"PreselectionOfAllKeepsSelectAll",
                      kThree,
                      "61255550101,61255550102,61255550103",
                      {},
                      "xxxx",
                      "61255550101,61255550102,61255550103"},
        // Exact and case-sensitive; empty pieces are dropped; blanks count.
        SelectionCase{"PreselectionIsExact", {"A1", "a1", "61255550102"}, ",a1,, 61255550102", {}, "..x.", "a1"},
        SelectionCase{"UnknownPreselectionChecksNothing", kThree, "61299999999", {}, "....", ""},
        SelectionCase{"SelectAllUnchecksEverything", kThree, "", {0}, "....", ""},
        SelectionCase{"SelectAllChecksEverythingWhenUnchecked",
                      kThree,
                      "61255550102",
                      {0},
                      "xxxx",
                      "61255550101,61255550102,61255550103"},
        SelectionCase{"SelectingANumberTogglesIt", kThree, "", {2}, ".x.x", "61255550101,61255550103"},
        SelectionCase{"LastNumberBackChecksSelectAll",
                      kThree,
                      "61255550101,61255550103",
                      {2},
                      "xxxx",
                      "61255550101,61255550102,61255550103"},
        // Arrow keys: each item the selection lands on toggles.
        SelectionCase{"ArrowDownThroughTheList", kThree, "", {1, 2, 3}, "....", ""},
        SelectionCase{"ArrowDownAndBackUp", kThree, "", {1, 2, 1}, ".x.x", "61255550101,61255550103"},
        // The selection does not change when the selected item is chosen again.
        SelectionCase{"SameItemAgainChangesNothing", kThree, "", {2, 2, 2}, ".x.x", "61255550101,61255550103"},
        SelectionCase{"SelectAllAgainChangesNothing", kThree, "", {0, 0}, "....", ""},
        // With one number "Select All" takes the ordinary steps and ends unchecked.
        SelectionCase{"SelectAllWithOneNumber", {"61255550101"}, "", {0}, ".x", "61255550101"},
        SelectionCase{"OutOfRangeIsIgnored", kThree, "", {-1, 4, 99}, "xxxx", "61255550101,61255550102,61255550103"},
        SelectionCase{"NoNumbers", {}, "", {0}, ".", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Selection, FillStartsOverWithoutASelection) {
    CFaxNumberSelection s;
    s.Fill(kThree, "");
    s.Select(1);
    s.Fill(kThree, "");
    EXPECT_EQ(s.SelectedItem(), -1);
    EXPECT_EQ(Marks(s), "xxxx");
    EXPECT_EQ(s.ItemText(0), "Select All");
    EXPECT_EQ(s.ItemText(3), "61255550103");
    EXPECT_TRUE(s.Select(1));  // the earlier selection is gone, so this is a change
    EXPECT_EQ(Marks(s), "..xx");
}

}  // namespace
