#include "common/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>

#include "common/base64.h"
#include "common/fax_api/headers.h"

namespace zelto {

namespace {

// Pieces of the upload buffer libcurl asks for; larger than its default so that a
// big document needs fewer callbacks.
constexpr long kUploadBufferBytes = 512 * 1024;
// The same for answers: a fax document of a hundred megabytes would otherwise arrive
// in thousands of 16 KiB pieces, each a call through the sink.
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr long kMaxRedirects = 5;

#ifdef ZELTO_TEST_HOOKS
long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 0) ? n : fallback;
}
#endif

struct Settings {
    std::mutex mutex;
    TransportLimits limits;
    std::string caFile;
#ifdef ZELTO_TEST_HOOKS
    Settings() {
        limits.connectTimeoutSeconds = EnvNumber("ZELTO_HTTP_CONNECT_TIMEOUT", limits.connectTimeoutSeconds);
        limits.stallSeconds = EnvNumber("ZELTO_HTTP_STALL_TIMEOUT", limits.stallSeconds);
        limits.answerWaitSeconds = EnvNumber("ZELTO_HTTP_ANSWER_TIMEOUT", limits.answerWaitSeconds);
        limits.answerSecondsCap = EnvNumber("ZELTO_HTTP_TOTAL_TIMEOUT", 0);
        limits.answerBytesCap = static_cast<uint64_t>(EnvNumber("ZELTO_HTTP_MAX_ANSWER_BYTES", 0));
    }
#endif
};

Settings& TheSettings() {
    static Settings settings;
    return settings;
}

struct CurlHandle {
    CURL* h = curl_easy_init();
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Append(const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
};

// Adds a piece to a gathered body (the MemoryStruct of the exchange).
bool AppendBody(std::string& memory, std::string_view piece) {
    try {
        memory.append(piece);
    } catch (const std::bad_alloc&) {
        std::printf("not enough memory (realloc returned NULL)\n");
        return false;
    }
    return true;
}

size_t WriteMemoryCallback(char* contents, size_t size, size_t nmemb, void* userp) {
    size_t n = size * nmemb;
    return AppendBody(*static_cast<std::string*>(userp), std::string_view(contents, n)) ? n : 0;
}

// Streams a RequestBody to libcurl piece by piece, encoding file pieces as it goes.
struct BodyReader {
    explicit BodyReader(const RequestBody* b) : body(b) {}

    const RequestBody* body;
    size_t piece = 0;
    uint64_t offset = 0;  // within the current piece
    bool failed = false;  // a file piece could not be read in full
    std::ifstream file;
    const Base64OfFile* openFile = nullptr;
    uint64_t filePos = 0;  // where the next read of `file` starts
    std::string input;     // file bytes of one step

    // Base64 of `file` from character `at` (a multiple of 4) for `blocks` blocks into `out`.
    bool EncodeBlocks(const Base64OfFile& f, uint64_t at, uint64_t blocks, char* out) {
        uint64_t from = at / 4 * 3;
        if (openFile != &f) {
            // Unbuffered: each step is one large read straight into `input`, not a
            // stream buffer's worth of small ones.
            file = std::ifstream();
            file.rdbuf()->pubsetbuf(nullptr, 0);
            file.open(f.path, std::ios::binary);
            openFile = &f;
            filePos = 0;
        }
        auto n = static_cast<size_t>(std::min<uint64_t>(blocks * 3, f.size - from));
        input.resize(n);
        // The upload reads the file front to back; only a rewind or a split block seeks.
        if (from != filePos) {
            file.clear();
            file.seekg(static_cast<std::streamoff>(from));
        }
        file.read(input.data(), static_cast<std::streamsize>(n));
        filePos = from + n;
        if (!file || static_cast<size_t>(file.gcount()) != n) {
            filePos = UINT64_MAX;  // position unknown: seek next time
            return false;
        }
        Base64EncodeTo(out, input);
        return true;
    }

    // Copies up to `room` characters of a file piece; 0 when it cannot be read.
    size_t ReadFilePiece(const RequestBody::Piece& p, char* out, size_t room) {
        uint64_t left = p.size - offset;
        if (offset % 4 == 0 && room >= 4) {
            uint64_t blocks = std::min<uint64_t>(room / 4, left / 4);
            if (!EncodeBlocks(*p.file, offset, blocks, out)) return 0;
            return static_cast<size_t>(blocks * 4);
        }
        // A block split across two reads: encode it whole, pass on the part wanted.
        char block[4];
        uint64_t start = offset / 4 * 4;
        if (!EncodeBlocks(*p.file, start, 1, block)) return 0;
        auto n = static_cast<size_t>(std::min<uint64_t>(room, start + 4 - offset));
        std::memcpy(out, block + (offset - start), n);
        return n;
    }

