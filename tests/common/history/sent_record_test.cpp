/*
 * Checks how the result of a fax submission becomes a record in the sent-fax history, and what
 * happens when that history cannot be used. The first test passes hand-made results straight to
 * SentFaxFor and compares the record it returns. The other two go through RecordSentFax, which
 * works on the file named by FaxHistory::DefaultFileName, so they create a DataRoot first to stay
 * away from the user's own history. Every submission carries the same token, and the tests check
 * that it does not turn up in a stored detail, the history file or the returned line.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/fax_submission.h"
#include "common/history/fax_history.h"
#include "common/logfile.h"
#include "tests/support/temp_dir.h"

using namespace zelto;

namespace {

constexpr const char* kToken = "tok-SECRET-123";

FaxSubmission Submission() {
    FaxSubmission s;
    s.token = kToken;
    s.documentName = "Invoice 7";
    // The typed text and the number list differ on purpose: the record must carry 49301234567 from
    // toNumbers, not the spaced form with the plus sign.
    s.toText = "+49 30 1234567; 040 7654321";
    s.toNumbers = {"49301234567", "0407654321"};
    s.subject = "Payment";
    return s;
}

SubmissionResult Result(SubmissionOutcome outcome, std::string message, std::string reference = {},
                        bool cancelled = false) {
    SubmissionResult r;
    r.outcome = outcome;
    r.message = std::move(message);
    r.reference = std::move(reference);
    r.cancelled = cancelled;
    return r;
}

// The data root moves every folder of the suite into a temporary one.
class DataRoot {
public:
    DataRoot() {
        const char* old = getenv("ZELTO_DATA_ROOT");
        // The value is copied before setenv runs, because changing the environment may invalidate
        // the pointer that getenv returned.
        if (old) m_old = old;
        setenv("ZELTO_DATA_ROOT", (m_dir.path() + "/").c_str(), 1);
    }
    ~DataRoot() {
        // A variable that was unset and one that was set to an empty string are different states,
        // so the optional decides between restoring and unsetting.
        if (m_old)
            setenv("ZELTO_DATA_ROOT", m_old->c_str(), 1);
        else
            unsetenv("ZELTO_DATA_ROOT");
    }

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(SentHistoryRecord, EachOutcomeMapsToTheJournal) {
    struct Case {
        const char* what;
        SubmissionResult result;
        SentOutcome outcome;
        std::string detail;
    };
    // An accepted fax stores its reference instead of the message, a set cancelled flag replaces
    // the message "Failed : Callback aborted", and a token inside a message becomes eight
    // asterisks.
    const std::vector<Case> cases = {
        {"accepted", Result(SubmissionOutcome::Accepted, "Submitted. Reference: R-1", "R-1"), SentOutcome::Accepted,
         "Reference Fax ID R-1"},
        {"rejected", Result(SubmissionOutcome::Rejected, "Insufficient credit"), SentOutcome::Refused,
         "Insufficient credit"},
        {"empty answer", Result(SubmissionOutcome::NoAnswer, "Kindly enter a valid token"), SentOutcome::Refused,
         "Kindly enter a valid token"},
        {"answer missing", Result(SubmissionOutcome::AnswerMissing, "The fax may have been sent"),
         SentOutcome::MayBeSent, "The fax may have been sent"},
        {"transport", Result(SubmissionOutcome::TransportFailure, "Failed : Couldn't connect to server"),
         SentOutcome::Failed, "Failed : Couldn't connect to server"},
        {"cancelled", Result(SubmissionOutcome::TransportFailure, "Failed : Callback aborted", "", true),
         SentOutcome::Failed, "cancelled by the user"},
        {"unreadable", Result(SubmissionOutcome::DocumentUnreadable, "Unable to open the Fax document."),
         SentOutcome::Failed, "Unable to open the Fax document."},
        {"token in a message", Result(SubmissionOutcome::TransportFailure, std::string("bad url /x/") + kToken),
         SentOutcome::Failed, "bad url /x/********"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SentFax fax = SentFaxFor(Submission(), c.result, 3, "dialog", "2026-12-14 10:00:00");
        EXPECT_EQ(fax.outcome, c.outcome);
        EXPECT_EQ(fax.detail, c.detail);
        EXPECT_EQ(fax.documentName, "Invoice 7");
        EXPECT_EQ(fax.numbers, (std::vector<std::string>{"49301234567", "0407654321"}));
        EXPECT_EQ(fax.subject, "Payment");
        EXPECT_EQ(fax.pages, 3);
        EXPECT_EQ(fax.source, "dialog");
        EXPECT_EQ(fax.time, "2026-12-14 10:00:00");
    }
}

TEST(SentHistoryRecord, RecordsInTheUsersHistoryOnce) {
    DataRoot root;
    // The name must be asked for after DataRoot has changed the environment, otherwise it could
    // point outside the temporary folder.
    std::string file = FaxHistory::DefaultFileName();
    ASSERT_FALSE(file.empty());
    // An empty return value stands for success; the failure test below gets a line of text
    // instead.
    EXPECT_EQ(RecordSentFax(Submission(), Result(SubmissionOutcome::Accepted, "ok", "R-9"), 2, "zelto-send"), "");
    FaxHistory h(file);
    auto sent = h.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].detail, "Reference Fax ID R-9");
    EXPECT_EQ(sent[0].source, "zelto-send");
    // No time is passed in, so only its length is checked: "2026-12-14 10:00:00" has 19
    // characters.
    EXPECT_EQ(sent[0].time.size(), 19u);
    EXPECT_EQ(ReadAll(file).find(kToken), std::string::npos);
}

TEST(SentHistoryRecord, AnUnusableHistoryIsLoggedAndLeftAlone) {
    DataRoot root;
    std::string file = FaxHistory::DefaultFileName();
    ASSERT_FALSE(file.empty());
    WriteAll(file, "not a database at all, and long enough to be looked at by SQLite as a header....");
    std::string before = ReadAll(file);
    TempDir logs;
    std::string logFile = logs / "ZeltoUI.log";
    g_logFile.SetLogFile(logFile);
    std::string line;
    // The assignment sits inside the macro but the variable outside, so the returned line can
    // still be examined afterwards.
    EXPECT_NO_THROW(line = RecordSentFax(Submission(), Result(SubmissionOutcome::Accepted, "ok", "R-9"), 2, "dialog"));
    // The log is global to the process, so its path is cleared before the temporary log folder
    // goes away and other tests run.
    g_logFile.SetLogFile("");
    EXPECT_NE(line.find("not recorded in the fax history"), std::string::npos) << line;
    EXPECT_NE(line.find(file), std::string::npos) << line;
    EXPECT_EQ(line.find(kToken), std::string::npos);
    EXPECT_NE(ReadAll(logFile).find("not recorded in the fax history"), std::string::npos);
    // The unusable file must keep its bytes: a failed record may not replace it with a fresh
    // database.
    EXPECT_EQ(ReadAll(file), before);
}
