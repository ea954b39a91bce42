#include "tools/fax-sandbox/fax_sandbox.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/base64.h"
#include "common/text.h"

using json = nlohmann::json;

namespace {

// Longest a stalled answer waits for a release; keeps every wait bounded.
constexpr auto kStallBound = std::chrono::seconds(120);

// An empty string is not a number here, so IdValue writes an empty identifier as "" and not as
// nothing, which would break the JSON.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Invalid UTF-8 is written as the replacement character instead of throwing, since recorded bodies
// can hold arbitrary bytes. The -1 keeps the output on one line without added spaces.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string Quoted(const std::string& text) { return Dump(json(text)); }

// Put together by hand to keep the order Success, Message, Response; a json object would sort its
// keys by name.
std::string FailureBody(const std::string& message) {
    return "{\"Success\":false,\"Message\":" + Quoted(message) + ",\"Response\":null}";
}

// The response goes in as raw JSON text, so the caller passes something already valid, such as
// null, [1001] or a quoted string.
std::string SuccessBody(const std::string& response) {
    return "{\"Success\":true,\"Message\":\"\",\"Response\":" + response + "}";
}

// The fax identifier as the answers write it: bare digits, or a JSON string.
std::string IdValue(const std::string& id) { return AllDigits(id) ? id : Quoted(id); }

// A part of the address as a web server reads it: %XX escapes decoded, '+' kept.
std::string Unescaped(const std::string& text) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a complete escape is decoded. A cut-off "%4" or a malformed "%zz" is copied
        // unchanged, character by character.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // For "%2F" this gives 2 * 16 + 15 = 47, the slash.
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An identifier taken from a path: quotes (as sent or escaped) do not belong to it.
std::string CleanId(std::string id) {
    // Decoding comes first so that an escaped quote is removed too: "%2257%22" becomes "57" in
    // quotes and then plain 57.
    id = Unescaped(id);
    id.erase(std::remove(id.begin(), id.end(), '"'), id.end());
    return id;
}

// The fax identifier of a ReceiveFax/ID/... request, decoded once from the address as
// it arrived: the server library's path is decoded already, which would read "%252F"
// as "/" and split an identifier holding "%2F".
std::string FaxIdOf(const httplib::Request& req) {
    const std::string path = req.target.substr(0, req.target.find('?'));
    const std::string key = "/v1/ReceiveFax/";
    size_t from = path.find(key);
    // The last slash ends the identifier, so one with plain slashes stays whole:
    // "/v1/ReceiveFax/a/b/Document" gives "a/b".
    size_t to = path.rfind('/');
    // Checks that the end lies behind the key before the subtraction below, which would otherwise
    // wrap around. For "/v1/ReceiveFax/57/Document" the key takes 15 characters and the last slash
    // is at 17, which leaves "57".
    if (from == std::string::npos || to < from + key.size()) return {};
    from += key.size();
    return CleanId(path.substr(from, to - from));
}

// Reads in binary mode so that PDF bytes arrive unchanged. An unreadable file throws a
// runtime_error, which LoadSeed passes on to its caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Other is not among the accepted names, so a seed that asks for it gets the exception below.
SandboxRequest ParseRequestName(const std::string& name) {
    for (auto k : {SandboxRequest::Any, SandboxRequest::SendFaxes, SandboxRequest::ActiveFaxNumbers,
                   SandboxRequest::UnretrievedFaxes, SandboxRequest::Document, SandboxRequest::Retrieved}) {
        if (zelto::EqualsIgnoreCase(name, SandboxRequestName(k))) return k;
    }
    throw std::runtime_error("unknown request \"" + name + "\"");
}

SandboxBehaviour::Kind ParseKind(const std::string& name) {
    using K = SandboxBehaviour::Kind;
    // "late" and "drip" are second names for slow and trickle. A new kind needs an entry here
    // before a seed can use it.
    static const std::pair<const char*, K> kinds[] = {
        {"normal", K::Normal},
        {"empty", K::EmptyBody},
        {"status", K::Status},
        {"failure", K::Failure},
        {"null_document", K::NullDocument},
        {"not_base64_document", K::NotBase64Document},
        {"slow", K::Slow},
        {"late", K::Slow},
        {"trickle", K::Trickle},
        {"drip", K::Trickle},
        {"stall", K::Stall},
        {"drop", K::Drop},
        {"sink", K::Sink},
        {"stall_upload", K::StallUpload},
        {"hold", K::Hold},
        {"cut_short", K::CutShort},
        {"oversized", K::Oversized},
        {"fail_ack", K::FailAcknowledgement},
        {"error_page_document", K::ErrorPageDocument},
    };
    for (auto& [n, k] : kinds)
        if (zelto::EqualsIgnoreCase(name, n)) return k;
    throw std::runtime_error("unknown behaviour kind \"" + name + "\"");
}

// A self-signed certificate for 127.0.0.1, made fresh for every TLS sandbox.
struct Certificate {
    // Both pointers belong to this struct. The free functions accept null, so the destructor also
    // works when Make failed halfway or never ran.
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    std::string pem;
    ~Certificate() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    bool Make() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert) return false;
        // The field counts from zero, so 2 means X.509 version 3, the version that allows the
        // extensions added below.
        X509_set_version(cert, 2);
        uint32_t serial = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
        // The mask clears the top bit, so the serial number is not negative even where long has 32
        // bits.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial & 0x7fffffff));
        // Starts an hour in the past, so a slightly slow clock does not find the certificate not
        // yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, as a self-signed certificate requires.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // Clients compare an IP address with the alternative names, so the common name alone would
        // not do. CA:TRUE lets the certificate serve as its own trust anchor when a client loads
        // the PEM as a CA file.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            if (!ext) return false;
            // The certificate takes a copy of the extension, so the original is still ours to
            // free.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // The signature covers all fields set above, so nothing may be changed in the certificate
        // after this.
        if (X509_sign(cert, key, EVP_sha256()) <= 0) return false;
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        // The data pointer refers to memory inside the BIO, so the text is copied before the BIO
        // is freed.
        pem.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
        return true;
    }
};

}  // namespace