    size_t Read(char* out, size_t room) {
        const auto& pieces = body->Pieces();
        size_t written = 0;
        while (written < room && piece < pieces.size()) {
            const RequestBody::Piece& p = pieces[piece];
            size_t n;
            if (p.file) {
                // A block cut at the end of the room would be read and encoded twice and
                // leave every later step out of step with the blocks: send it next time.
                if (written > 0 && room - written < 4 && offset % 4 == 0) break;
                n = ReadFilePiece(p, out + written, room - written);
                if (n == 0) {
                    failed = true;
                    return CURL_READFUNC_ABORT;
                }
            } else {
                n = static_cast<size_t>(std::min<uint64_t>(room - written, p.size - offset));
                std::memcpy(out + written, p.text.data() + offset, n);
            }
            written += n;
            offset += n;
            if (offset == p.size) {
                ++piece;
                offset = 0;
            }
        }
        return written;
    }

    // libcurl rewinds when it has to send the body again (for example on a
    // reconnect before any answer).
    bool Seek(uint64_t to) {
        if (to > body->Size()) return false;
        piece = 0;
        offset = 0;
        const auto& pieces = body->Pieces();
        while (piece < pieces.size() && to >= pieces[piece].size) {
            to -= pieces[piece].size;
            ++piece;
        }
        offset = to;
        return true;
    }
};

size_t ReadBodyCallback(char* buffer, size_t size, size_t nitems, void* userp) {
    return static_cast<BodyReader*>(userp)->Read(buffer, size * nitems);
}

int SeekBodyCallback(void* userp, curl_off_t offset, int origin) {
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<BodyReader*>(userp)->Seek(static_cast<uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int ProgressCallback(void* userp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    const auto& progress = *static_cast<const TransferProgress*>(userp);
    bool upload = ultotal > 0;
    auto done = static_cast<uint64_t>(upload ? ulnow : dlnow);
    auto total = static_cast<uint64_t>(upload ? ultotal : dltotal);
    return progress(done, total) ? 0 : 1;
}

// Watches a PUT with a body. The stall limit applies while the body goes up and
// while the answer comes in; between the two, the answer limit. A stop asked for
// by the caller is only obeyed while the body is incomplete: after that, stopping
// would leave the user not knowing whether the service took the request.
struct PutWatch {
    using Clock = std::chrono::steady_clock;
    enum class Stop { None, Cancelled, Stalled, AnswerLate };

    const TransferProgress* progress = nullptr;
    TransportLimits limits;
    uint64_t bodySize = 0;
    bool bodySent = false;
    Stop stop = Stop::None;
    curl_off_t lastUp = -1, lastDown = -1;
    Clock::time_point lastMove = Clock::now();

    int Check(curl_off_t dlnow, curl_off_t ulnow) {
        auto now = Clock::now();
        if (ulnow != lastUp || dlnow != lastDown) {
            lastUp = ulnow;
            lastDown = dlnow;
            lastMove = now;
        }
        if (!bodySent && static_cast<uint64_t>(ulnow) >= bodySize) bodySent = true;
        bool keepGoing = true;
        if (progress && *progress) keepGoing = (*progress)(static_cast<uint64_t>(ulnow), bodySize);
        if (!bodySent && !keepGoing) {
            stop = Stop::Cancelled;
            return 1;
        }
        bool waitingForAnswer = bodySent && dlnow == 0;
        long limit = waitingForAnswer ? limits.answerWaitSeconds : limits.stallSeconds;
        if (now - lastMove >= std::chrono::seconds(limit)) {
            stop = waitingForAnswer ? Stop::AnswerLate : Stop::Stalled;
            return 1;
        }
        return 0;
    }
};

int PutWatchCallback(void* userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    return static_cast<PutWatch*>(userp)->Check(dlnow, ulnow);
}

// Options every exchange shares: limits, trust, progress. Peer and host verification
// stay at libcurl's defaults (on); only the trusted authorities may be replaced, by tests.
// `watch` set: a PUT with a body, whose limits and progress the watch carries.
void SetCommonOptions(CURL* h, std::string* response, const TransferProgress* progress, PutWatch* watch = nullptr) {
    auto& s = TheSettings();
    TransportLimits limits;
    std::string caFile;
    {
        std::lock_guard lock(s.mutex);
        limits = s.limits;
        caFile = s.caFile;
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, response);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (watch) {
        // libcurl's own low-speed check would also run while the service works on
        // the request; the watch tells the two waits apart.
        watch->limits = limits;
        watch->progress = progress;
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, PutWatchCallback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, watch);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        return;
    }
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    if (progress && *progress) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, progress);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
}

// A header value must stay on its own line: line breaks from typed text would
// otherwise start new headers.
std::string OneLine(std::string value) {
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
                value.end());
    return value;
}

