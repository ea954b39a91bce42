#include "ZeltoSRV/srv_http.h"

#include "common/fax_api/headers.h"

namespace zelto::srv {

std::vector<std::string> CSrvFaxHttp::HeaderLines() const {
    std::vector<std::string> lines;
    lines.reserve(m_headers.size() + 1);
    for (const auto& [name, value] : m_headers) lines.push_back(name + ": " + value);
    lines.emplace_back(kReceiveNoCacheLine);
    return lines;
}

namespace {

FaxGetResult FromTransport(HttpGetResult r) {
    FaxGetResult out;
    out.ok = r.result == kHttpCompleted;
    out.status = r.status;
    out.body = std::move(r.body);
    out.message = std::move(r.error);
    return out;
}

}  // namespace

FaxGetResult CSrvFaxHttp::Get(const std::string& url, uint64_t maxBodyBytes, long totalSeconds) {
    return FromTransport(HttpGet(url, HeaderLines(), m_userAgent, {}, {maxBodyBytes, totalSeconds}));
}

FaxGetResult CSrvFaxHttp::GetStreamed(const std::string& url, const BodySink& sink, uint64_t maxBodyBytes,
                                      long totalSeconds) {
    return FromTransport(HttpGetStreamed(url, sink, HeaderLines(), m_userAgent, {maxBodyBytes, totalSeconds}));
}

}  // namespace zelto::srv