// These names are also what ParseRequestName compares with and the keys of the request counts in
// State, so renaming one changes which seeds load and what state readers find.
const char* SandboxRequestName(SandboxRequest kind) {
    switch (kind) {
        case SandboxRequest::Any:
            return "Any";
        case SandboxRequest::SendFaxes:
            return "SendFaxes";
        case SandboxRequest::ActiveFaxNumbers:
            return "ActiveFaxNumbers";
        case SandboxRequest::UnretrievedFaxes:
            return "UnretrievedFaxes";
        case SandboxRequest::Document:
            return "Document";
        case SandboxRequest::Retrieved:
            return "Retrieved";
        case SandboxRequest::Other:
            return "Other";
    }
    return "Other";
}

// Header names are compared without regard to case, and the first match wins when a header is
// repeated. A missing header gives nullopt, which differs from one sent with an empty value.
std::optional<std::string> SandboxRecordedRequest::Header(const std::string& name) const {
    for (auto& [k, v] : headers)
        if (zelto::EqualsIgnoreCase(k, name)) return v;
    return std::nullopt;
}

// Routes captures a pointer to this object in the server's handlers, so it must outlive the server
// and its threads; Stop ends both first.
struct FaxSandbox::Impl {
    // Created by the first AddAccount or AddInboxFax for a token. A token without an entry gets a
    // 401 unless a behaviour answers in its place.
    struct Account {
        std::vector<std::string> numbers;
        std::vector<SandboxInboxFax> inbox;
    };
    // A token's rules form an ordered list. The first one that fits the request and still has uses
    // left is taken.
    struct BehaviourRule {
        SandboxRequest request;
        SandboxBehaviour behaviour;
    };
    struct StaticFile {
        std::string content;
        std::string type;
        int status;
    };
    // What a handler decided to send.
    struct Answer {
        int status = 200;
        std::string body;
    };

    Options options;
    Certificate certificate;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // True while no accept loop runs. Start clears it before the thread begins, and Stop polls it
    // to learn when the loop has ended.
    std::atomic<bool> listenerDone{true};
    // Keeps its value after Stop, so BaseUrl goes on naming the last port.
    int port = 0;
    std::string error;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // A counter and not a flag: each waiter notes the value at its start and leaves when it
    // differs. One release therefore frees those waiting now and not those that come later.
    uint64_t releases = 0;
    // Counts the uploads held so far and does not go down when they are released.
    int stalledUploads = 0;
    // One sequence for all accounts, so a fax identifier is unique within the sandbox. The first
    // two sent faxes get 1001 and 1002.
    uint64_t nextFaxId = 1001;
    uint64_t recordBase = 0;  // records cleared so far, so that serials stay unique
    std::map<std::string, Account> accounts;
    std::map<std::string, std::vector<BehaviourRule>> behaviours;
    std::map<std::string, StaticFile> files;
    std::vector<SandboxRecordedRequest> requests;
    std::vector<SandboxSentFax> sent;
    std::vector<SandboxAcknowledgement> acks;

    std::string Scheme() const { return options.tls ? "https" : "http"; }
    std::string Base() const { return Scheme() + "://127.0.0.1:" + std::to_string(port) + "/"; }

    // Cuts the token out of the raw query. Where a known parameter follows, the last occurrence of
    // that parameter ends the token; otherwise it runs to the end of the query. A token holding a
    // plain '&' survives this way: "token=a&b&dateFrom=x" gives "a&b" for UnretrievedFaxes.
    static std::string TokenOf(const std::string& query, SandboxRequest kind) {
        size_t at = query.find("token=");
        if (at == std::string::npos) return {};
        size_t from = at + 6;
        size_t to = std::string::npos;
        if (kind == SandboxRequest::UnretrievedFaxes) to = query.rfind("&dateFrom=");
        if (kind == SandboxRequest::Document) to = query.rfind("&outputType=");
        // A marker that is absent, or stands before the token, leaves the rest of the query as the
        // token.
        if (to == std::string::npos || to < from) to = query.size();
        return query.substr(from, to - from);
    }

    // Uses the target as it was sent, so escapes in the token are still visible to TokenMeant.
    static std::string QueryOf(const httplib::Request& req) {
        size_t q = req.target.find('?');
        return q == std::string::npos ? std::string() : req.target.substr(q + 1);
    }

