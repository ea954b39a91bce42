#include "ZeltoUI/settings/fax_number_lookup.h"

#include "common/fax_api/active_fax_numbers.h"
#include "common/http_transport.h"

namespace zelto::ui {

std::string LookupActiveFaxNumbers(const std::string& baseUrl, const std::string& token, const LookupStopped& stopped) {
    // A transport object per lookup keeps the call free of shared state, so a worker
    // thread may run it while the dialog stays responsive.
    CVorelServer server;
    server.m_strBaseUrl = baseUrl;
    if (stopped) server.SetProgressCallback([stopped](uint64_t, uint64_t) { return !stopped(); });
    return server.GetRequest(ActiveFaxNumbersPath(token));
}

}  // namespace zelto::ui
