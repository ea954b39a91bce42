#pragma once

#include <string>

#include "common/ini.h"
#include "common/logfile.h"
#include "platform/clock.h"

namespace zelto::ui {

// The settings the Print-to-Fax dialog reads once when it starts.
struct PrintToFaxSettings {
    std::string token;        // TOKEN, decoded
    std::string printServer;  // HTTP_PRINT_SERVER
    bool printToFax = true;   // ISPRINTTOFAX exactly "1"
    bool checkForUpdates = false;
    std::string defaultEmail;
    std::string defaultFrom;
};

// Reads TOKEN, HTTP_PRINT_SERVER, ISPRINTTOFAX, CHECKFORUPDATES, DEFAULT_EMAIL and
// DEFAULT_FROM_FAX_NO. A TOKEN that is not Base64 gives an empty token, which the
// dialog reports on Submit.
PrintToFaxSettings ReadPrintToFaxSettings(const zelto::CIni& ini, const std::string& defaultPrintServer);

// The machine-wide "Settings.ini" in the program folder.
std::string SettingsPath(const std::string& programFolder);

// Points `log` at `logFolder` + MMDDYYYY + ".log" with the labels "Print to Fax" and
// "ZeltoUI" (no file when `logFolder` is empty). The date is taken once.
void SetUpPrintToFaxLog(zelto::CLogFile& log, const std::string& logFolder, const platform::Clock& clock);

}  // namespace zelto::ui
