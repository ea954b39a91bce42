/*
 * Submits the same fax through the dialog and through zelto-send, and checks that each submission
 * leaves one matching entry in the user's fax history. RunDialog works the real widgets and waits
 * for the answer, RunSend calls the command-line entry function, and Journal opens the history
 * afresh and reads it with the newest entry first. Both ways share the sandbox, the settings file,
 * the data root and the transport limits, so a scenario is arranged before each submission and
 * undone after the pair. Input that fails a check must leave no entry, and an upload stopped by
 * the user must leave one that says so.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <sstream>

#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/send/zelto_send.h"
#include "common/history/fax_history.h"
#include "common/ini.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

// The Print-to-Fax dialog and zelto-send against the sandbox, each recording in the
// user's fax history through its production recorder.
namespace zelto::ui {
namespace {

constexpr const char* kToken = "tok-history-77";
// One number is plain and one has a plus and blanks; the history must hold both as digits, the
// second as 61722222222.
constexpr const char* kTo = "61711111111;+61 7 2222 2222";

// Polls every 10 ms while the Qt event loop runs, which the dialog needs to make progress. The
// limit counts the requested waits and not real time. The condition is evaluated once more for the
// result, so it must be harmless to repeat.
template <class F>
bool WaitFor(F done, int ms = 20000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) QTest::qWait(10);
    return done();
}

class SentHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount(kToken, {"61733334444"});
        folder = dir.path() + "/";
        setenv("ZELTO_DATA_ROOT", folder.c_str(), 1);
        Settings(sandbox.BaseUrl());
    }
    void TearDown() override { unsetenv("ZELTO_DATA_ROOT"); }
    // Called again within a test to switch between the sandbox and an unreachable address.
    void Settings(const std::string& server) {
        CIni ini(folder + "Settings.ini");
        ASSERT_TRUE(ini.WriteStrings({{"TOKEN", EncodeToken(kToken)},
                                      {"HTTP_PRINT_SERVER", server},
                                      {"DEFAULT_FROM_FAX_NO", "+61 7 3333 4444"}}));
    }

    // Fills the dialog's fields and presses Submit; returns once the answer was shown.
    std::unique_ptr<CZeltoUIDlg> RunDialog(const std::string& to, std::function<void(CZeltoUIDlg&)> during = {},
                                           const std::string& document = "%PDF-1.4\n%%EOF\n") {
        std::string pdf = folder + "ZeltoSpooler_15122026-031500-000.pdf";
        WriteAll(pdf, document);
        PrintToFaxEnvironment env;
        env.programFolder = folder;
        // A fallback address without a service: a fax reaches the sandbox only if the dialog takes
        // the server from Settings.ini.
        env.defaultPrintServer = "http://127.0.0.1:1/";
        env.submit = &SubmitFax;
        // Only the recorder is taken from the production environment, so entries are written the
        // way the real dialog writes them.
        env.record = PrintToFaxEnvironment::Production().record;
        auto dlg = std::make_unique<CZeltoUIDlg>(std::move(env));
        // The page count 2 and the name "Invoice 12" come back in the history entry.
        dlg->SetCommandLine("-fromspooler -pages 2 \"" + pdf + "\" \"Invoice 12\"");
        EXPECT_TRUE(dlg->Start());
        dlg->show();
        // Widgets are found by object name. If one is renamed, findChild returns null and the call
        // on it crashes.
        dlg->findChild<QLineEdit*>(QStringLiteral("editTo"))->setText(QString::fromStdString(to));
        dlg->findChild<QLineEdit*>(QStringLiteral("editSubject"))->setText(QStringLiteral("Q4 \"final\", Zürich"));
        // The dialog has to count as submitting by the time the click returns, or the wait below
        // would end at once. What is passed as during runs between the two, while the submission
        // is under way.
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnSubmit")), Qt::LeftButton);
        if (during) during(*dlg);
        EXPECT_TRUE(WaitFor([&] { return !dlg->Submitting(); }));
        return dlg;
    }
    // Uses the same subject and document name as RunDialog, so that the two entries can be
    // compared field by field. The printed text is dropped; only the status is returned.
    int RunSend(const std::string& to) {
        std::string pdf = folder + "invoice.pdf";
        WriteAll(pdf, "%PDF-1.4\n%%EOF\n");
        std::istringstream in;
        std::ostringstream out, err;
        return RunZeltoSend({"--to", to, "--subject", "Q4 \"final\", Zürich", "--name", "Invoice 12", pdf}, folder, in,
                            out, err, false);
    }
    std::vector<SentFax> Journal() { return FaxHistory(FaxHistory::DefaultFileName()).Sent(); }

    FaxSandbox sandbox;
    TempDir dir;
    std::string folder;
    RecordingMessageBoxes boxes;
};

TEST_F(SentHistoryTest, DialogAndZeltoSendRecordTheSameEntryOncePerOutcome) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // before each of the two submissions
        SentOutcome outcome;
        std::string detail;  // empty: the service's reference, different each time
    };
    TransportLimits saved = GetTransportLimits();
    const std::vector<Case> cases = {
        {"accepted", [] {}, SentOutcome::Accepted, ""},
        {"refused",
         [&] {
             sandbox.SetBehaviour(kToken, SandboxBehaviour::Failure("No credit left").Times(1),
                                  SandboxRequest::SendFaxes);
         },
         SentOutcome::Refused, "No credit left"},
        {"empty answer",
         [&] { sandbox.SetBehaviour(kToken, SandboxBehaviour::EmptyBody().Times(1), SandboxRequest::SendFaxes); },
         SentOutcome::Refused, "Please enter a valid access token in the Zelto settings and try again."},
        {"no answer after the whole document",
         [&] {
             SetTransportLimits({5, 1, 1});
             sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::SendFaxes);
         },
         SentOutcome::MayBeSent, std::string(kMsgNoAnswerMayBeSent)},
        {"unreachable", [&] { Settings("http://127.0.0.1:1/"); }, SentOutcome::Failed, ""},
    };
    // The history is not cleared between cases and grows by two for each, from 0 to 2, 4 and so
    // on. A missing or doubled entry shows up in the case that caused it.
    size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a reachable service, whatever the one before it did to the
        // settings.
        Settings(sandbox.BaseUrl());
        c.arrange();
        auto dlg = RunDialog(kTo);
        sandbox.ReleaseStalled();
        // Arranged a second time because the dialog's request has used up a behaviour limited to
        // Times(1).
        c.arrange();
        RunSend(kTo);
        sandbox.ReleaseStalled();
        // Put back before the ASSERT below, which could leave the test with the short limits still
        // in force.
        SetTransportLimits(saved);

        auto journal = Journal();
        ASSERT_EQ(journal.size(), before + 2);
        before = journal.size();
        // The newest entry comes first, so zelto-send, which ran second, is at index 0.
        const SentFax& send = journal[0];
        const SentFax& dialog = journal[1];
        EXPECT_EQ(dialog.source, "dialog");
        EXPECT_EQ(send.source, "zelto-send");
        EXPECT_EQ(dialog.pages, 2);
        // zelto-send is given no page count and records 0.
        EXPECT_EQ(send.pages, 0);
        for (const SentFax* f : {&dialog, &send}) {
            EXPECT_EQ(f->documentName, "Invoice 12");
            EXPECT_EQ(f->numbers, (std::vector<std::string>{"61711111111", "61722222222"}));
            EXPECT_EQ(f->subject, "Q4 \"final\", Zürich");
            EXPECT_EQ(f->outcome, c.outcome);
            if (!c.detail.empty()) {
                EXPECT_EQ(f->detail, c.detail);
            }
            EXPECT_FALSE(f->detail.empty());
            // A failure text could carry parts of the request, so the token is searched for in
            // each entry.
            EXPECT_EQ(f->detail.find(kToken), std::string::npos);
        }
        // The reason for a failed connection is not spelled out in the table, but both ways must
        // record the same one.
        if (c.detail.empty() && c.outcome == SentOutcome::Failed) {
            EXPECT_EQ(dialog.detail, send.detail);
        }
        if (c.outcome == SentOutcome::Accepted) {
            ASSERT_FALSE(boxes.shown.empty());
            // The reference shown to the user is the one that was recorded.
            EXPECT_NE(boxes.shown.back().text.find(dialog.detail), std::string::npos);
            EXPECT_NE(dialog.detail, send.detail);  // each fax its own reference
        }
    }
    std::string file = FaxHistory::DefaultFileName();
    EXPECT_EQ(ReadAll(file).find(kToken), std::string::npos);
    // SQLite can keep recent changes in the -wal file next to the database, so a search of the
    // main file alone could miss them.
    EXPECT_EQ(ReadAll(file + "-wal").find(kToken), std::string::npos);
}

TEST_F(SentHistoryTest, ChecksBeforeASubmissionRecordNothing) {
    auto dlg = RunDialog("12345");
    // The one message box is the dialog's complaint about the number; no submission was started.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(RunSend("12345"), kSendCheckFailed);
    EXPECT_EQ(RunSend("Nobody"), kSendCheckFailed);
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(SentHistoryTest, AnUploadTheUserStoppedIsRecordedAsCancelled) {
    sandbox.SetBehaviour(kToken, SandboxBehaviour::StallUpload(), SandboxRequest::SendFaxes);
    // At 20 MiB the document is far too large to vanish into network buffers, so the upload is
    // still running when the sandbox stops reading.
    std::string big = "%PDF-1.4\n" + std::string(20 * 1024 * 1024, 'x');
    auto dlg = RunDialog(
        kTo,
        [&](CZeltoUIDlg& d) {
            // Escape must meet a running upload. Pressed before the sandbox reports the stall, it
            // could arrive before any data was sent.
            ASSERT_TRUE(WaitFor([&] { return sandbox.StalledUploads() == 1; }));
            QTest::keyClick(&d, Qt::Key_Escape);
        },
        big);
    sandbox.ReleaseStalled();
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    // The document did not go out whole, so the entry says Failed and not MayBeSent; the detail
    // tells it apart from a network failure.
    EXPECT_EQ(journal[0].outcome, SentOutcome::Failed);
    EXPECT_EQ(journal[0].detail, "cancelled by the user");
}

}  // namespace
}  // namespace zelto::ui
