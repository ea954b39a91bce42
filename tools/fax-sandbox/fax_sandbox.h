#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A local stand-in for the fax service and the update server, for tests and the
// demo. Listens on 127.0.0.1 only. Thread-safe: the server answers on its own
// threads while a test adds data and reads what was recorded.
//
// Requests it answers (paths below the base URL):
//   PUT V1.1/SendFaxes?token=T                          (faxes header, JSON array body)
//   GET v1/ReceiveFaxes/ActiveFaxNumbers?token=T
//   GET v1/ReceiveFaxes/UnretrievedFaxes?token=T&dateFrom=..&dateTo=..
//   GET v1/ReceiveFax/ID/Document?token=T&outputType=pdf
//   PUT v1/ReceiveFax/ID/Retrieved?token=T
// plus the static files and update answers a test configures, and
//   GET _sandbox/state                                  (everything recorded, as JSON)
//
// The token is the raw text after "token=" (up to "&dateFrom=" or "&outputType="
// where those follow), never URL-decoded, so it arrives exactly as the client put it.
// An unknown token is answered with status 401 and an empty body.

enum class SandboxRequest { Any, SendFaxes, ActiveFaxNumbers, UnretrievedFaxes, Document, Retrieved, Other };

const char* SandboxRequestName(SandboxRequest kind);

// How the sandbox misbehaves for one token.
struct SandboxBehaviour {
    enum class Kind {
        Normal,
        EmptyBody,          // status 200, no body
        Status,             // `status` with `body` (possibly empty)
        Failure,            // status 200, {"Success":false,"Message":"<message>",...}
        NullDocument,       // document request: "Response":null
        NotBase64Document,  // document request: a Response text that is not Base64
        Slow,               // waits `delayMs`, then answers normally (a late answer)
        Trickle,      // one body byte every `delayMs`: `status` and `body` when a body is set, else the normal answer;
                      // led by white space up to `bytes` when that is larger (a drip that outlasts any limit)
        Stall,        // reads the request, then never answers (until released or stopped)
        Drop,         // sends the status line and headers, then closes the connection
        Sink,         // SendFaxes: counts the body without keeping or parsing it, accepts
        Hold,         // reads the request, then answers normally once released (503 when stopped first)
        StallUpload,  // SendFaxes: stops reading after the first piece of the body (until released or stopped)
        CutShort,     // promises the whole normal answer (Content-Length), sends `bytes` of it (half when 0), closes
        Oversized,    // the normal answer led by white space up to `bytes` (1 GiB when 0), made while it is sent
        FailAcknowledgement,  // Retrieved: status 500 with "Success":false, the fax stays listed; others normal
        ErrorPageDocument,    // document request: `status` (500 when 200) with an HTML error page in Base64 as
                              // its "Response"
    };
    Kind kind = Kind::Normal;
    int status = 200;
    std::string body;
    std::string message;
    int delayMs = 0;
    uint64_t bytes = 0;    // CutShort, Oversized, Trickle: see above
    bool chunked = false;  // Trickle, Oversized: chunked transfer instead of a Content-Length
    int times = -1;        // how many requests it applies to; -1 for all

    static SandboxBehaviour Of(Kind k) {
        SandboxBehaviour b;
        b.kind = k;
        return b;
    }
    static SandboxBehaviour EmptyBody() { return Of(Kind::EmptyBody); }
    static SandboxBehaviour Status(int code, std::string text = {}) {
        SandboxBehaviour b = Of(Kind::Status);
        b.status = code;
        b.body = std::move(text);
        return b;
    }
    static SandboxBehaviour Failure(std::string text) {
        SandboxBehaviour b = Of(Kind::Failure);
        b.message = std::move(text);
        return b;
    }
    static SandboxBehaviour NullDocument() { return Of(Kind::NullDocument); }
    static SandboxBehaviour NotBase64Document() { return Of(Kind::NotBase64Document); }
    static SandboxBehaviour Slow(int ms) {
        SandboxBehaviour b = Of(Kind::Slow);
        b.delayMs = ms;
        return b;
    }
    static SandboxBehaviour Trickle(int msPerByte, std::string text = {}) {
        SandboxBehaviour b = Of(Kind::Trickle);
        b.delayMs = msPerByte;
        b.body = std::move(text);
        return b;
    }
    // One byte every `msPerByte` of an answer `size` bytes long: the normal answer led
    // by white space, which a reader that waited it out would accept.
    static SandboxBehaviour Drip(int msPerByte, uint64_t size) {
        SandboxBehaviour b = Trickle(msPerByte);
        b.bytes = size;
        return b;
    }
    static SandboxBehaviour CutShort(uint64_t sent = 0) {
        SandboxBehaviour b = Of(Kind::CutShort);
        b.bytes = sent;
        return b;
    }
    static SandboxBehaviour Oversized(uint64_t size = 0) {
        SandboxBehaviour b = Of(Kind::Oversized);
        b.bytes = size;
        return b;
    }
    static SandboxBehaviour FailAcknowledgement() { return Of(Kind::FailAcknowledgement); }
    static SandboxBehaviour ErrorPageDocument(int code) {
        SandboxBehaviour b = Of(Kind::ErrorPageDocument);
        b.status = code;
        return b;
    }
    static SandboxBehaviour Stall() { return Of(Kind::Stall); }
    static SandboxBehaviour Drop() { return Of(Kind::Drop); }
    static SandboxBehaviour Sink() { return Of(Kind::Sink); }
    static SandboxBehaviour StallUpload() { return Of(Kind::StallUpload); }
    static SandboxBehaviour Hold() { return Of(Kind::Hold); }
    // A late answer: the whole request is read, the answer comes after `ms`.
    static SandboxBehaviour Late(int ms) { return Slow(ms); }
    SandboxBehaviour& Times(int n) {
        times = n;
        return *this;
    }
    SandboxBehaviour& Chunked() {
        chunked = true;
        return *this;
    }
};

