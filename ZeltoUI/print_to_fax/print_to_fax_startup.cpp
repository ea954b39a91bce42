#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"

#include "common/timetext.h"
#include "platform/system.h"

namespace zelto::ui {

PrintToFaxSettings ReadPrintToFaxSettings(const zelto::CIni& ini, const std::string& defaultPrintServer) {
    // One read of the file, so a save in progress elsewhere cannot mix old and new keys.
    zelto::IniSnapshot snap = ini.Load();
    PrintToFaxSettings s;
    s.token = zelto::DecodeToken(snap.ReadString("TOKEN"));
    s.printServer = snap.ReadString("HTTP_PRINT_SERVER", defaultPrintServer);
    s.printToFax = snap.ReadFlag("ISPRINTTOFAX", true);
    s.checkForUpdates = snap.ReadFlag("CHECKFORUPDATES", false);
    s.defaultEmail = snap.ReadString("DEFAULT_EMAIL");
    s.defaultFrom = snap.ReadString("DEFAULT_FROM_FAX_NO");
    return s;
}

std::string SettingsPath(const std::string& programFolder) { return programFolder + "Settings.ini"; }

void SetUpPrintToFaxLog(zelto::CLogFile& log, const std::string& logFolder, const platform::Clock& clock) {
    log.SetPolicy(zelto::kZeltoUILogPolicy);
    // No folder, no log: never a file in whatever the working folder is.
    log.SetLogFile(logFolder.empty() ? std::string() : logFolder + zelto::Mmddyyyy(clock.Now()) + ".log");
    log.SetLabels("Print to Fax", "ZeltoUI");
}

}  // namespace zelto::ui