    // Reads the request body into `into` (or only counts it when null). A request
    // without Content-Length or chunked encoding has no body.
    static uint64_t ReadBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string* into) {
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return 0;
        uint64_t size = 0;
        reader([&](const char* data, size_t n) {
            size += n;
            // The size is counted even without a target, so a large upload can be measured without
            // being kept.
            if (into) into->append(data, n);
            return true;
        });
        return size;
    }

    // A client that percent-encodes the token means the decoded one; a token that is
    // an account as sent stays as sent.
    std::string TokenMeant(const std::string& asSent) const {
        // With an account "a/b", a query holding "a%2Fb" is taken as that account. When neither
        // form is known the sent text is kept, so the record shows what the client really wrote.
        if (!accounts.count(asSent) && accounts.count(Unescaped(asSent))) return Unescaped(asSent);
        return asSent;
    }

    SandboxRecordedRequest Begin(const httplib::Request& req, SandboxRequest kind) const {
        SandboxRecordedRequest r;
        r.kind = kind;
        r.method = req.method;
        r.path = req.target.substr(0, req.target.find('?'));
        r.query = QueryOf(req);
        r.token = TokenMeant(TokenOf(r.query, kind));
        for (auto& [k, v] : req.headers) {
            // The server library adds the peer's address as pseudo headers.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            r.headers.emplace_back(k, v);
        }
        return r;
    }

    // Records the request and takes the behaviour that applies to it. `serial`, when
    // given, receives the record's number for AnswerProgress.
    SandboxBehaviour Record(SandboxRecordedRequest r, uint64_t* serial = nullptr) {
        std::lock_guard lock(mutex);
        // Taken before the record is appended, so it is that record's index plus the number
        // cleared earlier.
        if (serial) *serial = recordBase + requests.size();
        SandboxBehaviour chosen;
        auto it = behaviours.find(r.token);
        if (it != behaviours.end()) {
            for (auto& rule : it->second) {
                if (rule.request != SandboxRequest::Any && rule.request != r.kind) continue;
                // A rule with no uses left stays in the list and is passed over, which lets the
                // next one take its turn.
                if (rule.behaviour.times == 0) continue;
                // Negative means unlimited and is not counted down. With times = 1 on a first
                // rule, the first fitting request uses it and the second gets whatever rule
                // follows.
                if (rule.behaviour.times > 0) --rule.behaviour.times;
                chosen = rule.behaviour;
                break;
            }
        }
        // Storing the record and using up the rule happen under one lock, so simultaneous requests
        // cannot share a rule's last use.
        requests.push_back(std::move(r));
        return chosen;
    }

    // Waits up to `ms` or until the sandbox stops; false when it stopped.
    bool Pause(int ms) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a plain timeout gives true and a stop during
        // the wait gives false at once.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Updates what the record `serial` says of its answer; a cleared record is gone.
    void AnswerProgress(uint64_t serial, uint64_t bytes, std::optional<bool> complete, int status = 0) {
        std::lock_guard lock(mutex);
        // After three records were cleared recordBase is 3: serial 2 is ignored and serial 3 is
        // index 0. An answer still being sent during ClearRecords therefore cannot write into
        // another request's record.
        if (serial < recordBase || serial - recordBase >= requests.size()) return;
        auto& r = requests[serial - recordBase];
        r.answerBytes += bytes;
        // A status of 0 or an empty complete means "no news" and leaves the stored value alone.
        if (status) r.status = status;
        if (complete) r.answerComplete = *complete;
    }

    // An answer sent piece by piece: `pad` blanks, then `body`, stopping (and closing
    // the connection) after `stopAt` bytes; one byte per `delayMs` when that is set.
    struct Piecewise {
        std::string body;
        // Blanks in front of a JSON value are ignored by parsers, so an answer can be made any
        // size and still be read.
        uint64_t pad = 0;
        // May be less than Total, in which case the client receives fewer bytes than it was
        // promised.
        uint64_t stopAt = 0;
        int delayMs = 0;
        uint64_t Total() const { return pad + body.size(); }
    };

    // Writes the next piece at `offset`; false ends the answer early.
    bool WritePiece(const Piecewise& p, uint64_t serial, size_t offset, httplib::DataSink& sink) {
        if (offset >= p.stopAt) return false;
        // A stop ends the wait, so an answer that would take hours does not hold up Stop.
        if (p.delayMs > 0 && !Pause(p.delayMs)) return false;
        // A paced answer sends one byte per pause; others go in blocks of at most 64 KiB, so a
        // huge answer is never built in memory as a whole.
        uint64_t n = p.delayMs > 0 ? 1 : std::min<uint64_t>(64 * 1024, p.stopAt - offset);
        n = std::min<uint64_t>(n, p.stopAt - offset);
        std::string piece;
        piece.reserve(n);
        // With pad 3 and body "ab", offsets 0 to 2 give blanks, 3 gives 'a' and 4 gives 'b'.
        for (uint64_t at = offset; at < offset + n; ++at) piece += at < p.pad ? ' ' : p.body[at - p.pad];
        if (!sink.write(piece.data(), piece.size())) return false;
        // Counted only after the write succeeded, so a client that hung up does not add bytes it
        // was never sent.
        AnswerProgress(serial, n, std::nullopt);
        return true;
    }

    // Must run without the mutex held, because AnswerProgress takes it. The providers set here are
    // called after this function has returned.
    void Send(httplib::Response& res, const SandboxBehaviour& b, Answer a, uint64_t serial) {
        using K = SandboxBehaviour::Kind;
        res.status = a.status;
        AnswerProgress(serial, 0, std::nullopt, a.status);
        const std::string type = "application/json; charset=utf-8";
        auto done = [this, serial](bool success) { AnswerProgress(serial, 0, success); };
        if (b.kind == K::Drop) {
            // Promise a body, then give up on it: the peer sees the connection close.
            size_t promised = std::max<size_t>(a.body.size(), 64);
            res.set_content_provider(
                promised, type, [](size_t, size_t, httplib::DataSink&) { return false; }, done);
            return;
        }
        // No provider will run for an empty body, so the record is marked complete here.
        if (a.body.empty()) {
            AnswerProgress(serial, 0, true);
            return;
        }
        // Shared ownership keeps the text alive in the provider, which outlives this call.
        auto p = std::make_shared<Piecewise>();
        p->body = std::move(a.body);
        p->stopAt = p->body.size();
        if (b.kind == K::Trickle) {
            // A delay of 0 would make WritePiece switch to large blocks, so a trickle waits at
            // least 1 ms per byte.
            p->delayMs = std::max(b.delayMs, 1);
            // The size asked for is the total: a 40-byte body with bytes = 100 gets 60 blanks in
            // front. A smaller number does not shorten the body.
            if (b.bytes > p->body.size()) p->pad = b.bytes - p->body.size();
        } else if (b.kind == K::Oversized) {
            // Without a size given, the answer grows to 1 GiB.
            uint64_t size = b.bytes ? b.bytes : (1ull << 30);
            if (size > p->body.size()) p->pad = size - p->body.size();
        }
        p->stopAt = p->Total();
        // Cuts at the given byte if that lies inside the answer, otherwise halfway: 41 bytes stop
        // after 20.
        if (b.kind == K::CutShort) p->stopAt = b.bytes && b.bytes < p->Total() ? b.bytes : p->Total() / 2;
        // Chunked answers carry no Content-Length, so the client cannot reject the size in advance
        // and has to count while reading.
        if (b.chunked && (b.kind == K::Trickle || b.kind == K::Oversized)) {
            res.set_chunked_content_provider(
                type,
                [this, p, serial](size_t offset, httplib::DataSink& sink) {
                    // The closing chunk has to be sent explicitly; without it the client would see
                    // an unfinished answer.
                    if (offset >= p->Total()) {
                        sink.done();
                        return true;
                    }
                    return WritePiece(*p, serial, offset, sink);
                },
                done);
            return;
        }
        // Content-Length states the full size even when stopAt is lower, and this is how a client
        // can tell that the answer was cut short.
        res.set_content_provider(
            p->Total(), type,
            [this, p, serial](size_t offset, size_t, httplib::DataSink& sink) {
                return WritePiece(*p, serial, offset, sink);
            },
            done);
    }

    // Applies the behaviours that replace the answer; nullopt lets the normal answer run.
    std::optional<Answer> Override(const SandboxBehaviour& b, SandboxRequest kind) {
        using K = SandboxBehaviour::Kind;
        switch (b.kind) {
            case K::EmptyBody:
                return Answer{200, ""};
            case K::Status:
                return Answer{b.status, b.body};
            case K::Failure:
                return Answer{200, FailureBody(b.message)};
            case K::NullDocument:
                // Replaces document answers only; a rule for any request leaves the other kinds
                // normal.
                if (kind == SandboxRequest::Document) return Answer{200, SuccessBody("null")};
                return std::nullopt;
            case K::ErrorPageDocument:
                if (kind == SandboxRequest::Document) {
                    // An error page with status 200 would contradict itself, so that value is
                    // turned into 500.
                    const int code = b.status == 200 ? 500 : b.status;
                    const std::string page = "<html><head><title>" + std::to_string(code) +
                                             "</title></head><body><h1>Error " + std::to_string(code) +
                                             "</h1><p>The document cannot be shown.</p></body></html>";
                    // The page travels as valid Base64 in the Response field, so a client that
                    // skips Success and the status would decode HTML where it expects a document.
                    return Answer{code, "{\"Success\":false,\"Message\":\"Error\",\"Response\":\"" +
                                            zelto::Base64Encode(page) + "\"}"};
                }
                return std::nullopt;
            case K::NotBase64Document:
                // JSON-escaped slashes are not Base64.
                if (kind == SandboxRequest::Document) return Answer{200, SuccessBody("\"JVBERi0x\\/\\/not\\/base64\"")};
                return std::nullopt;
            case K::Slow:
                // The delay comes before the normal answer is built, so that answer shows the
                // state after the wait.
                if (!Pause(b.delayMs)) return Answer{503, ""};
                return std::nullopt;
            case K::Trickle:
                // A body given with the rule replaces the answer; without one, the normal answer
                // is sent slowly.
                if (!b.body.empty()) return Answer{b.status, b.body};
                return std::nullopt;
            case K::Stall: {
                std::unique_lock lock(mutex);
                // Read under the same lock that ReleaseStalled takes, so a release cannot slip in
                // between this line and the wait.
                uint64_t seen = releases;
                wake.wait_for(lock, kStallBound, [&] { return stopping || releases != seen; });
                return Answer{503, ""};
            }
            case K::Hold: {
                std::unique_lock lock(mutex);
                uint64_t seen = releases;
                wake.wait_for(lock, kStallBound, [&] { return stopping || releases != seen; });
                // Unlike a stall, a held request goes on to its normal answer once released or
                // when the bound runs out. Only a stop turns it into a 503.
                if (stopping) return Answer{503, ""};
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    }

    // Runs one API request: record, behaviour, normal answer.
    template <class Normal>
    void Handle(const httplib::Request& req, httplib::Response& res, SandboxRequest kind, std::string body,
                uint64_t bodySize, Normal normal) {
        // Recorded before any behaviour runs, so a test can see a request that is still stalled.
        auto rec = Begin(req, kind);
        rec.body = std::move(body);
        rec.bodySize = bodySize;
        // Copied now because the record is moved away two lines on.
        std::string token = rec.token;
        uint64_t serial = 0;
        SandboxBehaviour b = Record(std::move(rec), &serial);
        auto a = Override(b, kind);
        if (!a) {
            // The route's function runs under this lock. It may change accounts and lists freely
            // but must not call anything that locks the mutex again, as std::mutex is not
            // recursive.
            std::lock_guard lock(mutex);
            auto acc = accounts.find(token);
            // Looked up only after the behaviours, so a rule that replaces the answer also works
            // for a token without an account.
            a = acc == accounts.end() ? Answer{401, ""} : normal(token, acc->second, b);
        }
        Send(res, b, std::move(*a), serial);
    }

    // Runs under the lock taken in Handle, which it needs for nextFaxId and sent.
    Answer SendFaxes(const httplib::Request& req, const std::string& token, const std::string& body) {
        json doc;
        try {
            doc = json::parse(body);
        } catch (const json::exception&) {
            return {400, FailureBody("Invalid request body")};
        }
        if (!doc.is_array()) return {400, FailureBody("Invalid request body")};
        // All faxes are read before one is stored. A mistake in the third of three leaves the sent
        // list and the identifiers as they were.
        std::vector<SandboxSentFax> faxes;
        try {
            for (auto& o : doc) {
                SandboxSentFax f;
                f.token = token;
                // One header serves the whole upload, so each fax of the batch stores the same
                // value.
                f.faxesHeader = req.get_header_value("faxes");
                // The at() calls throw for a missing field and get() for a wrong type. Both end in
                // the 400 below, so every field read here is mandatory.
                f.sendTo = o.at("SendTo").get<std::string>();
                f.sendFrom = o.at("SendFrom").get<std::string>();
                f.scheduledSendTime = o.at("ScheduledSendTime").get<std::string>();
                f.isHighQuality = o.at("IsHighQuality").get<bool>();
                f.clientReference = o.at("ClientReference").get<std::string>();
                f.retries = o.at("Retries").get<int64_t>();
                f.subject = o.at("Subject").get<std::string>();
                // Only the first document of a fax is read; an empty list throws and gives a 400.
                const auto& d = o.at("Documents").at(0);
                f.filename = d.at("Filename").get<std::string>();
                auto bytes = zelto::TryBase64Decode(d.at("Data").get<std::string>());
                if (!bytes) return {400, FailureBody("Invalid document data")};
                f.document = std::move(*bytes);
                f.csid = o.at("Csid").get<std::string>();
                f.callbackUrl = o.at("CallbackUrl").get<std::string>();
                faxes.push_back(std::move(f));
            }
        } catch (const json::exception& e) {
            return {400, FailureBody(std::string("Invalid fax: ") + e.what())};
        }
        std::string ids;
        for (auto& f : faxes) {
            f.faxId = std::to_string(nextFaxId++);
            // Joins the identifiers with commas in upload order, giving "[1001,1002]" for two
            // faxes.
            ids += (ids.empty() ? "" : ",") + f.faxId;
            sent.push_back(std::move(f));
        }
        return {200, SuccessBody("[" + ids + "]")};
    }

    static Answer Unretrieved(const Account& acc) {
        std::string list;
        for (auto& f : acc.inbox) {
            // Retrieved faxes stay in the inbox and are only left out of this list, so their
            // document can still be fetched.
            if (f.retrieved) continue;
            // Every value the client reads is followed by a comma.
            list += (list.empty() ? "" : ",");
            list += "{\"ID\":" + IdValue(f.id) + ",\"Number\":" + Quoted(f.number) +
                    ",\"NumberOfPages\":" + std::to_string(f.pages) + ",\"ReceivedTime\":" + Quoted(f.receivedTime) +
                    "}";
        }
        return {200, SuccessBody("[" + list + "]")};
    }

    // Gives a pointer into the inbox vector, which adding a fax may move. Use it only while the
    // mutex is held. With duplicate identifiers the first fax is found.
    static SandboxInboxFax* Find(Account& acc, const std::string& id) {
        for (auto& f : acc.inbox)
            if (f.id == id) return &f;
        return nullptr;
    }

    // The server library tries patterns in the order they are registered, so the catch-all routes
    // must stay last; put first, they would swallow the API requests.
    void Routes() {
        auto& s = *server;
        s.Put("/V1.1/SendFaxes",
              [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  // A sink must be known before the body arrives, so that it is never held.
                  auto early = PeekKind(TokenMeant(TokenOf(QueryOf(req), SandboxRequest::SendFaxes)));
                  bool sink = early == SandboxBehaviour::Kind::Sink;
                  // Returns without going through Handle, so a stalled upload leaves no entry
                  // among the requests. StalledUploads is the way to notice it.
                  if (early == SandboxBehaviour::Kind::StallUpload) {
                      StallInBody(reader);
                      res.status = 503;
                      return;
                  }
                  std::string body;
                  // For a sink the record keeps an empty body but the true size.
                  uint64_t size = ReadBody(req, reader, sink ? nullptr : &body);
                  // Passes a copy of the body for the record, as the function below still reads
                  // the original.
                  Handle(req, res, SandboxRequest::SendFaxes, body, size,
                         [&](const std::string& token, Account&, const SandboxBehaviour& b) {
                             // Uses up an identifier and reports success, but adds nothing to the
                             // sent faxes because the content was not kept.
                             if (b.kind == SandboxBehaviour::Kind::Sink)
                                 return Answer{200, SuccessBody("[" + std::to_string(nextFaxId++) + "]")};
                             return SendFaxes(req, token, body);
                         });
              });
        s.Get("/v1/ReceiveFaxes/ActiveFaxNumbers", [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res, SandboxRequest::ActiveFaxNumbers, {}, 0,
                   [](const std::string&, Account& acc, const SandboxBehaviour&) {
                       std::string list;
                       for (auto& n : acc.numbers) list += (list.empty() ? "" : ",") + Quoted(n);
                       return Answer{200, SuccessBody("[" + list + "]")};
                   });
        });
        s.Get("/v1/ReceiveFaxes/UnretrievedFaxes", [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res, SandboxRequest::UnretrievedFaxes, {}, 0,
                   [](const std::string&, Account& acc, const SandboxBehaviour&) { return Unretrieved(acc); });
        });
        s.Get(R"(/v1/ReceiveFax/(.+)/Document)", [this](const httplib::Request& req, httplib::Response& res) {
            // The pattern only selects the route. The identifier is read from the raw target,
            // where an escaped slash can still be told from a separator.
            std::string id = FaxIdOf(req);
            Handle(req, res, SandboxRequest::Document, {}, 0,
                   [&](const std::string&, Account& acc, const SandboxBehaviour&) {
                       auto* f = Find(acc, id);
                       if (!f) return Answer{404, FailureBody("Fax not found")};
                       // Base64 holds no character that JSON must escape, so plain quotes are
                       // enough.
                       return Answer{200, SuccessBody("\"" + zelto::Base64Encode(f->pdf) + "\"")};
                   });
        });
        s.Put(R"(/v1/ReceiveFax/(.+)/Retrieved)",
              [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  std::string id = FaxIdOf(req);
                  std::string body;
                  uint64_t size = ReadBody(req, reader, &body);
                  Handle(req, res, SandboxRequest::Retrieved, body, size,
                         [&](const std::string& token, Account& acc, const SandboxBehaviour& b) {
                             auto* f = Find(acc, id);
                             // Checked before anything is marked: the fax stays unretrieved, is
                             // listed again next time, and the attempt appears only in its failure
                             // counter.
                             if (f && b.kind == SandboxBehaviour::Kind::FailAcknowledgement) {
                                 ++f->failedAcknowledgements;
                                 return Answer{500, FailureBody("The fax could not be marked as retrieved")};
                             }
                             // Attempts for an unknown identifier are kept too, with known set to
                             // false, so a test can find a client that acknowledges the wrong fax.
                             acks.push_back({token, id, f != nullptr});
                             if (!f) return Answer{404, FailureBody("Fax not found")};
                             f->retrieved = true;
                             // Counts repeats as well, so a second acknowledgement of the same fax
                             // shows up as 2.
                             ++f->acknowledgements;
                             return Answer{200, SuccessBody("true")};
                         });
              });
        // Not recorded, so a caller can poll the state without adding to the requests it reports.
        s.Get("/_sandbox/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(State(), "application/json");
        });
        // The lambda is copied into each catch-all handler, because this local variable is gone
        // when requests arrive.
        auto other = [this](const httplib::Request& req, httplib::Response& res, std::string body) {
            auto rec = Begin(req, SandboxRequest::Other);
            // The size is taken before the body is moved out on the next line.
            rec.bodySize = body.size();
            rec.body = std::move(body);
            // The chosen behaviour is dropped, so rules do not alter static files. A counted rule
            // for any request is still used up if the address carries its token. Record locks for
            // itself, so it comes before the lock below.
            Record(std::move(rec));
            std::lock_guard lock(mutex);
            // Files are found by the decoded path without the query, so "/a.json?x=1" serves
            // "/a.json".
            auto it = files.find(req.path);
            if (req.method != "GET" || it == files.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.content, it->second.type);
        };
        s.Get(".*", [other](const httplib::Request& req, httplib::Response& res) { other(req, res, {}); });
        auto withBody = [this, other](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
            std::string body;
            ReadBody(req, reader, &body);
            other(req, res, std::move(body));
        };
        s.Put(".*", withBody);
        s.Post(".*", withBody);
        s.Delete(".*", withBody);
    }

    // The behaviour that will apply to the token's next SendFaxes, as far as it
    // changes how the body is read.
    SandboxBehaviour::Kind PeekKind(const std::string& token) {
        std::lock_guard lock(mutex);
        auto it = behaviours.find(token);
        if (it == behaviours.end()) return SandboxBehaviour::Kind::Normal;
        for (auto& rule : it->second) {
            // Has to pick the same rule Record will pick, so the two loops must be changed
            // together.
            if (rule.request != SandboxRequest::Any && rule.request != SandboxRequest::SendFaxes) continue;
            if (rule.behaviour.times == 0) continue;
            // A stalled upload never gets to Record, so its use is counted here. For other kinds
            // the count is left to Record, or one request would use up two.
            if (rule.behaviour.kind == SandboxBehaviour::Kind::StallUpload && rule.behaviour.times > 0)
                --rule.behaviour.times;
            return rule.behaviour.kind;
        }
        return SandboxBehaviour::Kind::Normal;
    }

    // Takes the first piece of a body, then holds the rest of it back: the client
    // sees an upload that stops moving.
    void StallInBody(const httplib::ContentReader& reader) {
        // The callback runs when bytes arrive, so an upload with an empty body is not held.
        reader([&](const char*, size_t) {
            std::unique_lock lock(mutex);
            ++stalledUploads;
            // Waiting inside the callback stops the reading, so the transport buffers fill up and
            // the client can send no more.
            uint64_t seen = releases;
            wake.wait_for(lock, kStallBound, [&] { return stopping || releases != seen; });
            // Returning false ends the reading for good; the rest of the upload is not taken after
            // a release.
            return false;
        });
    }

    // Caller holds the mutex.
    int CountOf(SandboxRequest kind) const {
        // Any counts the whole list, including requests of kind Other.
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [kind](const auto& r) {
            return kind == SandboxRequest::Any || r.kind == kind;
        }));
    }

    // Takes the mutex itself, so it must not be called from a function that already holds it. All
    // parts come from one moment.
    std::string State() const {
        std::lock_guard lock(mutex);
        json j;
        j["base_url"] = Base();
        j["api_base_url"] = Base() + "v1/";
        j["accounts"] = json::array();
        j["inbox"] = json::array();
        for (auto& [token, acc] : accounts) {
            j["accounts"].push_back({{"token", token}, {"numbers", acc.numbers}});
            for (auto& f : acc.inbox)
                j["inbox"].push_back({{"token", token},
                                      {"id", f.id},
                                      {"number", f.number},
                                      {"pages", f.pages},
                                      {"pdf_size", f.pdf.size()},
                                      {"retrieved", f.retrieved},
                                      {"acknowledgements", f.acknowledgements},
                                      {"failed_acknowledgements", f.failedAcknowledgements}});
        }
        j["requests"] = json::array();
        for (auto& r : requests) {
            json headers = json::object();
            // Keyed by name, so of a repeated header only the last value appears here, while
            // Requests keeps each one.
            for (auto& [k, v] : r.headers) headers[k] = v;
            j["requests"].push_back({{"kind", SandboxRequestName(r.kind)},
                                     {"method", r.method},
                                     {"path", r.path},
                                     {"query", r.query},
                                     {"token", r.token},
                                     {"headers", headers},
                                     {"body", r.body},
                                     {"body_size", r.bodySize},
                                     {"status", r.status},
                                     {"answer_bytes", r.answerBytes},
                                     {"answer_complete", r.answerComplete}});
        }
        json counts = json::object();
        // Any is left out because it is a filter and not a kind that a request is recorded with.
        for (auto k : {SandboxRequest::SendFaxes, SandboxRequest::ActiveFaxNumbers, SandboxRequest::UnretrievedFaxes,
                       SandboxRequest::Document, SandboxRequest::Retrieved, SandboxRequest::Other})
            counts[SandboxRequestName(k)] = CountOf(k);
        j["request_counts"] = counts;
        j["sent_faxes"] = json::array();
        for (auto& f : sent)
            j["sent_faxes"].push_back({{"token", f.token},
                                       {"faxes_header", f.faxesHeader},
                                       {"fax_id", f.faxId},
                                       {"send_to", f.sendTo},
                                       {"send_from", f.sendFrom},
                                       {"scheduled_send_time", f.scheduledSendTime},
                                       {"is_high_quality", f.isHighQuality},
                                       {"client_reference", f.clientReference},
                                       {"retries", f.retries},
                                       {"subject", f.subject},
                                       {"filename", f.filename},
                                       {"document_size", f.document.size()},
                                       {"document_base64", zelto::Base64Encode(f.document)},
                                       {"csid", f.csid},
                                       {"callback_url", f.callbackUrl}});
        j["acknowledgements"] = json::array();
        for (auto& a : acks) j["acknowledgements"].push_back({{"token", a.token}, {"id", a.id}, {"known", a.known}});
        return Dump(j);
    }
};

