/*
 * Sends faxes through SubmitFax to a local FaxSandbox and checks the exact request, the reported
 * result and the log, for good, refused and broken exchanges. The fixture prepares a sandbox, a
 * PDF and a filled FaxSubmission; a test changes the fields it is about, submits, and compares the
 * SubmissionResult with the sandbox's records. A second fixture builds on it for results that
 * depend on whether the whole body has gone up. The SubmissionRules tests need no server: they
 * check file names, body building, escaping and the reading of answers directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/fax_submission.h"
#include "common/logfile.h"
#include "common/text.h"
#include "raw_capture.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

namespace {

using json = nlohmann::json;

const std::string kToken = "Ab&c+d/e==";  // characters with a meaning in URLs

std::string Pdf(size_t size) {
    std::string pdf = "%PDF-1.4\n";
    // 131 and 256 have no common factor, so each run of 256 generated bytes holds every byte value
    // once, NUL and invalid UTF-8 among them. The first one, at index 9, is 162.
    for (size_t i = pdf.size(); i < size; ++i) pdf += static_cast<char>((i * 131 + 7) % 256);
    return pdf.substr(0, size);
}

// Description of record `index` of a fixed-width log (record 0 is the header).
std::string LogDescription(const std::string& file, size_t index) {
    std::string all = ReadAll(file);
    // The description starts 62 bytes into its record: record 2 is read from 2 * kLineBytes + 62.
    size_t at = index * CLogFile::kLineBytes + 62;
    if (at >= all.size()) return {};
    // The text ends at the first NUL or, if it fills the field, after kDescriptionBytes; without
    // that bound it would run on into the next record.
    return std::string(all.c_str() + at, strnlen(all.c_str() + at, CLogFile::kDescriptionBytes));
}

class SubmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount(kToken, {"61255550101"});
        WriteAll(dir / "fax.pdf", Pdf(5000));
        g_logFile.SetLogFile(dir / "ZeltoUI.log");
        input.token = kToken;
        input.baseUrl = sandbox.BaseUrl();
        input.pdfPath = dir / "fax.pdf";
        input.documentName = "Invoice";
        input.toText = "61711111111;61722222222";
        input.toNumbers = {"61711111111", "61722222222"};
        input.fromNumber = "+61 7 3000 1234";
        input.email = "a@b.co";
        input.subject = "Quarterly";
        input.highQuality = true;
    }
    void TearDown() override { g_logFile.SetLogFile(""); }

    TempDir dir;
    FaxSandbox sandbox;
    FaxSubmission input;
};

TEST_F(SubmissionTest, TwoNumbersGoOutInOneRequestWithTheExactBody) {
    SubmissionResult r = SubmitFax(input);
    EXPECT_EQ(r.outcome, SubmissionOutcome::Accepted);
    EXPECT_EQ(r.icon, MessageIcon::Information);
    EXPECT_EQ(r.transportResult, 1);
    EXPECT_EQ(r.reference, ":[1001,1002]");
    EXPECT_EQ(r.message, "Document submitted successfully!. \nReference Fax ID :[1001,1002]");

    auto requests = sandbox.Requests(SandboxRequest::SendFaxes);
    ASSERT_EQ(requests.size(), 1u);
    const auto& req = requests[0];
    EXPECT_EQ(req.path, "/V1.1/SendFaxes");
    // The token rule of every request: Base64 as it is, anything else percent-encoded.
    EXPECT_EQ(req.query, "token=Ab%26c+d/e==");
    EXPECT_EQ(req.token, kToken);
    // The header carries toText as it stands, while the objects in the body are built from
    // toNumbers.
    EXPECT_EQ(req.Header("faxes"), "61711111111;61722222222");

    std::string data = Base64Encode(Pdf(5000));
    // All that follows SendTo is the same for both numbers, so the document goes up twice: 5000
    // bytes become 6668 Base64 characters per object.
    std::string object = R"("SendFrom":"a@b.co","ScheduledSendTime":"","IsHighQuality":true,)"
                         R"("ClientReference":"Sent from Print Driver","Retries":0,"Subject":"Quarterly",)"
                         R"("Documents":[{"Filename":"Invoice.pdf","Data":")" +
                         data + R"("}],"Csid":"61 7 3000 1234","CallbackUrl":""})";
    EXPECT_TRUE(req.body == R"([{"SendTo":"61711111111",)" + object + R"(,{"SendTo":"61722222222",)" + object + "]");
    EXPECT_EQ(req.Header("Content-Length"), std::to_string(req.body.size()));

    json body = json::parse(req.body);
    ASSERT_TRUE(body.is_array());
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0]["Documents"], body[1]["Documents"]);

    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].sendTo, "61722222222");
    EXPECT_TRUE(sent[1].document == Pdf(5000));
}

TEST_F(SubmissionTest, TextFieldsStayValidJson) {
    // Mixes characters that JSON must escape, a valid two-byte character and the byte FF, which no
    // UTF-8 text can contain.
    input.subject = std::string("say \"hi\" \\ path\tend\x01\x1f") + "\xC3\xA9" + "\xFF";
    input.email = "";
    input.fromNumber = "";
    input.documentName = "Report \"Q1\"";
    input.highQuality = false;
    input.toText = "61711111111";
    input.toNumbers = {"61711111111"};
    ASSERT_EQ(SubmitFax(input).outcome, SubmissionOutcome::Accepted);

    auto sent = sandbox.SentFaxes();  // the sandbox parsed the body as JSON
    ASSERT_EQ(sent.size(), 1u);
    // Everything comes back as it was, except that FF has become U+FFFD, the replacement
    // character.
    EXPECT_EQ(sent[0].subject, std::string("say \"hi\" \\ path\tend\x01\x1f") + "\xC3\xA9" + "\xEF\xBF\xBD");
    EXPECT_EQ(sent[0].filename, "Report \"Q1\".pdf");
    EXPECT_FALSE(sent[0].isHighQuality);
    EXPECT_EQ(sent[0].sendFrom, "");
    EXPECT_EQ(sent[0].csid, "");
    EXPECT_EQ(sent[0].retries, 0);
}

TEST_F(SubmissionTest, DocumentsOfAnySizeArriveIntact) {
    // Sizes around the read steps, where the Base64 of the pieces must join up.
    const size_t step = 3 * 64 * 1024;
    // One step is 196608 bytes, divisible by 3, so its Base64 is 262144 characters without padding
    // and the next piece can follow directly. The sizes around it leave a rest: step + 1 ends in
    // "==", step - 1 and 2 * step + 2 in a single '='.
    for (size_t size : {size_t{0}, size_t{1}, step - 1, step, step + 1, 2 * step + 2}) {
        std::string pdf = Pdf(size);
        WriteAll(dir / "doc.pdf", pdf);
        std::string base64;
        ASSERT_TRUE(ReadFileAsBase64(dir / "doc.pdf", base64));
        EXPECT_TRUE(base64 == Base64Encode(pdf)) << size;

        sandbox.ClearRecords();
        input.pdfPath = dir / "doc.pdf";
        ASSERT_EQ(SubmitFax(input).outcome, SubmissionOutcome::Accepted) << size;
        auto sent = sandbox.SentFaxes();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(sent[0].document == pdf) << size;
    }
}

TEST_F(SubmissionTest, UnreadableDocumentSendsNothing) {
    for (std::string path : {dir / "missing.pdf", dir.path(), std::string()}) {
        input.pdfPath = path;
        SubmissionResult r = SubmitFax(input);
        EXPECT_EQ(r.outcome, SubmissionOutcome::DocumentUnreadable) << path;
        EXPECT_EQ(r.message, "Unable to open the Fax document.");
        EXPECT_EQ(r.icon, MessageIcon::Error);
        // 0 goes with a transport that was never tried; elsewhere in these tests 1 goes with an
        // answered request and -1 with a failed connection.
        EXPECT_EQ(r.transportResult, 0);
    }
    EXPECT_TRUE(sandbox.Requests().empty());
}

TEST_F(SubmissionTest, ServiceAnswersGiveTheirOutcome) {
    // An empty body decides the outcome by itself: 401, 500 and 200 all end as NoAnswer. A body is
    // read whatever the status, and its message stops at the first comma, so "Down, retry later"
    // shows as "Down".
    struct Case {
        const char* name;
        std::optional<SandboxBehaviour> behaviour;
        std::string token;
        SubmissionOutcome outcome;
        std::string message;
    } cases[] = {
        {"unknown token", std::nullopt, "nobody", SubmissionOutcome::NoAnswer,
         "Please enter a valid access token in the Zelto settings and try again."},
        {"401 empty", SandboxBehaviour::Status(401), kToken, SubmissionOutcome::NoAnswer,
         "Please enter a valid access token in the Zelto settings and try again."},
        {"500 empty", SandboxBehaviour::Status(500), kToken, SubmissionOutcome::NoAnswer,
         "Please enter a valid access token in the Zelto settings and try again."},
        {"200 empty", SandboxBehaviour::EmptyBody(), kToken, SubmissionOutcome::NoAnswer,
         "Please enter a valid access token in the Zelto settings and try again."},
        {"rejected", SandboxBehaviour::Failure("Invalid token"), kToken, SubmissionOutcome::Rejected, "Invalid token"},
        {"500 with body", SandboxBehaviour::Status(500, R"({"Success":false,"Message":"Down, retry later"})"), kToken,
         SubmissionOutcome::Rejected, "Down"},
        {"slow", SandboxBehaviour::Slow(50), kToken, SubmissionOutcome::Accepted,
         "Document submitted successfully!. \nReference Fax ID :[1001,1002]"},
    };
    for (auto& c : cases) {
        sandbox.ClearBehaviours(kToken);
        if (c.behaviour) sandbox.SetBehaviour(kToken, *c.behaviour);
        input.token = c.token;
        SubmissionResult r = SubmitFax(input);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.icon, c.outcome == SubmissionOutcome::Accepted ? MessageIcon::Information : MessageIcon::Error)
            << c.name;
        EXPECT_EQ(r.transportResult, 1) << c.name;
    }
}

TEST_F(SubmissionTest, TransportFailureShowsAndLogsTheErrorWithoutTheDocument) {
    // Starting and stopping a second sandbox yields an address where nothing listens any more, so
    // the connection is refused instead of running into a timeout.
    FaxSandbox closed;
    ASSERT_TRUE(closed.Start());
    input.baseUrl = closed.BaseUrl();
    closed.Stop();
    input.subject = std::string(300, 's');  // pushes the body past the logged length

    SubmissionResult r = SubmitFax(input);
    EXPECT_EQ(r.outcome, SubmissionOutcome::TransportFailure);
    EXPECT_EQ(r.message, "Failed : Couldn't connect to server");
    EXPECT_EQ(r.icon, MessageIcon::Error);
    EXPECT_EQ(r.transportResult, -1);

    std::string expectedBody = R"([{"SendTo":"61711111111","SendFrom":"a@b.co","ScheduledSendTime":"",)"
                               R"("IsHighQuality":true,"ClientReference":"Sent from Print Driver","Retries":0,)"
                               R"("Subject":")" +
                               std::string(300, 's');
    std::string log = dir / "ZeltoUI.log";
    // 155 characters come before the subject, so 99 of the 300 's' fit into the 254 that are
    // logged.
    EXPECT_EQ(LogDescription(log, 1), expectedBody.substr(0, 254));
    EXPECT_EQ(LogDescription(log, 2), "Failed : Couldn't connect to server");

    // A short body is logged whole, the document left out.
    input.subject = "S";
    input.toNumbers = {"61711111111"};
    SubmitFax(input);
    // This is record 3 because the first submission wrote two: the body and the message.
    EXPECT_EQ(LogDescription(log, 3),
              R"([{"SendTo":"61711111111","SendFrom":"a@b.co","ScheduledSendTime":"","IsHighQuality":true,)"
              R"("ClientReference":"Sent from Print Driver","Retries":0,"Subject":"S","Documents":[{"Filename":)"
              R"("Invoice.pdf","Data":""}],"Csid":"61 7 3000 1234","CallbackUrl":""}])");
}

TEST_F(SubmissionTest, ProgressReportsTheWholeBody) {
    uint64_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    input.progress = [&](uint64_t done, uint64_t total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
        return true;
    };
    ASSERT_EQ(SubmitFax(input).outcome, SubmissionOutcome::Accepted);
    EXPECT_GT(calls, 0);
    // The total is compared with the size the server received, so progress counts the JSON body
    // with its Base64, not the bytes of the PDF file.
    EXPECT_EQ(lastTotal, sandbox.Requests().at(0).bodySize);
    EXPECT_EQ(lastDone, lastTotal);
}

TEST_F(SubmissionTest, NoNumbersSendsAnEmptyArray) {
    input.toText = ";;";
    input.toNumbers = {};
    // The request is still made: an empty list of numbers yields an empty array, not an error
    // before sending.
    SubmitFax(input);
    ASSERT_EQ(sandbox.Requests().size(), 1u);
    EXPECT_EQ(sandbox.Requests()[0].body, "[]");
}

TEST(SubmissionRules, FileNameAndCsid) {
    // A name that contains ".pdf" anywhere, in upper or lower case, is kept; any other gets ".pdf"
    // added. So "scan.pdf.txt" stays as it is and "notes.pd" becomes "notes.pd.pdf".
    struct {
        std::string name, sent;
    } names[] = {{"Invoice.PDF", "Invoice.PDF"},   {"Invoice", "Invoice.pdf"}, {"", ".pdf"},
                 {"scan.pdf.txt", "scan.pdf.txt"}, {"a.PdF.doc", "a.PdF.doc"}, {"notes.pd", "notes.pd.pdf"}};
    for (auto& n : names) EXPECT_EQ(FaxFileName(n.name), n.sent) << n.name;
    EXPECT_EQ(FaxCsid("+61 7 3000 1234"), "61 7 3000 1234");
    EXPECT_EQ(FaxCsid("++1+2"), "12");
}

TEST(SubmissionRules, BodyWithoutDataLeavesOutOnlyTheDocument) {
    FaxObjectFields fields;
    fields.fileName = "a.pdf";
    // With two numbers the data stands in the body twice, and both places must come out empty.
    for (std::string data : {"", "QUJD"}) {
        SendFaxesBody body({"1", "2"}, fields, data);
        std::string whole = body.Body().Join();
        EXPECT_EQ(body.Body().Size(), whole.size());
        std::string expected = data.empty() ? whole : ReplaceAll(whole, data, "");
        EXPECT_EQ(body.WithoutData(1000), expected);
        EXPECT_EQ(body.WithoutData(10), expected.substr(0, 10));
    }
    // Characters, not bytes, are counted, and none is cut in half.
    std::string accent = "\xC3\xA9";
    fields.subject = "";
    for (int i = 0; i < 300; ++i) fields.subject += accent;
    std::string cut = SendFaxesBody({"1"}, fields, "").WithoutData(254);
    std::string prefix = R"([{"SendTo":"1","SendFrom":"","ScheduledSendTime":"","IsHighQuality":false,)"
                         R"("ClientReference":"","Retries":0,"Subject":")";
    ASSERT_EQ(cut.rfind(prefix, 0), 0u);
    // The prefix takes 118 of the 254 characters and leaves 136 for the accents, which at two
    // bytes each makes 118 + 272 = 390 bytes.
    EXPECT_EQ(cut.size(), prefix.size() + (254 - prefix.size()) * accent.size());
}

TEST(SubmissionRules, ResponseInterpretation) {
    // The answer is searched as text, not parsed as JSON. Only the exact text "Success":false
    // marks a failure, and its message runs from after "Message": to the next comma. Otherwise
    // each "Response": value up to its '}' is added to the reference with a colon in front, so x1
    // and x2 give ":x1:x2".
    struct Case {
        std::string response;
        SubmissionOutcome outcome;
        std::string message;
    } cases[] = {
        {"", SubmissionOutcome::NoAnswer, "Please enter a valid access token in the Zelto settings and try again."},
        {R"({"Success":false,"Message":"Invalid token","Response":null})", SubmissionOutcome::Rejected,
         "Invalid token"},
        {R"({"Message":"Invalid token","Success":false})", SubmissionOutcome::Rejected, "Invalid token"},
        // Message as the last member, or missing: nothing to show.
        {R"({"Success":false,"Message":"Invalid token"})", SubmissionOutcome::Rejected, ""},
        {R"({"Success":false})", SubmissionOutcome::Rejected, ""},
        {R"({"Message":,"Success":false})", SubmissionOutcome::Rejected, ""},
        // A blank after the colon is not the failure marker.
        {R"({"Success": false,"Message":"x","Response":[7]})", SubmissionOutcome::Accepted,
         "Document submitted successfully!. \nReference Fax ID :[7]"},
        {R"({"Success":true,"Response":[4711]})", SubmissionOutcome::Accepted,
         "Document submitted successfully!. \nReference Fax ID :[4711]"},
        {R"({"a":{"Response":"x1"},"b":{"Response":"x2"}})", SubmissionOutcome::Accepted,
         "Document submitted successfully!. \nReference Fax ID :x1:x2"},
        {R"({"Response":[1,2)", SubmissionOutcome::Accepted, "Document submitted successfully!. \nReference Fax ID "},
        {"<html>Bad gateway</html>", SubmissionOutcome::Accepted,
         "Document submitted successfully!. \nReference Fax ID "},
    };
    // An answer that is neither empty nor marked as failed counts as accepted, even when no
    // reference can be read from it, as with [1,2 that lacks its closing brace.
    for (auto& c : cases) {
        SubmissionResult r = InterpretSendFaxesResponse(c.response);
        EXPECT_EQ(r.outcome, c.outcome) << c.response;
        EXPECT_EQ(r.message, c.message) << c.response;
        EXPECT_EQ(r.Accepted(), c.outcome == SubmissionOutcome::Accepted);
        EXPECT_EQ(r.icon, r.Accepted() ? MessageIcon::Information : MessageIcon::Error);
    }
}

TEST(SubmissionRules, JsonEscapeCoversQuotesBackslashesAndControls) {
    EXPECT_EQ(JsonEscape("a\"b\\c/d"), "a\\\"b\\\\c/d");
    EXPECT_EQ(JsonEscape(std::string("\b\f\n\r\t\x01\x1f", 7)), "\\b\\f\\n\\r\\t\\u0001\\u001f");
    EXPECT_EQ(JsonEscape(std::string("nul\0end", 7)), "nul\\u0000end");
    EXPECT_EQ(JsonEscape("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA0"), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA0");
    // Bytes that are no UTF-8 character: a stray continuation, an overlong form, a
    // surrogate, a cut sequence.
    EXPECT_EQ(JsonEscape("\x80|\xC0\xAF|\xED\xA0\x80|\xE2\x82"),
              "\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(SubmissionTest, DocumentCutShortDuringTheUploadFailsInsteadOfSendingAShortBody) {
    // Large enough that the upload is still under way when progress first reports bytes.
    WriteAll(dir / "big.pdf", Pdf(8 * 1024 * 1024));
    input.pdfPath = dir / "big.pdf";
    input.echo = false;
    bool cut = false;
    input.progress = [&](uint64_t done, uint64_t) {
        // Waits until bytes have gone out and shrinks the file once, from 8 MiB to 1000 bytes, so
        // the reader comes up short of the size it started with.
        if (done > 0 && !cut) {
            std::filesystem::resize_file(dir / "big.pdf", 1000);
            cut = true;
        }
        return true;
    };
    SubmissionResult r = SubmitFax(input);
    EXPECT_TRUE(cut);
    EXPECT_EQ(r.outcome, SubmissionOutcome::TransportFailure);
    EXPECT_EQ(r.message, "Failed : the document changed while it was being sent");
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

// What a submission reports once its whole document has gone up: the service may
// hold the fax from then on, so it is never reported as failed or cancelled.
class AnswerWaitTest : public SubmissionTest {
protected:
    void SetUp() override {
        // The base comes first, because it starts the sandbox and fills `input`, which the next
        // line changes.
        SubmissionTest::SetUp();
        input.echo = false;
    }
    void TearDown() override {
        // The limits belong to the whole process; left at 1 s they would also apply to the tests
        // that run next.
        SetTransportLimits(saved);
        SubmissionTest::TearDown();
    }

    // Waits for `done` in steps of 10 ms, at most `ms`.
    template <class F>
    static bool WaitFor(F done, int ms = 20000) {
        for (int waited = 0; waited < ms && !done(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    TransportLimits saved = GetTransportLimits();
};

TEST_F(AnswerWaitTest, DefaultAnswerWaitIsMinutesAndLongerThanTheStallLimit) {
    TransportLimits limits;
    EXPECT_GE(limits.answerWaitSeconds, 120);
    EXPECT_GT(limits.answerWaitSeconds, limits.stallSeconds);
}

TEST_F(AnswerWaitTest, AnswerLaterThanTheStallLimitIsStillAccepted) {
    // The 2.5 s the answer takes exceed the stall limit of 1 s, but by then the body is up and the
    // 30 s for the answer apply.
    SetTransportLimits({5, 1, 30});
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Late(2500), SandboxRequest::SendFaxes);
    SubmissionResult r = SubmitFax(input);
    EXPECT_EQ(r.outcome, SubmissionOutcome::Accepted) << r.message;
    EXPECT_EQ(sandbox.SentFaxes().size(), 2u);
}

TEST_F(AnswerWaitTest, NoAnswerAfterTheWholeDocumentSaysTheFaxMayHaveBeenSent) {
    struct Case {
        const char* name;
        SandboxBehaviour behaviour;
    };
    const Case cases[] = {
        {"answer later than the limit", SandboxBehaviour::Late(3000)},
        {"connection dropped during the answer", SandboxBehaviour::Drop()},
    };
    // An answer wait of 1 s ends well before the 3 s the late answer takes. The dropped connection
    // ends the wait in another way and must be reported alike.
    SetTransportLimits({5, 1, 1});
    for (const auto& c : cases) {
        sandbox.ClearRecords();
        sandbox.ClearBehaviours(kToken);
        sandbox.SetBehaviour(kToken, c.behaviour, SandboxRequest::SendFaxes);
        // May return before the sandbox has recorded the faxes, which is why the last check of the
        // loop polls.
        SubmissionResult r = SubmitFax(input);
        EXPECT_EQ(r.outcome, SubmissionOutcome::AnswerMissing) << c.name;
        EXPECT_EQ(r.message, kMsgNoAnswerMayBeSent) << c.name;
        EXPECT_EQ(r.icon, MessageIcon::Error) << c.name;
        EXPECT_FALSE(r.Accepted()) << c.name;
        // And the service did take it: a second submission would send it twice.
        EXPECT_TRUE(WaitFor([&] { return sandbox.SentFaxes().size() == 2; })) << c.name;
    }
}

TEST_F(AnswerWaitTest, StopAskedForAfterTheLastByteIsIgnoredAndTheAnswerAwaited) {
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Late(500), SandboxRequest::SendFaxes);
    std::atomic<bool> sawWholeBody{false};
    input.progress = [&](uint64_t done, uint64_t total) {
        if (total && done >= total) sawWholeBody = true;
        return !sawWholeBody;  // asks to stop as soon as everything is up
    };
    SubmissionResult r = SubmitFax(input);
    EXPECT_TRUE(sawWholeBody);
    EXPECT_EQ(r.outcome, SubmissionOutcome::Accepted) << r.message;
    EXPECT_FALSE(r.cancelled);
}

TEST_F(AnswerWaitTest, StopAskedForDuringTheUploadCancelsAndSendsNothing) {
    // Far larger than what the loopback socket buffers hold, so the upload cannot
    // finish while the sandbox holds it back.
    WriteAll(dir / "big.pdf", Pdf(20 * 1024 * 1024));
    // Base64 turns the 20,971,520 bytes into 27,962,028 characters, and the body carries them once
    // for each of the two numbers.
    input.pdfPath = dir / "big.pdf";
    sandbox.SetBehaviour(kToken, SandboxBehaviour::StallUpload(), SandboxRequest::SendFaxes);
    uint64_t lastDone = 0;
    input.progress = [&](uint64_t done, uint64_t) {
        lastDone = done;
        return sandbox.StalledUploads() == 0;
    };
    SubmissionResult r = SubmitFax(input);
    // A stop has no outcome of its own: it is a transport failure with `cancelled` set.
    EXPECT_EQ(r.outcome, SubmissionOutcome::TransportFailure);
    EXPECT_TRUE(r.cancelled);
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(r.message.rfind("Failed : ", 0), 0u) << r.message;
    EXPECT_GT(lastDone, 0u);
    // Lets the held request go on, so that the next check sees nothing sent even after the
    // release.
    sandbox.ReleaseStalled();
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

}  // namespace
