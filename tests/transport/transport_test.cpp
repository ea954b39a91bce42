/*
 * Runs the real client calls against servers started by the tests and checks both the bytes they
 * send and what they report back. Tests about exact request text talk to a RawCapture and compare
 * the head as one string; tests about answers, failures and timing talk to a FaxSandbox, which
 * picks its behaviour by the token in the query. Transport limits and the CA file hold for the
 * whole process, so a test that changes them has to put them back; the TransportTest fixture does
 * this in its teardown.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "common/http_transport.h"
#include "raw_capture.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

namespace {

// Takes the wording from curl itself, so the expectations hold whatever phrase the linked library
// uses for a code.
std::string Failed(CURLcode code) { return std::string("Failed : ") + curl_easy_strerror(code); }

// The limits are read once per process, so each reading runs in a fresh one.
TEST(TransportLimitsDeathTest, TimeoutVariablesSteerOnlyBuildsWithTestHooks) {
    // The threadsafe style starts the test binary anew for the child; a plain fork would inherit
    // limits this process had already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef ZELTO_TEST_HOOKS
    // With the hooks, all five values come from the environment, in the order connect, stall,
    // answer wait, total time, answer bytes.
    const std::string expected = "limits 7 9 11 13 4096";
#else
    // Without the hooks the variables set below must change nothing: both caps stay 0, which
    // leaves a caller's own bounds as they are.
    const std::string expected = "limits 30 60 " + std::to_string(TransportLimits::kDefaultAnswerWaitSeconds) + " 0 0";
#endif
    // EXPECT_EXIT matches the pattern against the child's stderr, so the values are printed there
    // and not to stdout.
    EXPECT_EXIT(
        {
            setenv("ZELTO_HTTP_CONNECT_TIMEOUT", "7", 1);
            setenv("ZELTO_HTTP_STALL_TIMEOUT", "9", 1);
            setenv("ZELTO_HTTP_ANSWER_TIMEOUT", "11", 1);
            setenv("ZELTO_HTTP_TOTAL_TIMEOUT", "13", 1);
            setenv("ZELTO_HTTP_MAX_ANSWER_BYTES", "4096", 1);
            TransportLimits limits = GetTransportLimits();
            std::fprintf(stderr, "limits %ld %ld %ld %ld %llu\n", limits.connectTimeoutSeconds, limits.stallSeconds,
                         limits.answerWaitSeconds, limits.answerSecondsCap,
                         static_cast<unsigned long long>(limits.answerBytesCap));
            std::exit(0);
        },
        testing::ExitedWithCode(0), expected);
}

// Restores the process-wide transport settings a test changed.
class TransportTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // server that is not there.
    void SetUp() override { ASSERT_TRUE(sandbox.Start()) << sandbox.Error(); }
    // Runs after a failed assertion too, so the next test in this process starts from the earlier
    // limits.
    void TearDown() override {
        SetTransportLimits(saved);
        SetTransportCaFile("");
    }
    std::string Url(const std::string& path) const { return sandbox.BaseUrl() + path; }

    // Read while the fixture is being built, before the test body can change anything. The
    // framework builds a new fixture for each test.
    TransportLimits saved = GetTransportLimits();
    FaxSandbox sandbox;
};

TEST(TransportWire, PutSendsTheHeaderListInOrderWithoutExpect) {
    RawCapture peer;
    CVorelServer server;
    std::string body = R"([{"SendTo":"61711111111"}])";
    ASSERT_EQ(server.PutRequest(peer.Url("/V1.1/SendFaxes?token=T"), "61711111111;61722222222", body), 1);

    EXPECT_EQ(peer.RequestLine(), "PUT /V1.1/SendFaxes?token=T HTTP/1.1");
    std::string head = peer.Head();
    // Searched for as one block, so the test fails if a header is missing, reordered or separated
    // from its neighbours. A parsed header map would not show that.
    std::string ours =
        "cache-control: no-cache;\r\n"
        "faxes:61711111111;61722222222\r\n"
        "content-type: application/json\r\n"
        "x-quorim-origin: printapp\r\n";
    EXPECT_NE(head.find(ours), std::string::npos) << head;
    // The length must be that of the JSON text, 26 bytes here.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
    // Curl can add "Expect: 100-continue" to an upload and a form content type to posted data
    // without being asked; neither may reach the peer.
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-www-form-urlencoded"), std::string::npos) << head;
    EXPECT_EQ(peer.Body(), body);
    EXPECT_EQ(server.m_strResponse, "ok");
}

TEST(TransportWire, LineBreaksInTheFaxesValueCannotStartAHeader) {
    RawCapture peer;
    CVorelServer server;
    // Holds both a CR LF pair and a lone LF, since some servers take either as the end of a header
    // line.
    ASSERT_EQ(server.PutRequest(peer.Url("/x"), "61711111111\r\nX-Injected: 1\n;61722222222", "[]"), 1);
    std::string head = peer.Head();
    // The search includes the line break, because the same words may still appear inside the faxes
    // value. The next check shows that the breaks were dropped and nothing put in their place.
    EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
    EXPECT_NE(head.find("faxes:61711111111X-Injected: 1;61722222222\r\n"), std::string::npos) << head;
}

TEST(TransportWire, AcknowledgementPutHasEmptyBodyAndNoAccept) {
    RawCapture peer;
    EXPECT_EQ(ZeltoCurl::PutRequest(peer.Url("/v1/ReceiveFax/57/Retrieved?token=T")), 1);
    EXPECT_EQ(peer.RequestLine(), "PUT /v1/ReceiveFax/57/Retrieved?token=T HTTP/1.1");
    std::string head = peer.Head();
    // The two lines must be adjacent: unlike the fax upload, this call has no faxes or
    // content-type header between them.
    EXPECT_NE(head.find("cache-control: no-cache;\r\nx-quorim-origin: printapp\r\n"), std::string::npos) << head;
    // A PUT without a body still states its length, so a server need not guess whether one
    // follows.
    EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Accept"), std::string::npos) << head;
    EXPECT_EQ(peer.Body(), "");
}

TEST(TransportWire, GetSendsNoHeadersOfItsOwn) {
    RawCapture peer;
    CVorelServer server;
    // GetRequest joins base and path as they are; the slash between them comes from the base.
    server.m_strBaseUrl = peer.Url("/");
    EXPECT_EQ(server.GetRequest("v1/ReceiveFaxes/ActiveFaxNumbers?token=T"), "ok");
    EXPECT_EQ(peer.RequestLine(), "GET /v1/ReceiveFaxes/ActiveFaxNumbers?token=T HTTP/1.1");
    std::string head = peer.Head();
    EXPECT_EQ(head, "Host: " + peer.Url("").substr(7) + "\r\nAccept: */*\r\n");
}