FaxSandbox::FaxSandbox() : FaxSandbox(Options{}) {}

FaxSandbox::FaxSandbox(Options options) : m_impl(std::make_unique<Impl>()) { m_impl->options = options; }

// Ends the listener thread before Impl is destroyed, since the handlers work on it.
FaxSandbox::~FaxSandbox() { Stop(); }

bool FaxSandbox::Start() {
    auto& d = *m_impl;
    // A second call while running changes nothing and keeps the port.
    if (d.server) return true;
    if (d.options.tls) {
        if (!d.certificate.Make()) {
            d.error = "cannot make a self-signed certificate";
            return false;
        }
        d.server = std::make_unique<httplib::SSLServer>(d.certificate.cert, d.certificate.key);
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    // Lets an unusable certificate or TLS setup show up here, before a port is bound.
    if (!d.server->is_valid()) {
        d.error = "cannot set up the server";
        // An empty server pointer means "not running", so Start can be tried again and Stop has
        // nothing to do.
        d.server.reset();
        return false;
    }
    d.Routes();
    // An exception that leaves a handler becomes a bare 500 for that request.
    d.server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { res.status = 500; });
    // Port 0 asks the system for a free one, so several sandboxes can run side by side. A fixed
    // port either succeeds or gives -1, which the check below reports.
    if (d.options.port == 0) {
        d.port = d.server->bind_to_any_port("127.0.0.1");
    } else {
        d.port = d.server->bind_to_port("127.0.0.1", d.options.port) ? d.options.port : -1;
    }
    if (d.port <= 0) {
        d.error = "cannot listen on 127.0.0.1:" + std::to_string(d.options.port);
        d.server.reset();
        return false;
    }
    {
        // Stop leaves this flag set; without the reset, waits after a restart would end at once.
        std::lock_guard lock(d.mutex);
        d.stopping = false;
    }
    // Must come before the thread starts. If it came later, a quick Stop could read the old true,
    // never call stop(), and then wait in join for a loop that keeps running.
    d.listenerDone = false;
    d.listener = std::thread([&d] {
        d.server->listen_after_bind();
        d.listenerDone = true;
    });
    // Clients can connect at once (the port is bound and they wait in the backlog).
    return true;
}

