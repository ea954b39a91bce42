#include "common/update/build_config.h"
#include "common/update/update_transport.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "platform/system.h"

namespace zeltoui {

PrintToFaxEnvironment PrintToFaxEnvironment::Production() {
    PrintToFaxEnvironment env;
    env.programFolder = platform::ProgramFolder();
    env.defaultPrintServer = BuiltInPrintServer();
    env.updateSource = UpdateSource::BuiltIn();
    env.makeUpdateTransport = [] { return std::make_unique<CVorelUpdateTransport>(); };
    env.submit = &SubmitFax;
    return env;
}

}  // namespace zeltoui
