#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"

namespace zelto {

class SendFaxesBody;

// One HTTP exchange per call, synchronous, over libcurl. The layer adds no retries
// and no status handling: an exchange that completed counts, whatever its status.

// Result codes of the PUT requests.
inline constexpr int kHttpCompleted = 1;  // the exchange completed (any HTTP status)
inline constexpr int kHttpFailed = -1;    // libcurl reported an error; text in the error field
inline constexpr int kHttpNoHandle = -2;  // no libcurl handle could be created

// How long a peer may keep us waiting. There is deliberately no limit on the total
// time: a large document on a slow line may take as long as it needs while bytes
// keep moving.
struct TransportLimits {
    long connectTimeoutSeconds = 30;  // name lookup, TCP and TLS handshake
    long stallSeconds = 60;           // abort when no byte moves for this long
    // A PUT whose whole body went up waits this long for the first byte of the answer:
    // a service may work on a large fax for minutes before it answers.
    long answerWaitSeconds = kDefaultAnswerWaitSeconds;

    static const long kDefaultAnswerWaitSeconds;
};

// Process-wide limits. Builds with ZELTO_TEST_HOOKS take the defaults from the
// environment when set (ZELTO_HTTP_CONNECT_TIMEOUT, ZELTO_HTTP_STALL_TIMEOUT,
// ZELTO_HTTP_ANSWER_TIMEOUT, whole seconds), so that end-to-end tests can shorten
// them for the real programs.
TransportLimits GetTransportLimits();
void SetTransportLimits(const TransportLimits& limits);

// Certificate authority file (PEM) that replaces the system bundle. Only tests use
// it, to trust the sandbox's own certificate; empty restores the system default.
void SetTransportCaFile(const std::string& path);

// Upload/download progress: bytes moved so far and the expected total (0 while
// unknown). Called from inside the exchange at least about once a second, also
// while nothing moves, so a dialog can repaint. Returning false aborts the exchange
// (it then fails with libcurl's "aborted by callback" text).
using TransferProgress = std::function<bool(uint64_t done, uint64_t total)>;

// A document that travels as its Base64 text, encoded from the file while the upload
// reads it: no buffer the size of the document is ever made. `size` is the file's
// size when the request was formed; a file that is shorter by the time it is read
// fails the upload rather than sending a body of the wrong length.
struct Base64OfFile {
    std::string path;
    uint64_t size = 0;
};

// A request body made of pieces that stay owned by the caller: the same Base64 text
// can appear once per destination without being copied. Content-Length is the sum
// of the piece sizes.
class RequestBody {
public:
    struct Piece {
        std::string_view text;               // when `file` is null
        const Base64OfFile* file = nullptr;  // else the Base64 text of this file
        uint64_t size = 0;
    };

    RequestBody() = default;
    explicit RequestBody(std::string_view whole) { Add(whole); }
    void Add(std::string_view piece) {
        if (!piece.empty()) m_pieces.push_back({piece, nullptr, piece.size()});
        m_size += piece.size();
    }
    // `file` must outlive the body.
    void Add(const Base64OfFile& file) {
        uint64_t size = Base64EncodedSize(static_cast<size_t>(file.size));
        if (size > 0) m_pieces.push_back({{}, &file, size});
        m_size += size;
    }
    uint64_t Size() const { return m_size; }
    const std::vector<Piece>& Pieces() const { return m_pieces; }
    // The whole body in one string (tests and small bodies only); empty when a file
    // piece cannot be read in full.
    std::string Join() const;

private:
    std::vector<Piece> m_pieces;
    uint64_t m_size = 0;
};

// A GET with chosen headers, for callers that read the body whatever the status.
struct HttpGetResult {
    int result = kHttpFailed;  // kHttpCompleted, kHttpFailed or kHttpNoHandle
    long status = 0;           // HTTP status when completed
    std::string body;
    std::string error;  // "Failed : " + libcurl's text when result is kHttpFailed
};
// Bounds of one answer, so that a peer can neither fill the memory nor hold the
// caller for as long as it likes. 0 means no bound.
struct AnswerLimits {
    uint64_t maxBodyBytes = 0;
    long totalSeconds = 0;
};
inline constexpr std::string_view kAnswerTooLarge = "Failed : Answer larger than allowed";

// `headers` are full header lines ("Name: value"); `userAgent` empty sends none.
// Follows redirects within http/https, never from https down to http. A body past
// `limits.maxBodyBytes` fails the exchange with kAnswerTooLarge.
HttpGetResult HttpGet(const std::string& url, const std::vector<std::string>& headers = {},
                      const std::string& userAgent = {}, const TransferProgress& progress = {},
                      const AnswerLimits& limits = {});

// The fax client's transport. Lives for one task (a submission, a lookup, an
// update check).
class CVorelServer {
public:
    CVorelServer() = default;
    virtual ~CVorelServer();

    // PUT of a JSON body with the faxes header. Returns 1, -1 or -2; m_strResponse
    // always holds the body received (empty when none), m_strError the text after -1.
    int PutRequest(const std::string& url, const std::string& faxes, const std::string& body);
    // Same, streaming the body from its pieces instead of one block in memory.
    int PutRequest(const std::string& url, const std::string& faxes, const RequestBody& body);

    // GET of m_strBaseUrl + path (joined without a separator). The body when the
    // status is 200, the empty text for any other status or any failure.
    std::string GetRequest(const std::string& path);

    // The SendFaxes request for every number in m_arrFaxNumbers (fax_submission.cpp),
    // the document going up as the Base64 text of its file (see Base64OfFile).
    int SendFaxes(const std::string& token, const std::string& apiVersion, const std::string& fileName,
                  const Base64OfFile& document, const std::string& faxesHeader, const std::string& sendFrom,
                  const std::string& scheduledSendTime, const std::string& subject, const std::string& isHighQuality,
                  const std::string& clientReference, const std::string& csid, const std::string& callbackUrl,
                  const std::string& retries);

    // Progress of the following requests (PUT and GET); empty for none. After the
    // last byte of a PUT body has gone up, a false return no longer aborts: the
    // service may already hold the request, so its answer is awaited.
    void SetProgressCallback(TransferProgress progress) { m_progress = std::move(progress); }

    // The raw answer on standard output and libcurl's error on standard error, as the
    // dialog has always done. Command-line callers that own those streams switch it off.
    void SetEchoToStandardStreams(bool echo) { m_bEcho = echo; }

    // True when the last PUT sent its whole body: a failure after that point may
    // come after the service has taken the request.
    bool BodySent() const { return m_bBodySent; }
    // True when the last PUT failed because the progress callback asked to stop
    // before its body was complete.
    bool Cancelled() const { return m_bCancelled; }

    std::vector<std::string> m_arrFaxNumbers;
    std::string m_strBaseUrl;
    std::string m_strResponse;
    std::string m_strError;

private:
    int PutFaxesBody(const std::string& url, const std::string& faxesHeader, const SendFaxesBody& body);

    TransferProgress m_progress;
    bool m_bEcho = true;
    bool m_bBodySent = false;
    bool m_bCancelled = false;
};

// The Fax-to-Print service's transport: only the acknowledgement PUT, empty body.
class ZeltoCurl {
public:
    virtual ~ZeltoCurl() = default;

    // Once at program start.
    static void GlobalInit();
    // Returns 1, -1 or -2 like CVorelServer::PutRequest; response and error are not kept.
    static int PutRequest(const std::string& url);
};

}  // namespace zelto