void FaxSandbox::Stop() {
    auto& d = *m_impl;
    if (!d.server) return;
    {
        std::lock_guard lock(d.mutex);
        // Set under the mutex so that a waiter about to sleep cannot miss it. Waiting handlers
        // have to be woken before the join, because the accept loop ends only after its workers
        // have finished.
        d.stopping = true;
    }
    d.wake.notify_all();
    // stop() is lost when it comes before the accept loop has begun, so repeat it
    // until the loop has ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!d.listenerDone && std::chrono::steady_clock::now() < deadline) {
        d.server->stop();
        if (!d.listenerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Once the thread has ended no handler runs any more, so the server can be destroyed. Accounts
    // and records stay readable.
    if (d.listener.joinable()) d.listener.join();
    d.server.reset();
}

const std::string& FaxSandbox::Error() const { return m_impl->error; }
int FaxSandbox::Port() const { return m_impl->port; }
// Before a successful Start the port is not real, so take addresses only afterwards.
std::string FaxSandbox::BaseUrl() const { return m_impl->Base(); }
std::string FaxSandbox::ApiBaseUrl() const { return m_impl->Base() + "v1/"; }
// Filled in when a TLS sandbox starts; a plain one has no certificate to give.
std::string FaxSandbox::CertificatePem() const { return m_impl->certificate.pem; }

// Calling this again for a token adds to its numbers and leaves the inbox as it is.
void FaxSandbox::AddAccount(const std::string& token, std::vector<std::string> activeNumbers) {
    std::lock_guard lock(m_impl->mutex);
    auto& numbers = m_impl->accounts[token].numbers;
    numbers.insert(numbers.end(), activeNumbers.begin(), activeNumbers.end());
}

// Creates the account if the token is new, which also makes its requests pass the 401 check.
void FaxSandbox::AddInboxFax(const std::string& token, SandboxInboxFax fax) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->accounts[token].inbox.push_back(std::move(fax));
}

