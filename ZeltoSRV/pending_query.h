#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zelto::srv {

// The query window of the waiting faxes and the number match. No I/O here.

struct QueryWindow {
    std::string dateFrom;  // saved time minus 3 hours
    std::string dateTo;    // now plus 1 day
};

// A saved time that cannot be read opens the window at 1 January 2000, so that no
// waiting fax falls outside it.
QueryWindow MakeQueryWindow(std::string_view saved, const platform::LocalTime& now);

// The entry's fax-number text with one leading "0" dropped, searched for the fax's
// receiving number as plain text.
bool NumberMatches(std::string_view entryNumbers, std::string_view pendingNumber);

}  // namespace zelto::srv
