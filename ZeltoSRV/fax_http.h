#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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
    // Receives a body piece by piece; false ends the exchange, which then fails.
    using BodySink = std::function<bool(std::string_view piece)>;
    // As Get, but the body goes to `sink` as it arrives and the result's body stays
    // empty. A client that holds whole answers anyway hands the body over in one piece.
    virtual FaxGetResult GetStreamed(const std::string& url, const BodySink& sink, uint64_t maxBodyBytes = 0,
                                     long totalSeconds = 0) {
        FaxGetResult r = Get(url, maxBodyBytes, totalSeconds);
        if (r.ok && !r.body.empty() && !sink(r.body)) {
            r.ok = false;
            r.message = "Failed : the answer could not be taken in";
        }
        r.body.clear();
        return r;
    }
    // An empty-bodied PUT; 1 completed, -1 transport error, -2 no handle.
    virtual int Put(const std::string& url) = 0;
};

}  // namespace zelto::srv