void FaxSandbox::SetBehaviour(const std::string& token, SandboxBehaviour behaviour, SandboxRequest request) {
    std::lock_guard lock(m_impl->mutex);
    // Added at the end, so it takes effect only when the earlier rules do not fit or are used up.
    // Call ClearBehaviours first to replace them.
    m_impl->behaviours[token].push_back({request, std::move(behaviour)});
}

void FaxSandbox::ClearBehaviours(const std::string& token) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->behaviours.erase(token);
}

void FaxSandbox::ReleaseStalled() {
    {
        std::lock_guard lock(m_impl->mutex);
        // Changed under the lock and announced after it, so woken handlers do not run straight
        // into a held mutex.
        ++m_impl->releases;
    }
    m_impl->wake.notify_all();
}

int FaxSandbox::StalledUploads() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stalledUploads;
}

void FaxSandbox::ServeFile(const std::string& path, std::string content, std::string contentType, int status) {
    std::lock_guard lock(m_impl->mutex);
    // Replaces whatever the path served before. The path needs its leading slash, because it is
    // compared with the one in the request.
    m_impl->files[path] = {std::move(content), std::move(contentType), status};
}

void FaxSandbox::SetUpdateAnswer(const std::string& path, const std::string& version, const std::string& url) {
    ServeFile(path, Dump(json{{"version", version}, {"url", url}}), "application/json");
}