// A return of 1 means that an answer arrived, not that the service was content with it; callers
// must look at the response themselves.
TEST_F(TransportTest, PutAnsweredWithStatusKeepsTheBodyWhateverTheStatus) {
    struct Case {
        SandboxBehaviour behaviour;
        std::string response;
    } cases[] = {
        {SandboxBehaviour::Status(401), ""},
        {SandboxBehaviour::Status(500, "{\"Message\":\"boom\",}"), "{\"Message\":\"boom\",}"},
        {SandboxBehaviour::EmptyBody(), ""},
    };
    for (auto& c : cases) {
        // Rules for a token are tried in the order they were added, so the rule of the previous
        // case could answer again if it stayed. No account is needed, because these behaviours
        // replace the answer before the token is looked up.
        sandbox.ClearBehaviours("tok");
        sandbox.SetBehaviour("tok", c.behaviour);
        CVorelServer server;
        server.m_strError = "earlier";
        EXPECT_EQ(server.PutRequest(Url("V1.1/SendFaxes?token=tok"), "1", "[]"), 1);
        EXPECT_EQ(server.m_strResponse, c.response);
        EXPECT_EQ(server.m_strError, "earlier");  // only a failure sets it
    }
}

TEST_F(TransportTest, FailuresGiveMinusOneAndTheFailedText) {
    // Started only to get a port that was really bound, then stopped so that a connection to it is
    // refused.
    FaxSandbox closed;
    ASSERT_TRUE(closed.Start());
    std::string closedUrl = closed.BaseUrl() + "x";
    closed.Stop();
    sandbox.SetBehaviour("drop", SandboxBehaviour::Drop());

    // The .invalid domain is reserved and does not resolve. The dropped answer promises 64 bytes
    // and delivers none, which curl reports as a partial file rather than as a timeout.
    struct Case {
        std::string url;
        CURLcode code;
    } cases[] = {
        {"http://nonexistent.invalid/V1.1/SendFaxes?token=T", CURLE_COULDNT_RESOLVE_HOST},
        {closedUrl, CURLE_COULDNT_CONNECT},
        {Url("V1.1/SendFaxes?token=drop"), CURLE_PARTIAL_FILE},
    };
    for (auto& c : cases) {
        CVorelServer server;
        // A failed call has to clear the old response, or a caller could take it for the answer to
        // this request.
        server.m_strResponse = "stale";
        EXPECT_EQ(server.PutRequest(c.url, "1", "[]"), -1) << c.url;
        EXPECT_EQ(server.m_strResponse, "") << c.url;
        EXPECT_EQ(server.m_strError, Failed(c.code)) << c.url;
        EXPECT_EQ(ZeltoCurl::PutRequest(c.url), -1) << c.url;
    }
}