// How a PUT ended, beyond its result code.
struct PutOutcome {
    int result = kHttpFailed;
    std::string error;      // "Failed : " + the reason, after kHttpFailed
    bool bodySent = false;  // the whole body went up
    bool cancelled = false;
};

// The PUT both transports share. `body` null sends an empty body. `echo` writes the
// answer to standard output and a failure to standard error.
PutOutcome PerformPut(const std::string& url, HeaderList& headers, const RequestBody* body, std::string& response,
                      const TransferProgress* progress, bool echo) {
    PutOutcome out;
    response.clear();
    std::string memory;
    CurlHandle curl;
    if (!curl.h) {
        out.result = kHttpNoHandle;
        return out;
    }
    CURL* h = curl.h;
    BodyReader reader(body);
    PutWatch watch;
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    if (body) {
        // Sent as a POST body under the PUT method, exactly like a block of POST
        // fields, but pulled from the pieces as libcurl needs them.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->Size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBodyCallback);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, SeekBodyCallback);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &reader);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
        watch.bodySize = body->Size();
        SetCommonOptions(h, &memory, progress, &watch);
    } else {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
        SetCommonOptions(h, &memory, progress);
    }

    CURLcode rc = curl_easy_perform(h);
    if (body) {
        // libcurl counts what it handed to the socket; the watch may not have run
        // since the last piece went.
        curl_off_t uploaded = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        out.bodySent = watch.bodySent || static_cast<uint64_t>(uploaded) >= body->Size();
    }
    if (rc != CURLE_OK) {
        // Limits kept by the watch read like libcurl's own time-out.
        bool timedOut = watch.stop == PutWatch::Stop::Stalled || watch.stop == PutWatch::Stop::AnswerLate;
        const char* text = curl_easy_strerror(timedOut ? CURLE_OPERATION_TIMEDOUT : rc);
        if (echo) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", text);
        out.error = std::string("Failed : ") + text;
        out.cancelled = watch.stop == PutWatch::Stop::Cancelled;
        if (reader.failed) out.error = "Failed : the document changed while it was being sent";
        return out;
    }
    if (echo) {
        std::fwrite(memory.data(), 1, memory.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    response = std::move(memory);
    out.result = kHttpCompleted;
    return out;
}

}  // namespace

std::string RequestBody::Join() const {
    std::string all(static_cast<size_t>(m_size), '\0');
    BodyReader reader(this);
    size_t used = 0;
    while (used < all.size()) {
        size_t n = reader.Read(all.data() + used, all.size() - used);
        if (n == 0 || n == CURL_READFUNC_ABORT) return {};
        used += n;
    }
    return all;
}

const long TransportLimits::kDefaultAnswerWaitSeconds = ZELTO_ANSWER_WAIT_SECONDS;

TransportLimits GetTransportLimits() {
    auto& s = TheSettings();
    std::lock_guard lock(s.mutex);
    return s.limits;
}

void SetTransportLimits(const TransportLimits& limits) {
    auto& s = TheSettings();
    std::lock_guard lock(s.mutex);
    s.limits = limits;
}

void SetTransportCaFile(const std::string& path) {
    auto& s = TheSettings();
    std::lock_guard lock(s.mutex);
    s.caFile = path;
}

namespace {

struct SinkedBody {
    const BodySink* sink;
    uint64_t max;  // 0: no bound
    uint64_t received = 0;
    bool tooLarge = false;
};

size_t WriteSinkCallback(char* contents, size_t size, size_t nmemb, void* userp) {
    size_t n = size * nmemb;
    auto* body = static_cast<SinkedBody*>(userp);
    if (body->max > 0 && body->received + n > body->max) {
        body->tooLarge = true;
        return 0;  // libcurl ends the exchange
    }
    body->received += n;
    return (*body->sink)(std::string_view(contents, n)) ? n : 0;
}

// A cap only ever tightens a bound that is there.
template <typename T>
T Capped(T bound, T cap) {
    return bound > 0 && cap > 0 && cap < bound ? cap : bound;
}

HttpGetResult PerformGet(const std::string& url, const std::vector<std::string>& headers, const std::string& userAgent,
                         const TransferProgress& progress, const AnswerLimits& asked, const BodySink& sink) {
    const TransportLimits caps = GetTransportLimits();
    const AnswerLimits limits{Capped(asked.maxBodyBytes, caps.answerBytesCap),
                              Capped(asked.totalSeconds, caps.answerSecondsCap)};
    HttpGetResult out;
    curl_global_init(CURL_GLOBAL_ALL);
    HeaderList list;
    for (auto& line : headers) list.Append(OneLine(line));
    CurlHandle curl;
    if (!curl.h) {
        out.result = kHttpNoHandle;
        return out;
    }
    CURL* h = curl.h;
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (list.list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
    if (!userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect may never leave TLS once it was used.
    bool secure = url.size() >= 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == b;
                  });
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    SetCommonOptions(h, nullptr, &progress);
    SinkedBody body{&sink, limits.maxBodyBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteSinkCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // A declared size past the bound ends the exchange before the body comes.
    if (limits.maxBodyBytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    if (limits.totalSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalSeconds);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        out.result = kHttpFailed;
        out.error = body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED ? std::string(kAnswerTooLarge)
                                                                   : std::string("Failed : ") + curl_easy_strerror(rc);
        return out;
    }
    out.result = kHttpCompleted;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

}  // namespace

HttpGetResult HttpGet(const std::string& url, const std::vector<std::string>& headers, const std::string& userAgent,
                      const TransferProgress& progress, const AnswerLimits& limits) {
    std::string memory;
    BodySink keep = [&memory](std::string_view piece) { return AppendBody(memory, piece); };
    HttpGetResult out = PerformGet(url, headers, userAgent, progress, limits, keep);
    if (out.result == kHttpCompleted) out.body = std::move(memory);
    return out;
}

HttpGetResult HttpGetStreamed(const std::string& url, const BodySink& sink, const std::vector<std::string>& headers,
                              const std::string& userAgent, const AnswerLimits& limits) {
    return PerformGet(url, headers, userAgent, {}, limits, sink);
}

CVorelServer::~CVorelServer() = default;

int CVorelServer::PutRequest(const std::string& url, const std::string& faxes, const std::string& body) {
    return PutRequest(url, faxes, RequestBody(body));
}

int CVorelServer::PutRequest(const std::string& url, const std::string& faxes, const RequestBody& body) {
    m_strResponse.clear();
    HeaderList headers;
    for (const auto& line : SendFaxesHeaders(OneLine(faxes))) headers.Append(line);
    curl_global_init(CURL_GLOBAL_ALL);
    // Without it libcurl would announce a large body and wait for 100 Continue.
    headers.Append("Expect:");
    PutOutcome outcome = PerformPut(url, headers, &body, m_strResponse, &m_progress, m_bEcho);
    m_bBodySent = outcome.bodySent;
    m_bCancelled = outcome.cancelled;
    if (outcome.result == kHttpFailed) m_strError = outcome.error;
    return outcome.result;
}

std::string CVorelServer::GetRequest(const std::string& path) {
    HttpGetResult r = HttpGet(m_strBaseUrl + path, {}, {}, m_progress);
    return (r.result == kHttpCompleted && r.status == 200) ? r.body : std::string();
}

void ZeltoCurl::GlobalInit() { curl_global_init(CURL_GLOBAL_ALL); }

int ZeltoCurl::PutRequest(const std::string& url) {
    HeaderList headers;
    for (const auto& line : RetrievedHeaders()) headers.Append(line);
    // Keeps libcurl from sending its default Accept header.
    headers.Append("Accept:");
    std::string response;
    return PerformPut(url, headers, nullptr, response, nullptr, true).result;
}

}  // namespace zelto
