#include "common/update/update_transport.h"

#include "common/http_transport.h"

namespace zelto {

std::string CVorelUpdateTransport::Get(const std::string& url) {
    zelto::CVorelServer server;
    server.m_strBaseUrl = url;
    return server.GetRequest("");
}

std::optional<std::string> CVorelUpdateTransport::Download(const std::string& url, const DownloadProgress& progress) {
    zelto::CVorelServer server;
    server.m_strBaseUrl = url;
    if (progress) {
        server.SetProgressCallback([progress](uint64_t done, uint64_t total) {
            progress(done, total);
            return true;
        });
    }
    std::string body = server.GetRequest("");
    // GetRequest gives the body only for status 200; an empty package is no package.
    if (body.empty()) return std::nullopt;
    return body;
}

}  // namespace zelto
