/*
 * Gathers the real folders, files, print server, update source and fax functions into one
 * PrintToFaxEnvironment, which is returned by value.
 */
#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "common/history/fax_history.h"
#include "common/update/update_transport.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto::ui {

PrintToFaxEnvironment PrintToFaxEnvironment::Production() {
    PrintToFaxEnvironment env;
    env.programFolder = platform::ProgramFolder();
    env.userSettingsFile = platform::UserSettingsFile();
    env.logFolder = platform::UserLogFolder();
    env.historyFile = zelto::FaxHistory::DefaultFileName();
    env.defaultPrintServer = BuiltInPrintServer();
    env.updateSource = UpdateSource::BuiltIn();
    // A factory, not a finished transport: each call makes a new one, which the caller owns.
    env.makeUpdateTransport = [] { return std::make_unique<CVorelUpdateTransport>(); };
    env.submit = &zelto::SubmitFax;
    env.record = &zelto::RecordSentFax;
    return env;
}

}  // namespace zelto::ui
