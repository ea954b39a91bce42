/*
 * Holds the Fax-to-Print rows while they are edited and turns them back into what is stored. Load
 * fills the rows from the entries and keeps a snapshot of tokens, enabled states and saved times;
 * Append and Delete change the rows but not that snapshot. ToStored compares the two to decide
 * which saved times survive, and MarkStored makes the rows just written the new snapshot. Printer
 * choices travel as text, the current value first and one option per line after it.
 */
#include "ZeltoUI/settings/dialog/fax_to_print_list.h"

#include "common/text.h"

namespace zelto::ui {

namespace {

// Splits at every line break, keeping empty pieces: an empty current value still
// takes the first place.
std::vector<std::string> SplitLinesKeepingEmpty(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        // At least one piece comes out even for empty text, so Parse may take the front:
        // "\nHall\nLab" gives "", "Hall" and "Lab".
        pieces.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) return pieces;
        start = nl + 1;
    }
}

}  // namespace

PrinterChoice PrinterChoice::Parse(std::string_view optionText) {
    PrinterChoice c;
    c.options = SplitLinesKeepingEmpty(optionText);
    const std::string current = c.options.front();
    for (size_t k = 1; k < c.options.size(); ++k) {
        if (EqualsIgnoreCase(c.options[k], current)) {
            c.options.erase(c.options.begin());
            // With the leading value gone each option moves down by one. "lab\nHall\nLab" matches
            // at k 2 and selects index 1, and the text takes the listed spelling "Lab".
            c.SelectIndex(static_cast<int>(k) - 1);
            return c;
        }
    }
    // A current printer missing from the list stays as the first option and is remembered apart,
    // without a call to SelectIndex.
    c.unlisted = current;
    return c;
}

void PrinterChoice::SelectIndex(int index) {
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    selection = index;
    text = options[static_cast<size_t>(index)];
}

std::string NormaliseCheckText(std::string text) {
    // A text without a state counts as off: "" becomes "0" and "Yes" becomes "0Yes".
    if (text.empty() || (text.front() != '1' && text.front() != '0')) text.insert(0, "0");
    return text;
}

std::string ToggleCheckText(std::string text) {
    text = NormaliseCheckText(std::move(text));
    text.front() = text.front() == '1' ? '0' : '1';
    return text;
}

std::vector<std::string> AssignablePrinters(const std::vector<std::string>& printers,
                                            const std::function<bool(std::string_view)>& isOwnPrinter) {
    std::vector<std::string> out;
    for (const auto& p : printers)
        if (!isOwnPrinter(p)) out.push_back(p);
    return out;
}

std::string PrinterOptionsText(const std::vector<std::string>& assignable) {
    std::string text;
    for (const auto& p : assignable) text += "\n" + p;
    return text;
}

std::string NewRowPrinterText(const std::vector<std::string>& assignable) {
    if (assignable.empty()) return {};
    // The first printer appears twice, as current value and as option, so Parse selects index 0.
    return assignable.front() + PrinterOptionsText(assignable);
}

PopupScroll ScrollToSelection(int selection) {
    if (selection < kMaxVisiblePrinters) return {0, selection};
    // The selection becomes the last row in view: with six visible, selection 8 gives top 3 and
    // position 5 below it.
    return {selection - (kMaxVisiblePrinters - 1), kMaxVisiblePrinters - 1};
}

std::vector<std::string> SavedTimesFor(const std::vector<FaxToPrintRow>& rows, const std::vector<StoredToken>& stored) {
    std::vector<bool> taken(stored.size(), false);
    std::vector<std::string> times;
    for (const auto& r : rows) {
        std::string time;
        for (size_t k = 0; k < stored.size(); ++k) {
            if (taken[k] || stored[k].token != r.token) continue;
            taken[k] = true;
            // A row switched on since it was stored starts without a saved time. Each stored token
            // serves one row only, so duplicates are paired in order.
            if (stored[k].enabled || r.enabled != "1") time = stored[k].savedTime;
            break;
        }
        times.push_back(std::move(time));
    }
    return times;
}

std::vector<std::string> RowsWithoutPrinter(const std::vector<FaxToPrintRow>& rows) {
    std::vector<std::string> named;
    for (const auto& r : rows) {
        if (r.enabled != "1" || !Trim(r.printer).empty()) continue;
        named.push_back("item " + r.itemNumber + (r.faxNumbers.empty() ? "" : " (fax numbers " + r.faxNumbers + ")"));
    }
    return named;
}

void FaxToPrintList::Load(const std::vector<FaxToPrintEntry>& entries, const std::vector<std::string>& assignable) {
    m_rows.clear();
    m_stored.clear();
    for (const auto& e : entries) m_stored.push_back({e.token, e.IsEnabled(), e.savedTime});
    const std::string options = PrinterOptionsText(assignable);
    for (const auto& e : entries) {
        FaxToPrintGridRow r;
        r.itemNumber = e.itemNumber;
        r.token = e.token;
        r.faxNumbers = e.faxNumbers;
        r.printer = PrinterChoice::Parse(e.printer + options);
        r.enabled = e.IsEnabled() ? "1" : "0";
        m_rows.push_back(std::move(r));
    }
}

void FaxToPrintList::Append(std::string token, std::string faxNumbers, std::string_view printerOptionText) {
    FaxToPrintGridRow r;
    r.itemNumber = std::to_string(m_rows.size() + 1);
    r.token = std::move(token);
    r.faxNumbers = std::move(faxNumbers);
    r.printer = PrinterChoice::Parse(printerOptionText);
    r.enabled = "1";
    m_rows.push_back(std::move(r));
}

bool FaxToPrintList::Delete(int row) {
    if (row < 0 || row >= Count()) return false;
    m_rows.erase(m_rows.begin() + row);
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i].itemNumber = std::to_string(i + 1);
    return true;
}

std::vector<FaxToPrintRow> FaxToPrintList::ToStored() const {
    std::vector<FaxToPrintRow> out;
    for (const auto& r : m_rows)
        out.push_back({r.itemNumber, r.token, r.faxNumbers, r.printer.Stored(), IsChecked(r.enabled) ? "1" : "0"});
    // Needs the finished rows, as it compares enabled with "1" and gives one time per row in the
    // same order.
    std::vector<std::string> times = SavedTimesFor(out, m_stored);
    for (size_t i = 0; i < out.size(); ++i) out[i].savedTime = std::move(times[i]);
    return out;
}

void FaxToPrintList::MarkStored(const std::vector<FaxToPrintRow>& written) {
    // After this, a row that was just switched on counts as stored on, and the next ToStored keeps
    // its written time.
    m_stored.clear();
    for (const auto& r : written) m_stored.push_back({r.token, r.enabled == "1", r.savedTime});
}

}  // namespace zelto::ui
