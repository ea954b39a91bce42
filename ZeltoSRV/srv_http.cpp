/*
 * Turns the stored headers into "name: value" lines, sends one GET and moves the transport's
 * answer into a FaxGetResult.
 */
#include "ZeltoSRV/srv_http.h"

#include <vector>

#include "common/fax_api/headers.h"

namespace zelto::srv {

FaxGetResult CSrvFaxHttp::Get(const std::string& url, uint64_t maxBodyBytes, long totalSeconds) {
    std::vector<std::string> lines;
    lines.reserve(m_headers.size() + 1);
    for (const auto& [name, value] : m_headers) lines.push_back(name + ": " + value);
    lines.emplace_back(kReceiveNoCacheLine);

    HttpGetResult r = HttpGet(url, lines, m_userAgent, {}, {maxBodyBytes, totalSeconds});
    FaxGetResult out;
    // Rests on the transport's result alone; the HTTP status is passed on unjudged.
    out.ok = r.result == kHttpCompleted;
    out.status = r.status;
    out.body = std::move(r.body);
    out.message = std::move(r.error);
    return out;
}

}  // namespace zelto::srv
