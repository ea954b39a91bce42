#pragma once

#include <string>
#include <vector>

#include "common/ini.h"
#include "platform/clock.h"

namespace zelto {

// One Fax-to-Print entry as stored in ITEMn: the pieces of the line in order.
// An empty field in the middle of a stored line drops out, so the pieces after it
// move up one position (an entry saved without a printer has its enabled flag in
// `printer`); that is how the file has always been read and is kept.
struct FaxToPrintEntry {
    std::string itemNumber;  // piece 0
    std::string token;       // piece 1, decoded
    std::string faxNumbers;  // piece 2, "," separated
    std::string printer;     // piece 3
    std::string enabled;     // piece 4, "1" when on
    std::string savedTime;   // piece 5, or the time of reading when the line has none

    bool IsEnabled() const { return enabled == "1"; }
};

// One row of the settings grid, in column order.
struct FaxToPrintRow {
    std::string itemNumber;
    std::string token;  // clear text; encoded when written
    std::string faxNumbers;
    std::string printer;
    std::string enabled;
};

// Reads COUNT and ITEM0 .. ITEM(COUNT-1) from one snapshot of the file. A line with
// fewer than five pieces, or whose token is not Base64, cannot be interpreted and is
// skipped; the others are returned.
std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const CIni& ini, const platform::Clock& clock);
std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const IniSnapshot& snapshot, const platform::Clock& clock);

// Writes COUNT and one ITEMn line per row (five fields and the saved time, each
// followed by "|", the time taken anew for every line) in one replacement of the
// file. ITEM keys past the new COUNT are left alone.
bool WriteFaxToPrintEntries(CIni& ini, const std::vector<FaxToPrintRow>& rows, const platform::Clock& clock);

}  // namespace zelto
