#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zelto {

// A program whose single-instance lock could not be taken at all (not: another copy of
// it holds the lock) ends without doing its work; it says so in the user's day log, so
// that the user can learn why. `why` comes from platform::InstanceLock::TryAcquire.
void LogLockRefusal(std::string_view program, const std::string& why, const platform::Clock& clock);

}  // namespace zelto
