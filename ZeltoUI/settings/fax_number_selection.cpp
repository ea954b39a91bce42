/*
 * Keeps the check marks of a number list whose first entry stands for all the others. Fill sets
 * the starting marks, Select changes them as the selection moves, and CheckedNumbers reads the
 * result. Fill and Select both end by correcting the first entry where single numbers may be
 * unchecked.
 */
#include "ZeltoUI/settings/fax_number_selection.h"

#include <algorithm>

#include "common/text.h"

namespace zelto::ui {

void CFaxNumberSelection::Fill(const std::vector<std::string>& available, const std::string& preselection) {
    m_arrItems.clear();
    m_nSelected = -1;
    m_arrItems.push_back({kSelectAllItem, true});
    if (preselection.empty()) {
        for (const auto& number : available) m_arrItems.push_back({number, true});
        return;
    }
    // Preselected numbers that are no longer available get no entry and so drop out of the result.
    std::vector<std::string> chosen = SplitText(preselection, ",");
    for (const auto& number : available) {
        bool checked = std::find(chosen.begin(), chosen.end(), number) != chosen.end();
        m_arrItems.push_back({number, checked});
    }
    UncheckSelectAllUnlessAllChecked();
}

bool CFaxNumberSelection::Select(int item) {
    if (item < 0 || item >= ItemCount() || item == m_nSelected) return false;
    m_nSelected = item;
    // With fewer than two numbers "Select All" takes the ordinary steps below, which
    // leave it unchecked and the numbers as they were.
    if (item == 0 && m_arrItems.size() >= 3) {
        bool all = !m_arrItems[0].checked;
        for (auto& entry : m_arrItems) entry.checked = all;
        return true;
    }
    // The first mark is set on trial and withdrawn below if any number is unchecked. With A and B
    // both checked, selecting A unchecks it, the first mark is cleared and the result is "B";
    // selecting B and then A again leaves only A checked.
    m_arrItems[0].checked = true;
    m_arrItems[static_cast<size_t>(item)].checked = !m_arrItems[static_cast<size_t>(item)].checked;
    UncheckSelectAllUnlessAllChecked();
    return true;
}

std::string CFaxNumberSelection::CheckedNumbers() const {
    std::string joined;
    for (size_t i = 1; i < m_arrItems.size(); ++i) {
        if (!m_arrItems[i].checked) continue;
        if (!joined.empty()) joined += ',';
        joined += m_arrItems[i].text;
    }
    return joined;
}

// Only ever clears the mark, so callers must set it beforehand.
void CFaxNumberSelection::UncheckSelectAllUnlessAllChecked() {
    for (size_t i = 1; i < m_arrItems.size(); ++i) {
        if (!m_arrItems[i].checked) {
            m_arrItems[0].checked = false;
            return;
        }
    }
}

}  // namespace zelto::ui
