/*
 * Computes the date range for querying waiting faxes and compares fax numbers as text.
 */
#include "ZeltoSRV/pending_query.h"

#include "common/timetext.h"

namespace zelto::srv {

QueryWindow MakeQueryWindow(std::string_view saved, const platform::LocalTime& now) {
    platform::LocalTime from;
    if (!ReadSavedTime(saved, from)) ReadSavedTime("", from);
    return {QueryTime(AddSeconds(from, -3 * 3600)), QueryTime(AddSeconds(now, 86400))};
}

bool NumberMatches(std::string_view entryNumbers, std::string_view pendingNumber) {
    // Only one zero goes: "0049" becomes "049". An empty pendingNumber is found in any entry.
    if (!entryNumbers.empty() && entryNumbers.front() == '0') entryNumbers.remove_prefix(1);
    return entryNumbers.find(pendingNumber) != std::string_view::npos;
}

}  // namespace zelto::srv