TEST_F(TransportTest, GetGivesTheBodyOnlyForStatus200) {
    sandbox.ServeFile("/ok", "body");
    sandbox.ServeFile("/missing", "not here", "text/html", 404);
    sandbox.ServeFile("/error", "oops", "text/html", 500);
    sandbox.ServeFile("/", "root");
    CVorelServer server;
    server.m_strBaseUrl = sandbox.BaseUrl();
    EXPECT_EQ(server.GetRequest("ok"), "body");
    EXPECT_EQ(server.GetRequest("missing"), "");
    EXPECT_EQ(server.GetRequest("error"), "");
    EXPECT_EQ(server.GetRequest(""), "root");  // the base alone
    // A host that cannot be resolved gives the same empty string as a 404, so the return value
    // alone does not tell the two apart.
    server.m_strBaseUrl = "http://nonexistent.invalid/";
    EXPECT_EQ(server.GetRequest("ok"), "");

    auto paths = sandbox.Requests();
    // Five calls were made, but the unresolved one never reached the sandbox.
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].path, "/ok");
    EXPECT_EQ(paths[3].path, "/");
}

TEST_F(TransportTest, GetFollowsARedirect) {
    sandbox.ServeFile("/zelto/version.json", R"({"version":"1.0.3.7"})");
    // Redirects to a different port with an absolute address, so the client must open a second
    // connection to get the file.
    RawCapture mover("HTTP/1.1 302 Found\r\nLocation: " + Url("zelto/version.json") +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    CVorelServer server;
    server.m_strBaseUrl = mover.Url("/version.json");
    EXPECT_EQ(server.GetRequest(""), R"({"version":"1.0.3.7"})");
}

TEST_F(TransportTest, StreamedBodyArrivesWholeWithExactLength) {
    // Just over 3 MiB, filled with a pattern that repeats every 23 bytes. As 23 shares no factor
    // with power-of-two block sizes, a lost, repeated or swapped block changes the text.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 23);
    RequestBody body;
    body.Add("[");
    body.Add(big);
    body.Add(",");
    // An empty part in the middle must not be taken for the end of the upload.
    body.Add("");
    body.Add(big);
    body.Add("]");

    std::vector<std::pair<uint64_t, uint64_t>> progress;
    CVorelServer server;
    // Returning true lets the transfer go on; ProgressCallbackCanAbort covers false.
    server.SetProgressCallback([&](uint64_t done, uint64_t total) {
        progress.emplace_back(done, total);
        return true;
    });
    ASSERT_EQ(server.PutRequest(Url("upload"), "1", body), 1);

    auto recorded = sandbox.Requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Header("Content-Length"), std::to_string(body.Size()));
    EXPECT_EQ(recorded[0].bodySize, body.Size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 6,291,473 bytes
    // each.
    EXPECT_TRUE(recorded[0].body == body.Join());
    ASSERT_FALSE(progress.empty());
    // The last report must show the upload as finished, with done equal to total.
    EXPECT_EQ(progress.back(), std::make_pair(body.Size(), body.Size()));
}

// A document piece after texts of any length, once per destination: encoded from its
// file step by step, whole blocks each step, read again from the start for the second.
TEST_F(TransportTest, FileDocumentArrivesExactAfterTextsOfAnyLength) {
    TempDir dir;
    // 1,572,871 bytes leave a remainder of 1 when divided by 3, so the encoded text ends in
    // padding. The second copy must start afresh after it and not carry on from the leftover byte.
    std::string pdf(1536 * 1024 + 7, '\0');
    for (size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>(i * 131 + i / 251);
    WriteAll(dir / "doc.pdf", pdf);
    const Base64OfFile document{dir / "doc.pdf", pdf.size()};
    // The prefixes are 1, 10, 7 and 9 characters long, so the Base64 text starts at offsets 1, 2
    // and 3 within a group of four.
    for (const char* prefix : {"[", "[{\"Data\":\"", "[{\"D\":\"", "[{\"Dat\":\""}) {
        RequestBody body;
        body.Add(prefix);
        body.Add(document);
        body.Add("\",");
        body.Add(document);
        body.Add("]");
        // Each pass expects exactly one record, so those of the previous prefix are removed first.
        sandbox.ClearRecords();
        CVorelServer server;
        ASSERT_EQ(server.PutRequest(Url("upload"), "1", body), 1) << prefix;
        const std::string encoded = Base64Encode(pdf);
        auto recorded = sandbox.Requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_TRUE(recorded[0].body == std::string(prefix) + encoded + "\"," + encoded + "]") << prefix;
    }
}

TEST_F(TransportTest, ProgressCallbackCanAbort) {
    CVorelServer server;
    // Refuses at the first call. The error must name the abort, so that a cancelled upload can be
    // told from a network failure.
    server.SetProgressCallback([](uint64_t, uint64_t) { return false; });
    EXPECT_EQ(server.PutRequest(Url("upload"), "1", std::string(100000, 'x')), -1);
    EXPECT_EQ(server.m_strError, Failed(CURLE_ABORTED_BY_CALLBACK));
}

TEST_F(TransportTest, SilentPeerEndsInAnErrorAtTheStallLimit) {
    SetTransportLimits({5, 1, 1});
    sandbox.SetBehaviour("quiet", SandboxBehaviour::Stall());
    // The three wait side by side, so the test takes one stall limit, not three.
    CVorelServer put, get;
    get.m_strBaseUrl = Url("");
    auto putResult =
        std::async(std::launch::async, [&] { return put.PutRequest(Url("V1.1/SendFaxes?token=quiet"), "1", "[]"); });
    auto getResult =
        std::async(std::launch::async, [&] { return get.GetRequest("v1/ReceiveFaxes/ActiveFaxNumbers?token=quiet"); });
    auto ackResult = std::async(std::launch::async,
                                [&] { return ZeltoCurl::PutRequest(Url("v1/ReceiveFax/1/Retrieved?token=quiet")); });
    EXPECT_EQ(putResult.get(), -1);
    EXPECT_EQ(put.m_strError, Failed(CURLE_OPERATION_TIMEDOUT));
    EXPECT_EQ(getResult.get(), "");
    EXPECT_EQ(ackResult.get(), -1);
    // The clients have given up, but their handlers still wait in the sandbox; this frees them
    // now.
    sandbox.ReleaseStalled();
}

TEST_F(TransportTest, SlowButMovingAnswerIsNotCut) {
    // 16 bytes, one every 150 ms: well past the one-second stall limit in total,
    // yet never silent for a whole second.
    SetTransportLimits({5, 1});
    // 16 bytes at 150 ms each take about 2.4 seconds. The body given here replaces the normal
    // answer, so the token needs no account.
    sandbox.SetBehaviour("slow", SandboxBehaviour::Trickle(150, "0123456789abcdef"));
    CVorelServer server;
    EXPECT_EQ(server.PutRequest(Url("V1.1/SendFaxes?token=slow"), "1", "[]"), 1) << server.m_strError;
    EXPECT_EQ(server.m_strResponse, "0123456789abcdef");
}

// Does not use the fixture, so it has to undo its own CA setting. The assertions that can end the
// test early all come before that setting is made.
TEST(TransportTls, UntrustedCertificateIsRefusedAndTrustedOneAccepted) {
    FaxSandbox tls(FaxSandbox::Options{0, true});
    ASSERT_TRUE(tls.Start()) << tls.Error();
    ASSERT_EQ(tls.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
    tls.AddAccount("tok", {"61255550101"});
    tls.ServeFile("/version.json", "{}");

    CVorelServer server;
    EXPECT_EQ(server.PutRequest(tls.BaseUrl() + "V1.1/SendFaxes?token=tok", "1", "[]"), -1);
    EXPECT_EQ(server.m_strError, Failed(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_EQ(server.m_strResponse, "");
    server.m_strBaseUrl = tls.BaseUrl();
    EXPECT_EQ(server.GetRequest("version.json"), "");
    EXPECT_EQ(ZeltoCurl::PutRequest(tls.BaseUrl() + "v1/ReceiveFax/1/Retrieved?token=tok"), -1);
    // Verification fails during the handshake, before a request is sent, so the sandbox must not
    // have recorded one.
    EXPECT_TRUE(tls.Requests().empty());

    // The same server, once its certificate is trusted: the refusal was the check.
    TempDir dir;
    WriteAll(dir / "ca.pem", tls.CertificatePem());
    SetTransportCaFile(dir / "ca.pem");
    // The same client object is used again, which shows that a new CA file takes effect without
    // building another.
    EXPECT_EQ(server.GetRequest("version.json"), "{}");
    EXPECT_EQ(server.GetRequest("v1/ReceiveFaxes/ActiveFaxNumbers?token=tok"),
              R"({"Success":true,"Message":"","Response":["61255550101"]})");
    SetTransportCaFile("");
}

TEST_F(TransportTest, AnswerPastItsBoundFailsTheGet) {
    sandbox.ServeFile("/big", std::string(100000, 'x'));
    // The bound is inclusive: an answer of 100000 bytes passes at 100000 and fails at 99999. Zero
    // means no bound.
    struct Case {
        uint64_t max;
        bool completes;
    } cases[] = {{0, true}, {100000, true}, {99999, false}, {1000, false}};
    for (const auto& c : cases) {
        HttpGetResult r = HttpGet(Url("big"), {}, {}, {}, {c.max, 0});
        EXPECT_EQ(r.result == kHttpCompleted, c.completes) << c.max;
        if (c.completes)
            EXPECT_EQ(r.body.size(), 100000u);
        else
            EXPECT_EQ(r.error, kAnswerTooLarge) << c.max;
    }
}

TEST_F(TransportTest, StreamedGetHandsTheBodyOnInPiecesWithinItsBound) {
    std::string big;
    for (int i = 0; big.size() < 1000000; ++i) big += static_cast<char>('a' + i % 26);
    sandbox.ServeFile("/big", big);
    struct Case {
        uint64_t max;
        bool completes;
    } cases[] = {{0, true}, {1000000, true}, {999999, false}, {1000, false}};
    for (const auto& c : cases) {
        std::string received;
        size_t pieces = 0;
        HttpGetResult r = HttpGetStreamed(Url("big"),
                                          [&](std::string_view piece) {
                                              received.append(piece);
                                              ++pieces;
                                              return true;
                                          },
                                          {}, {}, {c.max, 0});
        EXPECT_EQ(r.result == kHttpCompleted, c.completes) << c.max;
        // The sink is the only receiver of a streamed body; the result must not hold a second copy
        // in memory.
        EXPECT_TRUE(r.body.empty()) << c.max;
        if (c.completes) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(received, big);
            // More than one piece shows that the body was handed on as it arrived and not
            // collected first.
            EXPECT_GT(pieces, 1u);
        } else {
            EXPECT_EQ(r.error, kAnswerTooLarge) << c.max;
            // Even when the answer turns out too large, the sink must not have been given more
            // than the caller allowed.
            EXPECT_LE(received.size(), c.max) << c.max;
        }
    }
}

TEST_F(TransportTest, StreamedGetEndsWhenTheSinkRefuses) {
    sandbox.ServeFile("/big", std::string(1000000, 'x'));
    size_t received = 0;
    // The refused piece is already counted, so the sum may pass 100000; it must only stay below
    // the full size.
    HttpGetResult r = HttpGetStreamed(Url("big"), [&](std::string_view piece) {
        received += piece.size();
        return received < 100000;
    });
    EXPECT_EQ(r.result, kHttpFailed);
    EXPECT_EQ(r.error, Failed(CURLE_WRITE_ERROR));
    EXPECT_LT(received, 1000000u);
}

// The caps tighten a caller's bounds and never invent one where the caller set none.
TEST_F(TransportTest, CapsTightenOnlyTheBoundsAGetHas) {
    sandbox.ServeFile("/big", std::string(100000, 'x'));
    TransportLimits capped = saved;
    capped.answerBytesCap = 1000;
    SetTransportLimits(capped);
    // With a cap of 1000, a caller's 0 stays unbounded, 500 stays 500, and both 99999 and 2^30
    // drop to 1000. The last three are all less than the 100000 bytes served.
    struct Case {
        uint64_t max;
        bool completes;
    } cases[] = {{0, true}, {500, false}, {99999, false}, {1u << 30, false}};
    for (const auto& c : cases) {
        HttpGetResult r = HttpGet(Url("big"), {}, {}, {}, {c.max, 0});
        EXPECT_EQ(r.result == kHttpCompleted, c.completes) << c.max;
        if (!c.completes) {
            EXPECT_EQ(r.error, kAnswerTooLarge) << c.max;
        }
    }

    // An answer that would drip for days ends at the capped total time.
    capped.answerSecondsCap = 1;
    SetTransportLimits(capped);
    // The drip stretches the normal answer, so the token must be known; otherwise an empty 401
    // would end the call at once.
    sandbox.AddAccount("drip");
    sandbox.SetBehaviour("drip", SandboxBehaviour::Drip(20, 10'000'000));
    // The caller allows an hour, so only the one-second cap can end this transfer early.
    HttpGetResult r = HttpGet(Url("v1/ReceiveFaxes/ActiveFaxNumbers?token=drip"), {}, {}, {}, {0, 3600});
    EXPECT_EQ(r.result, kHttpFailed);
    EXPECT_EQ(r.error, Failed(CURLE_OPERATION_TIMEDOUT));
}

// Unlike CVorelServer::GetRequest, which gives back an empty string for a 404 or 500, HttpGet
// reports the status and keeps the body.
TEST_F(TransportTest, HttpGetSendsChosenHeadersAndReadsAnyStatus) {
    sandbox.ServeFile("/gone", "{\"Message\":\"gone\",}", "application/json", 410);
    HttpGetResult r =
        HttpGet(Url("gone"), {"Vantu-Magic: My Magic Header", "Cache-Control: no-cache"}, "My User Agent v1.0");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.status, 410);
    EXPECT_EQ(r.body, "{\"Message\":\"gone\",}");
    auto rec = sandbox.Requests().at(0);
    EXPECT_EQ(rec.Header("Vantu-Magic"), "My Magic Header");
    EXPECT_EQ(rec.Header("User-Agent"), "My User Agent v1.0");

    HttpGetResult bad = HttpGet("http://nonexistent.invalid/");
    EXPECT_EQ(bad.result, -1);
    EXPECT_EQ(bad.error, Failed(CURLE_COULDNT_RESOLVE_HOST));
}

}  // namespace
