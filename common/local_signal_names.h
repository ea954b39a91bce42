#pragma once

namespace zelto {

// Local signals between the suite's programs of one user: name and message.
inline constexpr const char* kServiceSignalName = "ZeltoService";     // ZeltoSRV listens
inline constexpr const char* kServiceSignalReload = "133";            // settings saved: poll now
inline constexpr const char* kSettingsSignalName = "Zelto Settings";  // the open settings dialog listens
inline constexpr const char* kSettingsSignalRaise = "raise";          // come to the front

}  // namespace zelto
