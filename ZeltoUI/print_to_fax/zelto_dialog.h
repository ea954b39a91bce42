#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fax_submission.h"
#include "common/update/update_check.h"
#include "common/update/updater.h"
#include "platform/clock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace zelto::ui {

class CHyperLink;

// Runs one submission to its end. Called on a worker thread: it touches no widget, and
// calls the submission's progress callback from that thread.
using Submitter = std::function<zelto::SubmissionResult(const zelto::FaxSubmission&)>;

// Records a finished submission in the user's fax history (as zelto::RecordSentFax, with
// the page count and the source "dialog"). Called on the worker thread once per submission.
using Recorder = std::function<std::string(const zelto::FaxSubmission&, const zelto::SubmissionResult&, int pages,
                                           std::string_view source)>;

// What the Print-to-Fax dialog works with besides its own controls. The program uses
// Production(); tests point it at a temporary folder, the sandbox and their own key.
struct PrintToFaxEnvironment {
    std::string programFolder;     // machine-wide Settings.ini, the update package; ends in "/"
    std::string userSettingsFile;  // the user's settings over the machine's; empty: none
    std::string logFolder;         // ends in "/"; empty: no log
    std::string historyFile;       // the To field completes from it; empty or missing: it does not
    const platform::Clock* clock = &platform::SystemClock();
    std::string defaultPrintServer;
    UpdateSource updateSource;
    UpdateDesktop updateDesktop = UpdateDesktop::System();
    std::function<std::unique_ptr<IUpdateTransport>()> makeUpdateTransport;
    Submitter submit;
    Recorder record;  // empty: nothing is recorded

    static PrintToFaxEnvironment Production();
};

inline constexpr const char* kPrintToFaxTitle = "Zelto - Print to Fax";

// Shown once the whole document has gone up: from then on the submission can no
// longer be stopped, and closing the dialog waits for the service's answer.
inline constexpr const char* kMsgWaitingForAnswer = "The fax was handed to the fax service. Waiting for its answer...";

// Commands of the dialog's system menu, offered in its context menu.
inline constexpr int kCommandAbout = 16;
inline constexpr int kCommandCheckForUpdates = 18;

// The Print-to-Fax dialog. It owns the captured PDF: the file is deleted when the
// dialog goes away, whatever closed it.
class CZeltoUIDlg : public QDialog {
    Q_OBJECT
public:
    explicit CZeltoUIDlg(PrintToFaxEnvironment environment, QWidget* parent = nullptr);
    ~CZeltoUIDlg() override;

    // The whole command line, handed over before Start.
    void SetCommandLine(std::string commandLine) { m_strCmdLine = std::move(commandLine); }

    // Sets up the log, reads the settings, fills the fields and parses the command line.
    // False when Print to Fax is switched off: the PDF is then deleted already and the
    // program ends with code 0 without showing the dialog.
    bool Start();

    // Ends the run on a request from outside (`what` names it: "SIGTERM", "SIGHUP"), as
    // a close by the user would: open boxes and menus are closed, an upload still under
    // way is stopped, the dialog closes and the PDF is deleted. A document the service
    // already has whole is not abandoned: its answer is awaited and written to the log,
    // since nobody may be left to read a box. Each step goes to the log.
    void EndRun(const std::string& what);
    bool Ending() const { return m_bEnding; }
    // From now on SIGTERM and SIGHUP call EndRun instead of ending the process at once;
    // the process's former handling comes back with the dialog's end.
    void EndOnRequestsFromOutside();

    void OnOK();  // Submit
    void OnSysCommand(int command);
    void AskAndCheckForUpdates();  // the interactive check
    bool CheckForUpdates();        // the check itself; true when the update took over

    // The context menu with the two system-menu entries.
    QMenu* CreateSystemMenu(QWidget* parent);

    bool Submitting() const { return m_bSubmitting; }
    // The whole document of the running submission has gone up; the dialog shows so.
    bool WaitingForAnswer() const;
    bool UpdateStarted() const { return m_bUpdateStarted; }
    const std::string& PdfPath() const { return m_strPdfPath; }
    const std::string& DocName() const { return m_strDocName; }
    const std::vector<std::string>& ToNumbers() const { return m_arrToNumbers; }

    void done(int result) override;
    void reject() override;

signals:
    // A submission's upload went from one percent to the next.
    void uploadProgress(int percent);
    // A submission ended (after its message was shown).
    void submissionFinished(bool accepted);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void StartSubmission(zelto::FaxSubmission submission);
    void OnSubmissionDone(const zelto::SubmissionResult& result);
    void DeletePdf();

    PrintToFaxEnvironment m_env;

    // Start-up values.
    std::string m_strCmdLine;
    std::string m_strPdfPath;
    std::string m_strDocName;
    int m_nPages = 0;
    std::string m_strToken;
    std::string m_strPrintServer;
    bool m_bCheckForUpdates = false;
    std::string m_strDefaultEmail;
    std::string m_strDefaultFrom;

    QPushButton* m_btnSubmit = nullptr;
    CHyperLink* m_linkUpdates = nullptr;
    QLineEdit* m_editTo = nullptr;
    QLineEdit* m_editFrom = nullptr;
    QLineEdit* m_editEmail = nullptr;
    QLineEdit* m_editSubject = nullptr;
    QLineEdit* m_editReference = nullptr;
    QLineEdit* m_editHeader = nullptr;
    QCheckBox* m_chkHighQuality = nullptr;
    QLabel* m_staticIcon = nullptr;
    QProgressBar* m_progressUpload = nullptr;
    QLabel* m_labelWaiting = nullptr;

    std::vector<std::string> m_arrToNumbers;

    bool m_bPdfDeleted = false;
    bool m_bUpdateStarted = false;
    bool m_bSubmitting = false;
    bool m_bCloseRequested = false;
    bool m_bEnding = false;  // ended from outside: no more boxes
    bool m_bAccepted = false;
    std::atomic<bool> m_bAbortUpload{false};
    std::atomic<bool> m_bBodySent{false};
    std::atomic<int> m_nLastPercent{-1};
    std::thread m_worker;
};

}  // namespace zelto::ui
