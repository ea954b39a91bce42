#pragma once

#include <string>
#include <vector>

namespace zelto::ui {

inline constexpr const char* kSelectAllItem = "Select All";
inline constexpr const char* kMsgSelectAtLeastOneNumber = "Atleast one fax number must be selected.";

// The check marks of the fax number selection list, without a window. Item 0 is
// "Select All", item k + 1 the available number k. Checks change only through the
// operations below, never by a click on a box itself.
class CFaxNumberSelection {
public:
    // Fills the list. An empty preselection checks everything; otherwise a number
    // is checked when it equals one of the preselection's comma-separated pieces.
    void Fill(const std::vector<std::string>& available, const std::string& preselection);

    int ItemCount() const { return static_cast<int>(m_arrItems.size()); }
    const std::string& ItemText(int item) const { return m_arrItems.at(static_cast<size_t>(item)).text; }
    bool IsChecked(int item) const { return m_arrItems.at(static_cast<size_t>(item)).checked; }
    int SelectedItem() const { return m_nSelected; }

    // The list's selection moved to `item` (a click or an arrow key). Selecting the
    // item that is already selected changes nothing, as the list reports no change.
    // Returns whether the selection changed.
    bool Select(int item);

    // The checked numbers in list order, joined with ",". Empty when none is checked.
    std::string CheckedNumbers() const;

private:
    struct Item {
        std::string text;
        bool checked = false;
    };
    void UncheckSelectAllUnlessAllChecked();

    std::vector<Item> m_arrItems;
    int m_nSelected = -1;
};

}  // namespace zelto::ui
