#pragma once

#include <map>
#include <string>

#include "ZeltoSRV/fax_http.h"
#include "common/http_transport.h"

namespace zelto::srv {

// ZeltoSRV's requests over the shared transport: the GETs with the user agent and the
// headers the client holds, the acknowledgement through ZeltoCurl.
class CSrvFaxHttp final : public IFaxHttp {
public:
    void SetUserAgent(const std::string& agent) override { m_userAgent = agent; }
    void SetHeader(const std::string& name, const std::string& value) override { m_headers[name] = value; }
    FaxGetResult Get(const std::string& url, uint64_t maxBodyBytes = 0, long totalSeconds = 0) override;
    int Put(const std::string& url) override { return ZeltoCurl::PutRequest(url); }

private:
    std::string m_userAgent;
    std::map<std::string, std::string> m_headers;
};

}  // namespace zelto::srv
