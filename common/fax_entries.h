#pragma once

#include <string>
#include <vector>

#include "common/ini.h"
#include "platform/clock.h"

namespace zelto {

// One Fax-to-Print entry as stored in ITEMn: the fields of the line in their places.
// An empty field stays empty where it stands (an entry saved without a printer has
// an empty `printer`, its flag and time where they belong).
struct FaxToPrintEntry {
    std::string itemNumber;  // field 0
    std::string token;       // field 1, decoded
    std::string faxNumbers;  // field 2, "," separated
    std::string printer;     // field 3
    std::string enabled;     // field 4, "1" when on
    std::string savedTime;   // field 5, or the time of reading when the line has none

    bool IsEnabled() const { return enabled == "1"; }
};

// Why the faxes of an entry that is on cannot be printed, as one line for the log
// (the token is not named); empty when they can, or when the entry is off.
std::string EntryProblem(const FaxToPrintEntry& entry);

// One row of the settings grid, in column order.
struct FaxToPrintRow {
    std::string itemNumber;
    std::string token;  // clear text; encoded when written
    std::string faxNumbers;
    std::string printer;
    std::string enabled;
    std::string savedTime = {};  // empty: the time of writing
};

// Reads COUNT and ITEM0 .. ITEM(COUNT-1) from one snapshot of the file. A line with
// fewer than five fields, or whose token is not Base64, cannot be interpreted and is
// skipped; the others are returned.
std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const CIni& ini, const platform::Clock& clock);
std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const IniSnapshot& snapshot, const platform::Clock& clock);

// Writes COUNT and one ITEMn line per row (five fields and the saved time, each
// followed by "|"; a row without a saved time gets the time of writing, taken anew
// for every line) in one replacement of the file. ITEM keys past the new COUNT are
// left alone.
bool WriteFaxToPrintEntries(CIni& ini, const std::vector<FaxToPrintRow>& rows, const platform::Clock& clock);

}  // namespace zelto
