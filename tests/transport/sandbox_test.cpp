/*
 * Exercises the FaxSandbox test server over real HTTP: its answers, its faults and its records.
 * The fixture starts a server with one account and two inbox faxes; a test adds behaviours, sends
 * requests through the project's own client code or through bare curl, and then reads back what
 * the sandbox recorded. Records pile up within a test, so the order of requests matters wherever
 * counts or positions are checked. The last test runs the sandbox as a separate program and checks
 * its exit and its state file.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/retrieved.h"
#include "common/http_transport.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

namespace {

using json = nlohmann::json;

class SandboxTest : public ::testing::Test {
protected:
    // The order matters: later checks read fax 57 as Inbox("tok")[0] and fax 58 as
    // Inbox("tok")[1]. If the sandbox does not start, the ASSERT ends SetUp and the test body is
    // not run.
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount("tok", {"61255550101", "61255550102"});
        sandbox.AddInboxFax("tok", {"57", "61255550101", 0, "%PDF-empty"});
        sandbox.AddInboxFax("tok", {"58", "61255550102", 3, "%PDF-three"});
    }
    // ApiBaseUrl ends in a slash, so paths are given without a leading one. Callers write any
    // percent escapes themselves.
    HttpGetResult Get(const std::string& pathAndQuery) { return HttpGet(sandbox.ApiBaseUrl() + pathAndQuery); }

    FaxSandbox sandbox;
};

// Faxes whose identifiers differ only in a '%' escape are told apart: each address
// the client forms brings the document of its own fax and acknowledges only that one.
TEST_F(SandboxTest, IdsThatLookEscapedReachTheirOwnFax) {
    // The first two ids are the hard pair: decoding "a%2Fb" once too often gives "a/b", which is
    // another fax here. With both in the inbox, such a slip brings the wrong document instead of a
    // plain 404.
    const std::vector<std::pair<std::string, std::string>> faxes = {
        {"a%2Fb", "%PDF-escaped"}, {"a/b", "%PDF-slash"}, {"a%b", "%PDF-percent"}, {"a b+c", "%PDF-blank"}};
    for (const auto& [id, pdf] : faxes) sandbox.AddInboxFax("tok", {id, "61255550101", 1, pdf});
    const std::string base = ReceiveFaxBase(sandbox.ApiBaseUrl());
    for (const auto& [id, pdf] : faxes) {
        SCOPED_TRACE(id);
        HttpGetResult doc = HttpGet(FaxDocumentUrl(FaxAddress(base, id), "tok"));
        ASSERT_EQ(doc.status, 200);
        std::string document;
        ASSERT_TRUE(ExtractDocument(doc.body, document));
        EXPECT_EQ(Base64Decode(document), pdf);
    }
    // The 1 says only that the exchange took place; a PUT that is answered with status 500 returns
    // 1 as well. Whether the fax was acknowledged is read from the sandbox's records.
    EXPECT_EQ(ZeltoCurl::PutRequest(RetrievedUrl(sandbox.ApiBaseUrl(), "a%2Fb", "tok")), 1);
    auto acks = sandbox.Acknowledgements();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].id, "a%2Fb");
    EXPECT_TRUE(acks[0].known);
}

TEST_F(SandboxTest, AnswersCarryTheMarkersTheClientsRead) {
    auto numbers = Get("ReceiveFaxes/ActiveFaxNumbers?token=tok");
    EXPECT_EQ(numbers.status, 200);
    EXPECT_NE(numbers.body.find(R"("Response":["61255550101","61255550102"])"), std::string::npos) << numbers.body;

    auto list = Get("ReceiveFaxes/UnretrievedFaxes?token=tok&dateFrom=2024-01-05T06%3A03%3A07&dateTo=x");
    EXPECT_NE(list.body.find(R"("ID":57,"Number":"61255550101","NumberOfPages":0,)"), std::string::npos) << list.body;
    EXPECT_NE(list.body.find(R"("ID":58,"Number":"61255550102","NumberOfPages":3,)"), std::string::npos) << list.body;

    auto doc = Get("ReceiveFax/58/Document?token=tok&outputType=pdf");
    EXPECT_EQ(doc.body, R"({"Success":true,"Message":"","Response":")" + Base64Encode("%PDF-three") + "\"}");
    EXPECT_EQ(Get("ReceiveFax/99/Document?token=tok&outputType=pdf").status, 404);

    // Retrieved takes the fax off the list; an unknown id is recorded but changes nothing.
    EXPECT_EQ(ZeltoCurl::PutRequest(sandbox.ApiBaseUrl() + "ReceiveFax/57/Retrieved?token=tok"), 1);
    EXPECT_EQ(ZeltoCurl::PutRequest(sandbox.ApiBaseUrl() + "ReceiveFax/99/Retrieved?token=tok"), 1);
    list = Get("ReceiveFaxes/UnretrievedFaxes?token=tok&dateFrom=a&dateTo=b");
    EXPECT_EQ(list.body.find("\"ID\":57"), std::string::npos);
    EXPECT_NE(list.body.find("\"ID\":58"), std::string::npos);
    auto acks = sandbox.Acknowledgements();
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].id, "57");
    EXPECT_TRUE(acks[0].known);
    EXPECT_FALSE(acks[1].known);
    // Being retrieved only takes the fax off the list; the inbox keeps it, so index 0 is still fax
    // 57.
    EXPECT_TRUE(sandbox.Inbox("tok")[0].retrieved);

    auto unknown = Get("ReceiveFaxes/UnretrievedFaxes?token=nobody&dateFrom=a&dateTo=b");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body, "");
}

TEST_F(SandboxTest, RecordsTheTokenAsSentAndTheQueryUndecoded) {
    // The '&' goes out unescaped: a parser that splits the query at each '&' would record the
    // token as "a". The sandbox has to return the whole text, with "%20" still undecoded.
    const std::string token = "a&b+c/d%20e=";
    sandbox.AddAccount(token, {"61300000000"});
    Get("ReceiveFaxes/UnretrievedFaxes?token=" + token + "&dateFrom=2024-01-05T06%3A03%3A07&dateTo=z");
    Get("ReceiveFax/7/Document?token=" + token + "&outputType=pdf");
    auto recorded = sandbox.Requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].kind, SandboxRequest::UnretrievedFaxes);
    EXPECT_EQ(recorded[0].token, token);
    EXPECT_EQ(recorded[0].query, "token=" + token + "&dateFrom=2024-01-05T06%3A03%3A07&dateTo=z");
    EXPECT_EQ(recorded[1].kind, SandboxRequest::Document);
    EXPECT_EQ(recorded[1].token, token);
}

TEST_F(SandboxTest, BehavioursApplyPerTokenRequestAndCount) {
    // The failure is used up by the first Retrieved request, so the second one below succeeds. A
    // behaviour for one kind of request leaves the others alone.
    sandbox.SetBehaviour("tok", SandboxBehaviour::Status(500, "down").Times(1), SandboxRequest::Retrieved);
    sandbox.SetBehaviour("tok", SandboxBehaviour::NullDocument(), SandboxRequest::Document);

    EXPECT_EQ(Get("ReceiveFaxes/ActiveFaxNumbers?token=tok").status, 200);  // other requests untouched
    EXPECT_NE(Get("ReceiveFax/58/Document?token=tok&outputType=pdf").body.find("\"Response\":null}"),
              std::string::npos);

    // A failed acknowledgement leaves the fax listed; the next one goes through.
    ZeltoCurl::PutRequest(sandbox.ApiBaseUrl() + "ReceiveFax/58/Retrieved?token=tok");
    EXPECT_TRUE(sandbox.Acknowledgements().empty());
    EXPECT_FALSE(sandbox.Inbox("tok")[1].retrieved);
    ZeltoCurl::PutRequest(sandbox.ApiBaseUrl() + "ReceiveFax/58/Retrieved?token=tok");
    EXPECT_TRUE(sandbox.Inbox("tok")[1].retrieved);

    sandbox.ClearBehaviours("tok");
    sandbox.SetBehaviour("tok", SandboxBehaviour::NotBase64Document());
    std::string body = Get("ReceiveFax/58/Document?token=tok&outputType=pdf").body;
    size_t at = body.find("\"Response\":");
    ASSERT_NE(at, std::string::npos);
    // "Response": is 11 characters long, so the value starts at at + 11 and runs up to the next
    // '}'. The quotes are then removed, so that it is the text itself and not a quote mark that
    // fails to decode.
    std::string text = body.substr(at + 11, body.find('}', at) - at - 11);
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    EXPECT_FALSE(TryBase64Decode(text).has_value()) << text;
}

TEST_F(SandboxTest, ErrorPageDocumentIsAnErrorStatusWithAPageInBase64) {
    for (int code : {404, 500}) {
        sandbox.ClearBehaviours("tok");
        sandbox.SetBehaviour("tok", SandboxBehaviour::ErrorPageDocument(code), SandboxRequest::Document);
        auto r = Get("ReceiveFax/58/Document?token=tok&outputType=pdf");
        EXPECT_EQ(r.status, code);
        size_t at = r.body.find("\"Response\":\"");
        ASSERT_NE(at, std::string::npos) << r.body;
        // Skips the 12 characters of "Response":" including the opening quote and takes everything
        // up to the closing one; Base64 text holds no quote of its own.
        std::string text = r.body.substr(at + 12, r.body.find('"', at + 12) - at - 12);
        auto page = TryBase64Decode(text);
        ASSERT_TRUE(page.has_value()) << text;
        EXPECT_EQ(page->rfind("<html>", 0), 0u) << *page;
        EXPECT_EQ(Get("ReceiveFaxes/ActiveFaxNumbers?token=tok").status, 200);  // other requests untouched
    }
}

// What arrived of one GET, however it ended.
struct Fetched {
    CURLcode rc = CURLE_OK;
    std::string body;
    curl_off_t declared = -1;  // Content-Length, -1 without one
};

// Uses curl directly because the result code, the declared length and a partly received body all
// matter here. The body keeps whatever arrived before an error.
Fetched Fetch(const std::string& url) {
    Fetched f;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    // curl_easy_setopt takes variable arguments, so the unary plus is needed to turn the lambda
    // into a plain function pointer. The callback must return the full number of bytes it was
    // given; another number makes curl stop with a write error.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* into) {
            static_cast<std::string*>(into)->append(data, size * n);
            return size * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
    f.rc = curl_easy_perform(h);
    // Has to be read before the handle is cleaned up. curl gives -1 when the answer named no
    // length, as with chunked encoding.
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &f.declared);
    curl_easy_cleanup(h);
    return f;
}

// The server notes the end of an answer just after the peer has it all.
template <typename F>
bool Eventually(F done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

std::string TrimBlanks(const std::string& s) {
    // Strips only leading blanks. Padding at any other place stays in the text and makes the
    // comparison with the normal answer fail; a text of blanks alone gives an empty string.
    size_t from = s.find_first_not_of(' ');
    return from == std::string::npos ? std::string() : s.substr(from);
}

TEST_F(SandboxTest, ShapedAnswersArriveAsPromised) {
    const std::string list = "ReceiveFaxes/UnretrievedFaxes?token=tok&dateFrom=a&dateTo=b";
    const std::string document = "ReceiveFax/58/Document?token=tok&outputType=pdf";
    struct Case {
        const char* name;
        SandboxBehaviour behaviour;
        SandboxRequest request;
        const std::string& path;
        CURLcode rc;
        // The normal document answer is 59 bytes: 41 up to the opening quote, 16 of Base64 and 2
        // to close. A 0 here therefore means 29 bytes.
        uint64_t size;  // bytes that arrive; 0 for half the normal answer
        bool declared;  // a Content-Length came with it
        bool complete;  // the sandbox saw the whole answer go out
    } cases[] = {
        {"cut short at half", SandboxBehaviour::CutShort(), SandboxRequest::Document, document, CURLE_PARTIAL_FILE, 0,
         true, false},
        {"cut short at 10", SandboxBehaviour::CutShort(10), SandboxRequest::Document, document, CURLE_PARTIAL_FILE, 10,
         true, false},
        {"oversized", SandboxBehaviour::Oversized(300000), SandboxRequest::UnretrievedFaxes, list, CURLE_OK, 300000,
         true, true},
        {"oversized, chunked", SandboxBehaviour::Oversized(300000).Chunked(), SandboxRequest::UnretrievedFaxes, list,
         CURLE_OK, 300000, false, true},
        {"drip", SandboxBehaviour::Drip(1, 300), SandboxRequest::Document, document, CURLE_OK, 300, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string normal = Get(c.path).body;
        ASSERT_FALSE(normal.empty());
        // The count goes on a copy, and one use is enough for the single Fetch below.
        sandbox.SetBehaviour("tok", SandboxBehaviour(c.behaviour).Times(1), c.request);
        Fetched f = Fetch(sandbox.ApiBaseUrl() + c.path);
        const uint64_t size = c.size ? c.size : normal.size() / 2;
        EXPECT_EQ(f.rc, c.rc);
        EXPECT_EQ(f.body.size(), size);
        if (c.rc == CURLE_OK) {
            // Led by white space: whoever waits it all out reads the normal answer.
            EXPECT_EQ(TrimBlanks(f.body), normal);
        } else {
            EXPECT_EQ(f.body, normal.substr(0, size));
        }
        // A shortened answer still announces its full length, which is why curl reports a partial
        // file: 59 bytes declared, 29 or 10 received. A padded one announces its padded size,
        // unless it is chunked and announces none.
        const uint64_t promised = c.rc == CURLE_OK ? size : normal.size();
        EXPECT_EQ(f.declared, c.declared ? static_cast<curl_off_t>(promised) : -1);
        // The next answer is the normal one again.
        EXPECT_EQ(Get(c.path).body, normal);

        // The newest record belongs to the normal request just made, so the shaped one is second
        // from the end. The list is fetched anew on each call because the server may fill in the
        // record later.
        auto shaped = [&] { return sandbox.Requests()[sandbox.Requests().size() - 2]; };
        EXPECT_TRUE(Eventually([&] { return shaped().answerComplete == c.complete && shaped().answerBytes == size; }))
            << shaped().answerBytes << " " << shaped().answerComplete;
        EXPECT_EQ(shaped().status, 200);
    }
}

TEST_F(SandboxTest, FailingAcknowledgementsLeaveTheFaxListedAndAreCounted) {
    sandbox.SetBehaviour("tok", SandboxBehaviour::FailAcknowledgement());
    const std::string ack = sandbox.ApiBaseUrl() + "ReceiveFax/58/Retrieved?token=tok";
    // Only the acknowledgement fails; every other request is answered as usual.
    EXPECT_EQ(Get("ReceiveFax/58/Document?token=tok&outputType=pdf").body,
              R"({"Success":true,"Message":"","Response":")" + Base64Encode("%PDF-three") + "\"}");
    EXPECT_EQ(ZeltoCurl::PutRequest(ack), 1);
    EXPECT_EQ(ZeltoCurl::PutRequest(ack), 1);
    EXPECT_EQ(sandbox.Requests().back().status, 500);
    EXPECT_TRUE(sandbox.Acknowledgements().empty());
    EXPECT_FALSE(sandbox.Inbox("tok")[1].retrieved);
    EXPECT_EQ(sandbox.Inbox("tok")[1].failedAcknowledgements, 2);

    sandbox.ClearBehaviours("tok");
    EXPECT_EQ(ZeltoCurl::PutRequest(ack), 1);
    EXPECT_TRUE(sandbox.Inbox("tok")[1].retrieved);
    EXPECT_EQ(sandbox.Inbox("tok")[1].acknowledgements, 1);

    // Two failed acknowledgements and one that went through make 3; with the document request the
    // total is 4.
    EXPECT_EQ(sandbox.RequestCount(SandboxRequest::Retrieved), 3);
    EXPECT_EQ(sandbox.RequestCount(SandboxRequest::Document), 1);
    EXPECT_EQ(sandbox.RequestCount(SandboxRequest::UnretrievedFaxes), 0);
    EXPECT_EQ(sandbox.RequestCount(SandboxRequest::Any), 4);
    json state = json::parse(sandbox.StateJson());
    EXPECT_EQ(state["request_counts"]["Retrieved"], 3);
    EXPECT_EQ(state["request_counts"]["Document"], 1);
    EXPECT_EQ(state["inbox"][1]["acknowledgements"], 1);
    EXPECT_EQ(state["inbox"][1]["failed_acknowledgements"], 2);
    // Record 0 is the document request, so record 1 is the first refused acknowledgement.
    EXPECT_EQ(state["requests"][1]["status"], 500);
}

TEST_F(SandboxTest, ServesUpdateAnswersAndFiles) {
    sandbox.SetUpdateAnswer("/zelto/version.json", "1.2.0.1", sandbox.BaseUrl() + "zelto/ZeltoDriver");
    // The length is passed because the bytes contain a NUL, where a plain literal would end after
    // 4 bytes instead of 6. The literal is split because 'E' is a hex digit and would be drawn
    // into the \x7f escape.
    sandbox.ServeFile("/zelto/ZeltoDriver", std::string("\x7f"
                                                        "ELF\0\1",
                                                        6));
    CVorelServer server;
    server.m_strBaseUrl = sandbox.BaseUrl() + "zelto/version.json";
    json answer = json::parse(server.GetRequest(""));
    EXPECT_EQ(answer["version"], "1.2.0.1");
    auto package = HttpGet(answer["url"].get<std::string>());
    EXPECT_EQ(package.status, 200);
    EXPECT_EQ(package.body, std::string("\x7f"
                                        "ELF\0\1",
                                        6));
    EXPECT_EQ(HttpGet(sandbox.BaseUrl() + "zelto/other").status, 404);
}

TEST_F(SandboxTest, SeedFillsAccountsInboxBehavioursAndFiles) {
    TempDir dir;
    WriteAll(dir / "fax.pdf", "%PDF-from-file");
    // The seed is added to what the fixture set up. File names are looked up in the directory
    // given as second argument, ids may be numbers or strings, and {base} in an address becomes
    // the sandbox's base URL.
    sandbox.LoadSeed(R"({
        "accounts": [{"token": "seeded", "numbers": ["61711111111"]}],
        "inbox": [{"token": "seeded", "id": 70, "number": "61711111111", "pages": 2, "file": "fax.pdf"},
                  {"token": "seeded", "id": "x71", "number": "61711111111", "base64": "JVBERg=="}],
        "behaviours": [{"token": "seeded", "request": "SendFaxes", "kind": "failure", "message": "No credit"}],
        "update": [{"path": "/v.json", "version": "1.0.3.7", "url": "{base}pkg"}],
        "files": [{"path": "/pkg", "text": "package"}]
    })",
                     dir.path());
    auto inbox = sandbox.Inbox("seeded");
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].id, "70");
    EXPECT_EQ(inbox[0].pdf, "%PDF-from-file");
    EXPECT_EQ(inbox[1].pdf, "%PDF");
    EXPECT_NE(Get("ReceiveFaxes/UnretrievedFaxes?token=seeded&dateFrom=a&dateTo=b").body.find(R"("ID":"x71",)"),
              std::string::npos);
    CVorelServer server;
    // The rejection travels in the body; the exchange itself worked, so the result is 1.
    EXPECT_EQ(server.PutRequest(sandbox.BaseUrl() + "V1.1/SendFaxes?token=seeded", "1", "[]"), 1);
    EXPECT_NE(server.m_strResponse.find(R"("Message":"No credit")"), std::string::npos);
    EXPECT_EQ(json::parse(HttpGet(sandbox.BaseUrl() + "v.json").body)["url"], sandbox.BaseUrl() + "pkg");

    // The fault kinds, with their sizes.
    sandbox.LoadSeed(R"({"behaviours": [
        {"token": "tok", "request": "UnretrievedFaxes", "kind": "oversized", "bytes": 5000, "chunked": true,
         "times": 1},
        {"token": "tok", "request": "Retrieved", "kind": "fail_ack"},
        {"token": "tok", "request": "Document", "kind": "cut_short", "bytes": 7, "times": 1},
        {"token": "late", "kind": "late", "delay_ms": 10}, {"token": "late", "kind": "drip", "bytes": 9}
    ]})");
    Fetched big = Fetch(sandbox.ApiBaseUrl() + "ReceiveFaxes/UnretrievedFaxes?token=tok&dateFrom=a&dateTo=b");
    EXPECT_EQ(big.body.size(), 5000u);
    EXPECT_EQ(big.declared, -1);
    Fetched cut = Fetch(sandbox.ApiBaseUrl() + "ReceiveFax/58/Document?token=tok&outputType=pdf");
    EXPECT_EQ(cut.rc, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body.size(), 7u);
    ZeltoCurl::PutRequest(sandbox.ApiBaseUrl() + "ReceiveFax/58/Retrieved?token=tok");
    EXPECT_EQ(sandbox.Inbox("tok")[1].failedAcknowledgements, 1);

    for (const char* bad : {"[1]", "{\"accounts\": [{\"token\": 5}]}", "{\"behaviours\": [{\"kind\": \"weird\"}]}",
                            "{\"inbox\": [{\"token\": \"t\", \"id\": 1, \"file\": \"missing.pdf\"}]}", "{oops"}) {
        // The bad seeds are a list at top level, a token of the wrong type, an unknown kind, a
        // file that is not there and broken JSON. nlohmann's exceptions do not derive from
        // std::runtime_error, so letting one through would fail this check.
        EXPECT_THROW(sandbox.LoadSeed(bad, dir.path()), std::runtime_error) << bad;
    }
}

TEST(SandboxProgram, RunsFromASeedAndReportsItsState) {
    TempDir dir;
    WriteAll(dir / "seed.json", R"({"accounts": [{"token": "demo", "numbers": ["61255550101"]}]})");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::string seed = dir / "seed.json", state = dir / "state.json";
        execl(FAX_SANDBOX_PROGRAM, "fax-sandbox", "--seed", seed.c_str(), "--state-file", state.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running exit handlers or flushing
        // buffers copied from the parent, so the child cannot go on as a second test run.
        _exit(127);
    }
    // With this end left open, the read loop would never see the end of the pipe if the program
    // died without printing a line.
    close(out[1]);
    // Ends the program however the test ends.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            // A 0 from waitpid with WNOHANG means the child is still running. A failing ASSERT
            // below returns from the test early, and this destructor then kills and collects the
            // child.
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    std::string line;
    char c;
    while (line.size() < 200 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;

    EXPECT_NE(HttpGet(line + "v1/ReceiveFaxes/ActiveFaxNumbers?token=demo").body.find("61255550101"),
              std::string::npos);
    json state = json::parse(HttpGet(line + "_sandbox/state").body);
    // Just the ActiveFaxNumbers request: asking for the state is not recorded.
    EXPECT_EQ(state["requests"].size(), 1u);
    EXPECT_EQ(state["api_base_url"], line + "v1/");

    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A collected child's id may be given to another process, so from here on the reaper must
    // leave it alone.
    reaper.pid = 0;
    // A program that SIGTERM simply killed would not count as exited, so this shows that it
    // handles the signal and ends on its own.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    json saved = json::parse(ReadAll(dir / "state.json"));
    EXPECT_EQ(saved["requests"].size(), 1u);
    EXPECT_EQ(saved["requests"][0]["kind"], "ActiveFaxNumbers");
}

}  // namespace
