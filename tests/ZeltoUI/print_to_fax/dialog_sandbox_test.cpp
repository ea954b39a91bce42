/*
 * Drives the dialog from its command line to its end against a local fax service and checks both
 * sides: what the service received, and what the user saw, which files remain and how the dialog
 * closed. A test first arranges the sandbox, the settings and the queued box answers, then calls
 * Open, which writes the settings and starts the dialog. Submissions and closings finish in later
 * events, so the tests wait for a state before checking it. Message boxes are recorded instead of
 * shown, and updates are signed with a key pair made for each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <random>

#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "common/ini.h"
#include "common/update/update_check.h"
#include "common/update/update_signing.h"
#include "common/update/update_transport.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/log_files.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

// The real dialog against the fax service sandbox on 127.0.0.1: real HTTP, the real
// submission, real update downloads.
namespace zelto::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "tok-123";

// Processes events until `done` holds, for at most `ms` milliseconds.
template <class F>
bool WaitFor(F done, int ms = 20000) {
    // qWait runs the event loop, without which the dialog would make no progress. The limit counts
    // slices of 10 ms and not the clock, so slow event handlers can stretch it. The condition is
    // asked once more for the result, so it must bear repeated calls.
    for (int waited = 0; waited < ms && !done(); waited += 10) QTest::qWait(10);
    return done();
}

// The members are the inputs of Open: a test changes the settings, the document or the desktop
// first and opens the dialog afterwards. Every test has its own sandbox, folder and keys, so
// nothing carries over between tests.
class SandboxDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox has to run before its base URL goes into the settings below. A failed ASSERT
        // in SetUp also keeps the test body from running.
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount(kToken, {"61733334444"});
        folder = install.path() + "/";
        pdf = folder + "ZeltoSpooler_01052024-090307-000.pdf";
        document = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
        WriteAll(pdf, document);
        // FailedOutcomesShowTheirMessageAndKeepTheDialog changes the token and the server by their
        // positions 0 and 1, so these two entries must stay first and in this order.
        settings = {{"TOKEN", EncodeToken(kToken)},
                    {"HTTP_PRINT_SERVER", sandbox.BaseUrl()},
                    {"DEFAULT_EMAIL", "office@example.com"},
                    {"DEFAULT_FROM_FAX_NO", "+61 7 3333 4444"}};
        auto pair = GenerateUpdateKeyPair();
        ASSERT_TRUE(pair);
        keys = *pair;
    }

    // Settings.ini is written on every call, so a change to the settings takes effect with the
    // next Open and not in a dialog that is already open.
    std::unique_ptr<CZeltoUIDlg> Open() {
        CIni ini(folder + "Settings.ini");
        EXPECT_TRUE(ini.WriteStrings(settings));
        PrintToFaxEnvironment env;
        env.programFolder = folder;
        env.logFolder = folder + "LOG/";
        std::filesystem::create_directories(env.logFolder);
        // The default differs from the sandbox's address, so a fax arrives there only when the
        // server from Settings.ini is used.
        env.defaultPrintServer = "http://127.0.0.1:1/";
        // The dialog gets the public half of the key pair; PublishUpdate takes the private key to
        // sign with as an argument.
        env.updateSource = {sandbox.BaseUrl() + "zelto/version.json", keys.publicKeyHex};
        env.makeUpdateTransport = [] { return std::make_unique<CVorelUpdateTransport>(); };
        env.submit = &SubmitFax;
        if (desktop) env.updateDesktop = *desktop;
        auto dlg = std::make_unique<CZeltoUIDlg>(std::move(env));
        dlg->SetCommandLine("-fromspooler -pages 2 \"" + pdf + "\" \"Invoice 12\"");
        EXPECT_TRUE(dlg->Start());
        dlg->show();
        return dlg;
    }
    // setText replaces the whole content at once and sends no key events. The field name must
    // exist, because the pointer found is used unchecked.
    static void Type(QWidget& dlg, const char* field, const std::string& text) {
        dlg.findChild<QLineEdit*>(QString::fromUtf8(field))->setText(QString::fromStdString(text));
    }
    static QPushButton* Submit(QWidget& dlg) { return dlg.findChild<QPushButton*>(QStringLiteral("btnSubmit")); }
    // Presses Submit and waits for the submission to end.
    static void SubmitAndWait(CZeltoUIDlg& dlg) {
        QTest::mouseClick(Submit(dlg), Qt::LeftButton);
        // The click itself starts the submission, and its end comes only with later events.
        // Without this check, a click that did nothing would pass the wait below at once.
        EXPECT_TRUE(dlg.Submitting());
        EXPECT_TRUE(WaitFor([&] { return !dlg.Submitting(); }));
    }

    // A submission whose upload cannot finish while the sandbox holds the body back:
    // far more than the loopback socket buffers hold.
    std::unique_ptr<CZeltoUIDlg> StartStalledUpload() {
        // 20 MiB replace the small document from SetUp. The file has to be written before the
        // dialog is opened and the submission reads it.
        document = "%PDF-1.4\n" + std::string(20 * 1024 * 1024, 'x');
        WriteAll(pdf, document);
        sandbox.SetBehaviour(kToken, SandboxBehaviour::StallUpload(), SandboxRequest::SendFaxes);
        auto dlg = Open();
        Type(*dlg, "editTo", "61711111111");
        QTest::mouseClick(Submit(*dlg), Qt::LeftButton);
        // Once the sandbox counts a stalled upload, the request has reached it and its body is
        // still incomplete, so the caller can close the dialog in the middle of the transfer.
        EXPECT_TRUE(WaitFor([&] { return sandbox.StalledUploads() == 1; }));
        return dlg;
    }
    // A submission whose whole document went up and whose answer the sandbox holds back.
    std::unique_ptr<CZeltoUIDlg> StartHeldAnswer() {
        sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold(), SandboxRequest::SendFaxes);
        auto dlg = Open();
        Type(*dlg, "editTo", "61711111111");
        QTest::mouseClick(Submit(*dlg), Qt::LeftButton);
        // This state begins when the document has gone up completely, and it decides whether a
        // close stops the request or waits for it.
        EXPECT_TRUE(WaitFor([&] { return dlg->WaitingForAnswer(); }));
        return dlg;
    }

    // An update package that leaves a mark when it runs.
    void PublishUpdate(const std::string& version, const std::string& signingKey, std::string package = {}) {
        // The default package is a shell script that writes "ran" to the marker, so the marker
        // shows whether the package was executed. A package passed in by the test leaves no such
        // mark.
        marker = folder + "package-ran";
        if (package.empty()) package = "#!/bin/sh\necho ran > '" + marker + "'\n";
        // The signature covers the version along with the package. A key other than the one given
        // to the dialog yields a well-formed signature that the dialog refuses.
        auto sig = SignUpdatePackage(package, version, signingKey);
        ASSERT_TRUE(sig);
        // The version answer names only the package. Its signature is served under the same
        // address with ".sig" added.
        sandbox.ServeFile("/zelto/ZeltoDriver.Exe", package);
        sandbox.ServeFile("/zelto/ZeltoDriver.Exe.sig", *sig, "text/plain");
        sandbox.SetUpdateAnswer("/zelto/version.json", version, sandbox.BaseUrl() + "zelto/ZeltoDriver.Exe");
    }

    std::optional<UpdateDesktop> desktop;  // the system's when not set
    FaxSandbox sandbox;
    TempDir install;
    std::string folder, pdf, document, marker;
    std::vector<std::pair<std::string, std::string>> settings;
    UpdateKeyPair keys;
    RecordingMessageBoxes boxes;
};

TEST_F(SandboxDialogTest, AcceptedSubmissionReachesTheServiceThenClosesAndDeletesThePdf) {
    auto dlg = Open();
    // The second number is typed with a plus and blanks. The service must see the bare digits as
    // the recipient, 61722222222, while the header keeps the field's text as typed.
    Type(*dlg, "editTo", "61711111111;+61 7 2222 2222");
    Type(*dlg, "editSubject", "Invoice \"1042\"");
    dlg->findChild<QCheckBox*>(QStringLiteral("chkHighQuality"))->setChecked(true);
    SubmitAndWait(*dlg);

    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].sendTo, "61711111111");
    EXPECT_EQ(sent[1].sendTo, "61722222222");
    for (const auto& fax : sent) {
        EXPECT_EQ(fax.token, kToken);
        EXPECT_EQ(fax.faxesHeader, "61711111111;+61 7 2222 2222");
        // The name sent is the document name from the command line with ".pdf" added, not the name
        // of the spooler's file.
        EXPECT_EQ(fax.filename, "Invoice 12.pdf");
        EXPECT_EQ(fax.document, document);
        EXPECT_EQ(fax.subject, "Invoice \"1042\"");
        EXPECT_EQ(fax.sendFrom, "office@example.com");
        // The leading plus of the configured number is dropped and its blanks stay.
        EXPECT_EQ(fax.csid, "61 7 3333 4444");
        EXPECT_EQ(fax.clientReference, "Sent from Print Driver");
        EXPECT_TRUE(fax.isHighQuality);
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Only the beginning is compared, as the fax ID behind it is given out by the sandbox; the
    // next check looks for that ID.
    const std::string prefix = "Document submitted successfully!. \nReference Fax ID ";
    EXPECT_EQ(boxes.shown[0].text.substr(0, prefix.size()), prefix);
    EXPECT_NE(boxes.shown[0].text.find(sent[0].faxId), std::string::npos);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(SandboxDialogTest, RejectedSubmissionKeepsDialogAndPdfForAnotherTry) {
    // The failure applies to one request only, so the second press of Submit meets the sandbox's
    // normal answer.
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Failure("Invalid token").Times(1), SandboxRequest::SendFaxes);
    auto dlg = Open();
    Type(*dlg, "editTo", "61711111111");
    SubmitAndWait(*dlg);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Invalid token");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(Submit(*dlg)->isEnabled());
    EXPECT_TRUE(fs::exists(pdf));

    // The same document goes again.
    SubmitAndWait(*dlg);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].icon, MessageIcon::Information);
    EXPECT_EQ(sandbox.Requests(SandboxRequest::SendFaxes).size(), 2u);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(SandboxDialogTest, FailedOutcomesShowTheirMessageAndKeepTheDialog) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;  // prefix
    };
    // Each arrange step runs before Open, because the last two cases change settings that Open
    // writes to the file. For the refused connection only "Failed : " is compared, the rest being
    // the text of the error.
    const Case cases[] = {
        {"empty body", [&] { sandbox.SetBehaviour(kToken, SandboxBehaviour::EmptyBody().Times(1)); },
         "Please enter a valid access token in the Zelto settings and try again."},
        {"401 without body", [&] { sandbox.SetBehaviour(kToken, SandboxBehaviour::Status(401).Times(1)); },
         "Please enter a valid access token in the Zelto settings and try again."},
        {"nobody listening", [&] { settings[1].second = "http://127.0.0.1:1/"; }, "Failed : "},
        {"unknown token", [&] { settings[0].second = EncodeToken("nobody"); },
         "Please enter a valid access token in the Zelto settings and try again."},
    };
    for (const auto& c : cases) {
        c.arrange();
        boxes.shown.clear();
        // Every pass starts with the document in place, whatever the previous dialog did with the
        // file when it was destroyed.
        WriteAll(pdf, document);
        auto dlg = Open();
        Type(*dlg, "editTo", "61711111111");
        SubmitAndWait(*dlg);
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes.shown[0].text.substr(0, c.message.size()), c.message) << c.name;
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error) << c.name;
        EXPECT_TRUE(dlg->isVisible()) << c.name;
        EXPECT_TRUE(fs::exists(pdf)) << c.name;
        // Both settings are put back, so that the next case differs from a working setup in one
        // point only.
        settings[0].second = EncodeToken(kToken);
        settings[1].second = sandbox.BaseUrl();
    }
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(SandboxDialogTest, LargeUploadKeepsTheDialogLiveAndAllowsOneRequestOnly) {
    // A document of several megabytes to three numbers, answered late.
    std::mt19937 random(7);
    // The generator has a fixed seed, so the 6 MiB are the same on each run. They include zero
    // bytes, so an upload that treated the document as text would not match at the end.
    document.assign(6 * 1024 * 1024, '\0');
    for (char& c : document) c = static_cast<char>(random());
    WriteAll(pdf, document);
    // The late answer keeps the submission running while the test tries to start a second one.
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Slow(800), SandboxRequest::SendFaxes);
    auto dlg = Open();
    Type(*dlg, "editTo", "61711111111;61722222222;61733333333");
    // The spies are attached before the click, so that no signal of the submission is missed.
    QSignalSpy progress(dlg.get(), &CZeltoUIDlg::uploadProgress);
    QSignalSpy finished(dlg.get(), &CZeltoUIDlg::submissionFinished);

    QTest::mouseClick(Submit(*dlg), Qt::LeftButton);
    ASSERT_TRUE(dlg->Submitting());
    EXPECT_FALSE(Submit(*dlg)->isEnabled());
    // Neither the button, nor Enter, nor a direct call starts a second request.
    QTest::mouseClick(Submit(*dlg), Qt::LeftButton);
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    dlg->OnOK();
    // The event loop keeps running: timers fire and the dialog repaints.
    bool timerFired = false;
    QTimer::singleShot(20, [&] { timerFired = true; });
    // The wait also ends when the submission does, so a dialog that blocks the event loop fails at
    // the next line instead of running into the time limit.
    EXPECT_TRUE(WaitFor([&] { return timerFired || !dlg->Submitting(); }));
    EXPECT_TRUE(timerFired);

    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_GE(progress.count(), 1);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_EQ(sandbox.Requests(SandboxRequest::SendFaxes).size(), 1u);
    // One request makes three faxes, one for each number, and the last one must still carry the
    // complete document.
    ASSERT_EQ(sandbox.SentFaxes().size(), 3u);
    EXPECT_EQ(sandbox.SentFaxes()[2].document, document);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(SandboxDialogTest, ClosingDuringAnUploadStopsItAndDeletesThePdf) {
    auto dlg = StartStalledUpload();
    // A failed EXPECT in the helper does not end the test. Stopping here avoids closing a dialog
    // that never reached the stalled state.
    ASSERT_FALSE(HasFailure());
    // The document must not be complete yet, or the close would take the other path and wait for
    // the answer.
    EXPECT_FALSE(dlg->WaitingForAnswer());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());  // until the upload has stopped
    ASSERT_TRUE(WaitFor([&] { return !dlg->isVisible(); }));
    EXPECT_FALSE(dlg->Submitting());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(boxes.shown.empty());  // the user gave up before the service had it whole
    // The sandbox lets go of the request it held, which shows that the part received does not
    // become a fax.
    sandbox.ReleaseStalled();
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(SandboxDialogTest, ClosingAfterTheWholeDocumentWentUpWaitsForTheAnswerAndShowsIt) {
    auto dlg = StartHeldAnswer();
    ASSERT_FALSE(HasFailure());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    auto* waiting = dlg->findChild<QLabel*>(QStringLiteral("labelWaiting"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->text().toStdString(), kMsgWaitingForAnswer);
    // Closing did not abandon the request: the dialog stays until the answer.
    QTest::qWait(50);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Submitting());
    EXPECT_TRUE(fs::exists(pdf));

    // Up to here the answer was held back. Its arrival shows the result box and carries out the
    // close asked for earlier.
    sandbox.ReleaseStalled();
    ASSERT_TRUE(WaitFor([&] { return !dlg->isVisible(); }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("Document submitted successfully!. \nReference Fax ID ", 0), 0u);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(SandboxDialogTest, AnEndRequestDuringAnUploadStopsItAndDeletesThePdf) {
    auto dlg = StartStalledUpload();
    ASSERT_FALSE(HasFailure());
    // The end request comes without a user, and the given name appears in the log line checked
    // below. Like Escape, it only asks the upload to stop, so the dialog disappears some events
    // later.
    dlg->EndRun("SIGHUP");
    ASSERT_TRUE(WaitFor([&] { return !dlg->isVisible(); }));
    EXPECT_FALSE(dlg->Submitting());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_NE(ReadLogs(folder + "LOG").find("Ended by SIGHUP: the upload was stopped; the document was not sent"),
              std::string::npos);
    sandbox.ReleaseStalled();
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

// The service has the whole document: ending now would leave the user not knowing
// whether the fax goes out. The answer is awaited, as after a close by the user, but
// it goes to the log: nobody may be left to read a box.
TEST_F(SandboxDialogTest, AnEndRequestAfterTheWholeDocumentWentUpWaitsForTheAnswerAndLogsIt) {
    auto dlg = StartHeldAnswer();
    ASSERT_FALSE(HasFailure());
    dlg->EndRun("SIGTERM");
    // Without this pause the checks below would only see the moment after EndRun returned, before
    // the event loop could end the submission.
    QTest::qWait(50);
    EXPECT_TRUE(dlg->Submitting());
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_NE(ReadLogs(folder + "LOG")
                  .find("Ended by SIGTERM: the fax service has the whole document; waiting for "
                        "its answer"),
              std::string::npos);

    sandbox.ReleaseStalled();
    ASSERT_TRUE(WaitFor([&] { return !dlg->isVisible(); }));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_FALSE(fs::exists(pdf));
    // The message is the one a box would show, written on one log line: the line break in front of
    // "Reference" is gone and a single blank remains.
    EXPECT_NE(ReadLogs(folder + "LOG")
                  .find("Answer after the end request: Document submitted successfully!. "
                        "Reference Fax ID "),
              std::string::npos);
}

TEST_F(SandboxDialogTest, NoAnswerAfterTheWholeDocumentIsNotAFailure) {
    // The limits are set through free functions and outlast this fixture, so they are put back as
    // soon as the submission ends. That happens before the first ASSERT, which could leave the
    // test early.
    TransportLimits saved = GetTransportLimits();
    SetTransportLimits({5, 1, 1});
    // The sandbox takes the document but holds its answer longer than the shortened limits allow.
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::SendFaxes);
    auto dlg = Open();
    Type(*dlg, "editTo", "61711111111");
    SubmitAndWait(*dlg);
    SetTransportLimits(saved);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kMsgNoAnswerMayBeSent);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    // The user decides whether to send again: the dialog and the document stay.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(fs::exists(pdf));
    sandbox.ReleaseStalled();
    // Once released, the held request does become a fax, which is why the message must not tell
    // the user that sending failed.
    EXPECT_TRUE(WaitFor([&] { return sandbox.SentFaxes().size() == 1; }));
}

TEST_F(SandboxDialogTest, SignedUpdateIsDownloadedStartedAndEndsTheRun) {
    PublishUpdate("9.0.0.0", keys.privateKeyHex);
    auto dlg = Open();
    auto* link = dlg->findChild<CHyperLink*>(QStringLiteral("linkUpdates"));
    // The answers are used in order: the first agrees to the check, the second to the
    // installation.
    boxes.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    QString linkDuringCheck;
    // The callback runs while the second question is up, the only moment at which the link's text
    // during the check can be read.
    boxes.onShow = [&](const Message& m) {
        if (m.text.rfind("A newer version", 0) == 0) linkDuringCheck = link->text();
    };
    // The check and both questions are over when the click returns, so the recorded boxes are
    // examined without waiting.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));

    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, kAskCheckForUpdates);
    EXPECT_EQ(boxes.shown[1].text, NewerVersionQuestion(BuildVersion(), "9.0.0.0"));
    EXPECT_EQ(linkDuringCheck.toStdString(), kPleaseWait);
    EXPECT_TRUE(dlg->UpdateStarted());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(fs::exists(pdf));
    // The package runs as a process of its own, so its mark can appear after the dialog has
    // closed.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(marker); }, 10000));
    EXPECT_EQ(ReadAll(marker), "ran\n");
}

// Where the package manager owns the programs, the dialog keeps the verified package in
// the user's download folder, hands it to the package installer and goes on.
TEST_F(SandboxDialogTest, OnAPackagedInstallationTheUpdateGoesToTheDownloadFolderNotTheProgramFolder) {
    // These are the first bytes of a Debian package: the header of an ar archive and its
    // debian-binary member, whose four bytes are "2.0" and a line break.
    const std::string deb = "!<arch>\ndebian-binary   1733000000  0     0     100644  4         `\n2.0\n";
    PublishUpdate("9.0.0.0", keys.privateKeyHex, deb);
    fs::create_directories(folder + "Downloads");
    std::vector<std::string> handed;
    UpdateDesktop packaged;
    // Only the dialog's own program is reported as owned by a package; an empty name stands for a
    // file without an owner. The name "zelto" returns in the question and in the name of the saved
    // file.
    packaged.packageOwning = [this](const std::string& file) {
        return file == folder + "ZeltoUI" ? std::string("zelto") : std::string();
    };
    packaged.downloadFolder = [this] { return folder + "Downloads/"; };
    packaged.hasPackageInstaller = [] { return true; };
    packaged.openInPackageInstaller = [&](const std::string& file) {
        handed.push_back(file);
        return true;
    };
    // Open copies the desktop into the dialog's environment, so it has to be set before.
    desktop = packaged;
    auto dlg = Open();
    boxes.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    dlg->AskAndCheckForUpdates();

    const std::string saved = folder + "Downloads/zelto_9.0.0.0.deb";
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[1].text, PackagedUpdateQuestion(BuildVersion(), "9.0.0.0", "zelto", true));
    EXPECT_EQ(boxes.shown[2].text, PackageHandedOverMessage(saved));
    EXPECT_EQ(handed, std::vector<std::string>{saved});
    EXPECT_EQ(ReadAll(saved), deb);
    EXPECT_FALSE(fs::exists(folder + "ZeltoDriver.Exe"));
    EXPECT_FALSE(dlg->UpdateStarted());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->findChild<CHyperLink*>(QStringLiteral("linkUpdates"))->text(), QStringLiteral("Check For Updates"));
    EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(SandboxDialogTest, PackageWithoutAValidSignatureIsNeverStarted) {
    // The stranger's key is a proper one and the package is signed correctly with it, so the
    // refusal rests only on the key not being the one the dialog knows.
    auto stranger = GenerateUpdateKeyPair();
    ASSERT_TRUE(stranger);
    PublishUpdate("9.0.0.0", stranger->privateKeyHex);
    auto dlg = Open();
    boxes.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    dlg->AskAndCheckForUpdates();
    EXPECT_EQ(boxes.shown.size(), 2u);  // the two questions, nothing more
    EXPECT_FALSE(dlg->UpdateStarted());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->findChild<CHyperLink*>(QStringLiteral("linkUpdates"))->text(), QStringLiteral("Check For Updates"));
    EXPECT_FALSE(fs::exists(folder + "ZeltoDriver.Exe"));
    // A package started by mistake would need a moment to leave its mark, so its absence means
    // something only after a pause.
    QTest::qWait(200);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(pdf));
    // The package and its signature were fetched, and refused.
    bool fetchedSignature = false;
    // Without this check, a download that failed early would pass the test as well, with no
    // signature ever examined.
    for (const auto& r : sandbox.Requests())
        fetchedSignature = fetchedSignature || r.path == "/zelto/ZeltoDriver.Exe.sig";
    EXPECT_TRUE(fetchedSignature);
}

TEST_F(SandboxDialogTest, UpdateServerAnswers) {
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // empty: nothing after the question
    };
    // The body is kept in a variable because the expected message is built from the whole of it
    // and not from the version alone.
    const std::string shortVersion = R"({"version":"1.2.3","url":"x"})";
    // The first case takes the major number of the running build and zeros behind it, which is
    // never newer than the build itself. A page that is not version information leads to no
    // message at all.
    const Case cases[] = {
        {"same version", R"({"version":")" + std::to_string(BuildVersion().major) + ".0.0.0\",\"url\":\"x\"}",
         kUpToDate},
        {"older version", R"({"version":"0.9.9.9","url":"x"})", kUpToDate},
        {"five characters", shortVersion, InvalidVersionInfoMessage(shortVersion)},
        {"html page", "<html><body>Not here</body></html>", ""},
    };
    for (const auto& c : cases) {
        // The same path is served again on each pass, and the new dialog asks for it afresh.
        sandbox.ServeFile("/zelto/version.json", c.body, "application/json");
        boxes.shown.clear();
        boxes.answers = {MessageAnswer::Yes};
        auto dlg = Open();
        dlg->AskAndCheckForUpdates();
        ASSERT_EQ(boxes.shown.size(), c.message.empty() ? 1u : 2u) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(boxes.shown[1].text, c.message) << c.name;
            EXPECT_EQ(boxes.shown[1].icon, MessageIcon::Information) << c.name;
        }
        EXPECT_TRUE(dlg->isVisible()) << c.name;
    }
}

TEST_F(SandboxDialogTest, AutomaticCheckAtStartWhenSwitchedOn) {
    sandbox.ServeFile("/zelto/version.json", R"({"version":"0.0.0.1","url":"x"})", "application/json");
    // The setting is added before Open writes the file, since the check belongs to the start of
    // the dialog. No answers are queued, as this check asks nothing.
    settings.push_back({"CHECKFORUPDATES", "1"});
    auto dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].text, kUpToDate);  // no question first
    EXPECT_EQ(sandbox.Requests().size(), 1u);
}

}  // namespace
}  // namespace zelto::ui