// Entries take effect as they are read, so an exception halfway leaves the earlier ones in place.
void FaxSandbox::LoadSeed(const std::string& jsonText, const std::string& seedFolder) {
    json seed;
    try {
        seed = json::parse(jsonText);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("seed is not valid JSON: ") + e.what());
    }
    if (!seed.is_object()) throw std::runtime_error("seed must be a JSON object");
    // Fixed at this moment, so the sandbox must be running before a seed that uses {base} is
    // loaded.
    auto base = BaseUrl();
    auto text = [&](const json& o, const char* key, const std::string& fallback = {}) {
        if (!o.contains(key)) return fallback;
        // A value of the wrong type is an error and does not fall back to the default, so a
        // mistyped seed is noticed.
        if (!o.at(key).is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a string");
        return zelto::ReplaceAll(o.at(key).get<std::string>(), "{base}", base);
    };
    // Relative names are taken from the seed's folder, not from the working directory; absolute
    // ones are left alone.
    auto path = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : seedFolder + "/" + p; };
    // Content given inline as text or Base64, or as a file next to the seed.
    auto content = [&](const json& o, const std::string& what) -> std::string {
        // The first of text, base64 and file that is present decides, and the others are ignored.
        // With none of them the content is empty.
        if (o.contains("text")) return text(o, "text");
        if (o.contains("base64")) {
            auto bytes = zelto::TryBase64Decode(text(o, "base64"));
            if (!bytes) throw std::runtime_error(what + ": \"base64\" is not Base64");
            return *bytes;
        }
        if (o.contains("file")) return ReadFile(path(text(o, "file")));
        return {};
    };
    try {
        for (auto& a : seed.value("accounts", json::array()))
            AddAccount(text(a, "token"), a.value("numbers", std::vector<std::string>{}));
        for (auto& f : seed.value("inbox", json::array())) {
            SandboxInboxFax fax;
            // Accepts 57 as well as "57"; the number is written out as text, so both give the same
            // identifier.
            fax.id = f.at("id").is_string() ? f.at("id").get<std::string>() : f.at("id").dump();
            fax.number = text(f, "number");
            fax.pages = f.value("pages", 1);
            fax.pdf = content(f, "inbox fax " + fax.id);
            // Falls back to the value a new SandboxInboxFax already has.
            fax.receivedTime = text(f, "received_time", fax.receivedTime);
            AddInboxFax(text(f, "token"), std::move(fax));
        }
        for (auto& b : seed.value("behaviours", json::array())) {
            SandboxBehaviour behaviour;
            behaviour.kind = ParseKind(text(b, "kind", "normal"));
            behaviour.status = b.value("status", 200);
            behaviour.body = text(b, "body");
            behaviour.message = text(b, "message");
            behaviour.delayMs = b.value("delay_ms", 0);
            behaviour.bytes = b.value("bytes", uint64_t{0});
            behaviour.chunked = b.value("chunked", false);
            // Without a count the rule applies to each fitting request, since negative values are
            // not counted down.
            behaviour.times = b.value("times", -1);
            SetBehaviour(text(b, "token"), behaviour, ParseRequestName(text(b, "request", "Any")));
        }
        for (auto& u : seed.value("update", json::array()))
            SetUpdateAnswer(text(u, "path"), text(u, "version"), text(u, "url"));
        for (auto& f : seed.value("files", json::array())) {
            std::string p = text(f, "path");
            ServeFile(p, content(f, "file " + p), text(f, "content_type", "application/octet-stream"),
                      f.value("status", 200));
        }
    } catch (const json::exception& e) {
        // Only JSON errors are reworded here. The runtime_errors thrown above already say what is
        // wrong and pass through.
        throw std::runtime_error(std::string("seed: ") + e.what());
    }
}

