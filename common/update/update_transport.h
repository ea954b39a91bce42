#pragma once

#include "common/update/updater.h"

namespace zelto {

// The update check's requests through the fax client's transport (CVorelServer).
class CVorelUpdateTransport final : public IUpdateTransport {
public:
    std::string Get(const std::string& url) override;
    std::optional<std::string> Download(const std::string& url, const DownloadProgress& progress) override;
};

}  // namespace zelto