struct SandboxInboxFax {
    std::string id;      // written bare in the answers when it is all digits, else as a JSON string
    std::string number;  // receiving fax number
    int pages = 1;
    std::string pdf;  // document bytes
    std::string receivedTime = "2024-01-05T06:03:07";
    bool retrieved = false;
    int acknowledgements = 0;        // Retrieved requests that went through
    int failedAcknowledgements = 0;  // Retrieved requests a FailAcknowledgement refused
};

struct SandboxRecordedRequest {
    SandboxRequest kind = SandboxRequest::Other;
    std::string method;
    std::string path;                                          // as sent, before "?"
    std::string query;                                         // as sent, after "?", not decoded
    std::string token;                                         // as sent, empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names as received, sorted by name
    std::string body;                                          // empty for a sink request
    uint64_t bodySize = 0;
    int status = 0;               // status of the answer (0 while it has not been decided)
    uint64_t answerBytes = 0;     // body bytes of the answer the peer took
    bool answerComplete = false;  // the whole answer went out

    // First value of a header, names compared without case; nullopt when absent.
    std::optional<std::string> Header(const std::string& name) const;
};

struct SandboxSentFax {
    std::string token;
    std::string faxesHeader;
    std::string faxId;  // the identifier the sandbox answered with
    std::string sendTo;
    std::string sendFrom;
    std::string scheduledSendTime;
    bool isHighQuality = false;
    std::string clientReference;
    int64_t retries = 0;
    std::string subject;
    std::string filename;
    std::string document;  // decoded bytes of Documents[0].Data
    std::string csid;
    std::string callbackUrl;
};

struct SandboxAcknowledgement {
    std::string token;
    std::string id;
    bool known = false;  // the id belonged to the token's inbox
};

class FaxSandbox {
public:
    struct Options {
        int port = 0;      // 0: a free port
        bool tls = false;  // HTTPS with a freshly made self-signed certificate for 127.0.0.1
    };

    FaxSandbox();
    explicit FaxSandbox(Options options);
    ~FaxSandbox();
    FaxSandbox(const FaxSandbox&) = delete;
    FaxSandbox& operator=(const FaxSandbox&) = delete;

    // Starts listening; false (with Error()) when the port cannot be bound.
    bool Start();
    // Releases stalled answers and stops; also done by the destructor.
    void Stop();
    const std::string& Error() const;

    int Port() const;
    // "http://127.0.0.1:PORT/" (https with TLS): the client's HTTP_PRINT_SERVER form.
    std::string BaseUrl() const;
    // BaseUrl() + "v1/": the Fax-to-Print service's API base.
    std::string ApiBaseUrl() const;
    // PEM of the certificate in TLS mode, empty otherwise.
    std::string CertificatePem() const;

    // Accounts and inbox.
    void AddAccount(const std::string& token, std::vector<std::string> activeNumbers = {});
    void AddInboxFax(const std::string& token, SandboxInboxFax fax);  // adds the account when missing

    // Behaviours: the first one set for the token that matches the request kind and
    // has uses left applies.
    void SetBehaviour(const std::string& token, SandboxBehaviour behaviour,
                      SandboxRequest request = SandboxRequest::Any);
    void ClearBehaviours(const std::string& token);
    // Lets every stalled answer go (they are answered with status 503) and every held
    // one (answered normally).
    void ReleaseStalled();
    // How many uploads a StallUpload behaviour is holding (or has held).
    int StalledUploads() const;

    // Static answers at an absolute path ("/zelto/version.json").
    void ServeFile(const std::string& path, std::string content, std::string contentType = "application/octet-stream",
                   int status = 200);
    // {"version":"<version>","url":"<url>"} at `path`.
    void SetUpdateAnswer(const std::string& path, const std::string& version, const std::string& url);

    // Seeds from JSON text (see README.md); "{base}" in texts is replaced by BaseUrl().
    // Throws std::runtime_error with a readable message on bad input.
    void LoadSeed(const std::string& jsonText, const std::string& seedFolder = ".");

    // What was recorded, in arrival order.
    std::vector<SandboxRecordedRequest> Requests() const;
    std::vector<SandboxRecordedRequest> Requests(SandboxRequest kind) const;
    // How many requests of the kind arrived (all of them for Any).
    int RequestCount(SandboxRequest kind) const;
    std::vector<SandboxSentFax> SentFaxes() const;
    std::vector<SandboxAcknowledgement> Acknowledgements() const;
    std::vector<SandboxInboxFax> Inbox(const std::string& token) const;
    void ClearRecords();

    // Everything above as one JSON object (also served at GET /_sandbox/state).
    std::string StateJson() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
