#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fax_entries.h"

namespace zelto::ui {

// The value of a printer cell: a choice among options. Built from an option text
// "current\noption\noption...": when the current value is among the options
// (compared without regard to case) that option is selected; otherwise nothing is,
// and the current value is kept as the first option so the user can pick it again.
struct PrinterChoice {
    std::vector<std::string> options;
    int selection = -1;
    std::string text;      // the selected option, empty when none
    std::string unlisted;  // the current value when no option matched it

    static PrinterChoice Parse(std::string_view optionText);
    void SelectIndex(int index);
    // What is saved: the selected option or, while none is selected, the value that was
    // stored, so that a printer the print system did not list is not lost.
    const std::string& Stored() const { return selection >= 0 ? text : unlisted; }
};

// A check cell's value: "1" or "0", possibly followed by a label. A value that starts
// with neither gets "0" in front ("x" becomes "0x").
std::string NormaliseCheckText(std::string text);
std::string ToggleCheckText(std::string text);
inline bool IsChecked(std::string_view checkText) { return !checkText.empty() && checkText.front() == '1'; }

// The printers a Fax-to-Print entry may use: every name for which `isOwnPrinter` (the
// suite's virtual printer) is false, in the order given.
std::vector<std::string> AssignablePrinters(const std::vector<std::string>& printers,
                                            const std::function<bool(std::string_view)>& isOwnPrinter);
// The options appended to a stored printer name: "\n" before every assignable name.
std::string PrinterOptionsText(const std::vector<std::string>& assignable);
// The option text of a new row: the first assignable printer as current value, then
// the options; empty without any printer.
std::string NewRowPrinterText(const std::vector<std::string>& assignable);

// How many options the printer list shows at once; more get a scroll bar.
inline constexpr int kMaxVisiblePrinters = 6;
// Where the list opens for a selection: its top visible option and the highlighted
// row, so that the selection is visible (in the bottom row when it lies further down).
struct PopupScroll {
    int top = 0;
    int highlight = -1;
};
PopupScroll ScrollToSelection(int selection);
inline int VisiblePopupRows(int optionCount) {
    return optionCount < kMaxVisiblePrinters ? optionCount : kMaxVisiblePrinters;
}

// One row of the Fax-to-Print grid.
struct FaxToPrintGridRow {
    std::string itemNumber;  // 1-based, as shown
    std::string token;       // clear text
    std::string faxNumbers;  // "," separated
    PrinterChoice printer;
    std::string enabled;  // check text
};

// A token as the settings file last held it: whether its entry was on, and its saved time.
struct StoredToken {
    std::string token;
    bool enabled = false;
    std::string savedTime;
};

// The saved time each row is written with (empty: the time of the save). A token
// that the file already held keeps its time, so faxes that have been waiting at the
// service since before the save are still asked for. A token new to the list, or one
// switched on, starts at the save, so no history the user never asked for is printed.
// A token listed twice is matched in order.
std::vector<std::string> SavedTimesFor(const std::vector<FaxToPrintRow>& rows, const std::vector<StoredToken>& stored);

// The rows that are on but have no printer, named for the user: "item N" and its fax
// numbers. Empty when every row that is on has one.
std::vector<std::string> RowsWithoutPrinter(const std::vector<FaxToPrintRow>& rows);

// The grid's rows as the settings dialog edits them.
class FaxToPrintList {
public:
    // The stored entries, each printer cell offered the assignable printers.
    void Load(const std::vector<FaxToPrintEntry>& entries, const std::vector<std::string>& assignable);

    // Appends a row numbered after the last one, enabled.
    void Append(std::string token, std::string faxNumbers, std::string_view printerOptionText);
    // Removes a row; the rows below move up and every row is numbered anew from 1.
    bool Delete(int row);

    int Count() const { return static_cast<int>(m_rows.size()); }
    const FaxToPrintGridRow& Row(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    FaxToPrintGridRow& Row(int row) { return m_rows.at(static_cast<size_t>(row)); }

    // The rows as they are written to the settings file, each with the saved time it
    // keeps (SavedTimesFor; empty for the time of the save).
    std::vector<FaxToPrintRow> ToStored() const;
    // The rows have been written as `written`: their tokens and times are the file's now.
    void MarkStored(const std::vector<FaxToPrintRow>& written);

private:
    std::vector<FaxToPrintGridRow> m_rows;
    std::vector<StoredToken> m_stored;  // the list as the file holds it
};

}  // namespace zelto::ui
