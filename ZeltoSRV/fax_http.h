#pragma once

#include <cstdint>
#include <string>

namespace zelto::srv {

// Outcome of one GET.
struct FaxGetResult {
    bool ok = false;         // the exchange completed (any status)
    long status = 0;         // HTTP status when ok
    std::string body;        // response body when ok
    unsigned errorCode = 0;  // client's error number when not ok (0: none)
    std::string codeText;    // the client's text for errorCode
    std::string message;     // details of the failure
};

// The requests ZeltoSRV makes: GETs through one client kept for the run, and the
// acknowledgement PUT through the shared transport.
class IFaxHttp {
public:
    virtual ~IFaxHttp() = default;
    virtual void SetUserAgent(const std::string& agent) = 0;
    // Held and sent with every following GET; a second call with the same name
    // replaces the value.
    virtual void SetHeader(const std::string& name, const std::string& value) = 0;
    // `maxBodyBytes` and `totalSeconds` bound the answer (0: no bound); past them the
    // GET fails.
    virtual FaxGetResult Get(const std::string& url, uint64_t maxBodyBytes = 0, long totalSeconds = 0) = 0;
    // An empty-bodied PUT; 1 completed, -1 transport error, -2 no handle.
    virtual int Put(const std::string& url) = 0;
};

}  // namespace zelto::srv