// Gives a copy, so the caller can walk through it while new requests are still being recorded.
std::vector<SandboxRecordedRequest> FaxSandbox::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::vector<SandboxRecordedRequest> FaxSandbox::Requests(SandboxRequest kind) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<SandboxRecordedRequest> out;
    for (auto& r : m_impl->requests)
        if (kind == SandboxRequest::Any || r.kind == kind) out.push_back(r);
    return out;
}

std::vector<SandboxSentFax> FaxSandbox::SentFaxes() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->sent;
}

std::vector<SandboxAcknowledgement> FaxSandbox::Acknowledgements() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->acks;
}

// An unknown token gives an empty list, the same as an account without faxes; the returned copies
// do not change when a fax is acknowledged later.
std::vector<SandboxInboxFax> FaxSandbox::Inbox(const std::string& token) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->accounts.find(token);
    return it == m_impl->accounts.end() ? std::vector<SandboxInboxFax>{} : it->second.inbox;
}

int FaxSandbox::RequestCount(SandboxRequest kind) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->CountOf(kind);
}

void FaxSandbox::ClearRecords() {
    std::lock_guard lock(m_impl->mutex);
    // Moves the base forward by the number of records about to go, so later serials differ from
    // the cleared ones. Accounts, behaviours, files and the next fax identifier are kept.
    m_impl->recordBase += m_impl->requests.size();
    m_impl->requests.clear();
    m_impl->sent.clear();
    m_impl->acks.clear();
}

std::string FaxSandbox::StateJson() const { return m_impl->State(); }
