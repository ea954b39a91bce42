#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace zelto::srv {

// Text-level reading of the fax service's answers and the query window. No I/O here.

// One waiting fax as the UnretrievedFaxes answer lists it.
struct PendingFax {
    std::string id;      // text between "ID": and the next comma, unchanged
    std::string number;  // text between "Number": and the next comma, quotes removed
    bool zeroPage = false;
};

// Walks every "ID": of the answer in order.
std::vector<PendingFax> ScanPendingAnswer(std::string_view text);

// True when the first "NumberOfPages": at or after `idPos` has a value starting with "0".
bool IsZeroPageFax(std::string_view text, size_t idPos);

// The entry's saved time as stored ("2024-05-01T09%3A05%3A00"). Texts of 11
// characters or fewer give 1 January 2000, 01:01:01. False when a longer text is not
// a date and time; `out` is then left alone.
bool ReadSavedTime(std::string_view saved, platform::LocalTime& out);

struct QueryWindow {
    std::string dateFrom;  // saved time minus 3 hours
    std::string dateTo;    // now plus 1 day
};

// A saved time that cannot be read opens the window at 1 January 2000, so that no
// waiting fax falls outside it.
QueryWindow MakeQueryWindow(std::string_view saved, const platform::LocalTime& now);

// Calendar arithmetic on local times (no time-zone shifts, as the stored texts carry none).
platform::LocalTime AddSeconds(const platform::LocalTime& t, long long seconds);

// The entry's fax-number text with one leading "0" dropped, searched for the fax's
// receiving number as plain text.
bool NumberMatches(std::string_view entryNumbers, std::string_view pendingNumber);

// Every occurrence of the token in `text` replaced by a mask, for logs and traces.
std::string MaskToken(std::string text, std::string_view token);

// The "Response": document of a fax document answer: the text up to the first "}"
// with double quotes removed. False when the answer has no "Response": at all.
bool ExtractDocument(std::string_view answer, std::string& document);

// White space removed at both ends (blanks, tabs, line breaks).
std::string TrimWhite(std::string_view text);

}  // namespace zelto::srv
