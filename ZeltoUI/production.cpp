/*
 * Fills a PrintToFaxEnvironment with the real program folder, print server, update source and
 * submit function, plus a factory that makes a new update transport per call.
 */
#include "ZeltoUI/build_config.h"
#include "ZeltoUI/update_transport.h"
#include "ZeltoUI/zelto_dialog.h"
#include "platform/system.h"

namespace zeltoui {

PrintToFaxEnvironment PrintToFaxEnvironment::Production() {
    PrintToFaxEnvironment env;
    env.programFolder = platform::ProgramFolder();
    env.defaultPrintServer = BuiltInPrintServer();
    env.updateSource = UpdateSource::BuiltIn();
    env.makeUpdateTransport = [] { return std::make_unique<CVorelUpdateTransport>(); };
    env.submit = &zelto::SubmitFax;
    return env;
}

}  // namespace zeltoui
