/*
 * Runs SubmitFax against a local FaxSandbox and checks how the result depends on whether the whole
 * body has gone up. The submitting tests first set the sandbox's behaviour for SendFaxes, two of
 * them also shorter transport limits, and then compare the result with what the sandbox recorded.
 * Before the last byte a stop cancels the submission; after it the answer is awaited, and a
 * missing one is reported as AnswerMissing. The limits are process-wide, so the fixture restores
 * them after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/fax_submission.h"
#include "common/logfile.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

// What a submission reports once its whole document has gone up: the service may
// hold the fax from then on, so it is never reported as failed or cancelled.
namespace {

const std::string kToken = "late-tok";

// The header is 9 bytes long, so marking starts right behind it; Pdf(5000) gets the value 9 at
// index 9 and 92 at index 4108. A size below 9 just cuts the header.
std::string Pdf(size_t size) {
    std::string pdf = "%PDF-1.4\n";
    pdf.resize(size, 'x');
    for (size_t i = 9; i < size; i += 4099) pdf[i] = static_cast<char>(i % 251);
    return pdf;
}

// Waits for `done` in steps of 10 ms, at most `ms`.
template <class F>
bool WaitFor(F done, int ms = 20000) {
    // Only the sleeps are counted, not the time `done` itself takes. `done` runs again after the
    // loop, so it must be repeatable.
    for (int waited = 0; waited < ms && !done(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class AnswerWaitTest : public ::testing::Test {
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
        input.echo = false;
    }
    void TearDown() override {
        SetTransportLimits(saved);
        g_logFile.SetLogFile("");
    }

    // Read when the fixture is built, before a test can change the limits, so TearDown puts back
    // what was in force.
    TransportLimits saved = GetTransportLimits();
    TempDir dir;
    FaxSandbox sandbox;
    FaxSubmission input;
};

TEST_F(AnswerWaitTest, DefaultAnswerWaitIsMinutesAndLongerThanTheStallLimit) {
    TransportLimits limits;
    EXPECT_GE(limits.answerWaitSeconds, 120);
    EXPECT_GT(limits.answerWaitSeconds, limits.stallSeconds);
}

TEST_F(AnswerWaitTest, AnswerLaterThanTheStallLimitIsStillAccepted) {
    // The answer comes after 2.5 s, past the 1 s stall limit but inside the 30 s answer wait.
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
    SetTransportLimits({5, 1, 1});
    for (const auto& c : cases) {
        // Both cases expect exactly two sent faxes, so the first one's records must be gone before
        // the second submits.
        sandbox.ClearRecords();
        sandbox.ClearBehaviours(kToken);
        sandbox.SetBehaviour(kToken, c.behaviour, SandboxRequest::SendFaxes);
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
        // A call with total 0 must not count as complete, since 0 >= 0 holds.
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
    input.pdfPath = dir / "big.pdf";
    sandbox.SetBehaviour(kToken, SandboxBehaviour::StallUpload(), SandboxRequest::SendFaxes);
    uint64_t lastDone = 0;
    input.progress = [&](uint64_t done, uint64_t) {
        lastDone = done;
        // Goes on until the sandbox reports a held upload, so the stop falls in the middle of the
        // body.
        return sandbox.StalledUploads() == 0;
    };
    SubmissionResult r = SubmitFax(input);
    EXPECT_EQ(r.outcome, SubmissionOutcome::TransportFailure);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message.rfind("Failed : ", 0), 0u) << r.message;
    EXPECT_GT(lastDone, 0u);
    sandbox.ReleaseStalled();
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

}  // namespace
