#include "common/http_transport.h"

// Placeholder so that callers can build against the interface; the libcurl
// implementation follows.

std::string RequestBody::Join() const {
    std::string all;
    all.reserve(static_cast<size_t>(size_));
    for (auto p : pieces_) all.append(p);
    return all;
}

TransportLimits GetTransportLimits() { return {}; }
void SetTransportLimits(const TransportLimits&) {}
void SetTransportCaFile(const std::string&) {}

HttpGetResult HttpGet(const std::string&, const std::vector<std::string>&, const std::string&,
                      const TransferProgress&) {
    return {};
}

CVorelServer::~CVorelServer() = default;

int CVorelServer::PutRequest(const std::string& url, const std::string& faxes, const std::string& body) {
    return PutRequest(url, faxes, RequestBody(body));
}

int CVorelServer::PutRequest(const std::string&, const std::string&, const RequestBody&) {
    m_strResponse.clear();
    return kHttpNoHandle;
}

std::string CVorelServer::GetRequest(const std::string&) { return {}; }

void ZeltoCurl::GlobalInit() {}
int ZeltoCurl::PutRequest(const std::string&) { return kHttpNoHandle; }
