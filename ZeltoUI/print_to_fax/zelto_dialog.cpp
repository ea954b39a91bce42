/*
 * Runs the Print-to-Fax window from start-up to the removal of the captured PDF. Start takes the
 * command line set before it and fills the fields; OnOK checks them and hands a submission to a
 * worker thread, whose result comes back to OnSubmissionDone as a queued call. Of the dialog's
 * members the worker touches only the atomics; the plain flags stay with the dialog's own thread.
 * Closing goes through reject, which keeps the dialog open while a submission runs, and done,
 * which deletes the PDF. Update checks share the dialog but are refused during a submission.
 */
#include "ZeltoUI/print_to_fax/zelto_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ZeltoUI/print_to_fax/about_dialog.h"
#include "ZeltoUI/print_to_fax/command_line.h"
#include "ZeltoUI/print_to_fax/end_request_watch.h"
#include "ZeltoUI/print_to_fax/fax_fields.h"
#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"
#include "ZeltoUI/print_to_fax/to_field_completer.h"
#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "ZeltoUI/widgets/screen_fit.h"
#include "ZeltoUI/widgets/wait_cursor.h"
#include "ZeltoUI/widgets/zelto_icon.h"
#include "common/logfile.h"
#include "common/text.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

constexpr int kTextLimit = 255;
constexpr int kLinkId = 1012;

// Shows the wait cursor while the network works.
class WaitCursorTransport final : public IUpdateTransport {
public:
    // Keeps only a reference, so the inner transport must outlive this object.
    explicit WaitCursorTransport(IUpdateTransport& inner) : m_inner(inner) {}
    std::string Get(const std::string& url) override {
        WaitCursor wait;
        return m_inner.Get(url);
    }
    std::optional<std::string> Download(const std::string& url, const DownloadProgress& progress) override {
        WaitCursor wait;
        return m_inner.Download(url, progress);
    }

private:
    IUpdateTransport& m_inner;
};

QLabel* AddLabel(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }

QLineEdit* AddEdit(QWidget* parent, const char* name, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setProperty("controlId", id);
    return edit;
}

}  // namespace

CZeltoUIDlg::CZeltoUIDlg(PrintToFaxEnvironment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment)) {
    // m_env is in place by now; BuildControls reads the history file's path from it.
    BuildControls();
}

CZeltoUIDlg::~CZeltoUIDlg() {
    // The worker's progress callback uses this object, and destroying a joinable std::thread ends
    // the process, so the worker is joined first. The PDF goes only after that, since the upload
    // may still need it. A result still queued for the dialog is dropped with it.
    if (m_worker.joinable()) {
        m_bAbortUpload = true;
        m_worker.join();
    }
    DeletePdf();
}

void CZeltoUIDlg::BuildControls() {
    setWindowTitle(QString::fromUtf8(kPrintToFaxTitle));
    DialogUnits du(font());

    // Created in the template's order, which is also the tab order. The fields take
    // the width the dialog gains; the rows keep their order and never overlap.
    QLabel* toLabel = AddLabel(this, "To Fax Number(s)*      (include country code,  separate numbers with ;)  ");
    m_editTo = AddEdit(this, "editTo", 1013);
    QLabel* fromLabel = AddLabel(this, "From Fax Number");
    m_editFrom = AddEdit(this, "editFrom", 1014);
    QLabel* emailLabel = AddLabel(this, "Confirmation Email ");
    m_editEmail = AddEdit(this, "editEmail", 1015);
    QLabel* subjectLabel = AddLabel(this, "Subject");
    m_editSubject = AddEdit(this, "editSubject", 1016);
    for (QLineEdit* e : {m_editTo, m_editFrom, m_editEmail, m_editSubject}) e->setMinimumWidth(du.X(120));
    new CToFieldCompleter(m_editTo, m_env.historyFile, this);

    // Never shown; kept so that every request carries the reference.
    QLabel* referenceLabel = AddLabel(this, "Client Reference");
    referenceLabel->setObjectName(QStringLiteral("labelReference"));
    referenceLabel->setEnabled(false);
    referenceLabel->hide();
    m_editReference = AddEdit(this, "editReference", 1017);
    m_editReference->setEnabled(false);
    m_editReference->hide();
    QLabel* headerLabel = AddLabel(this, "Header");
    headerLabel->setObjectName(QStringLiteral("labelHeader"));
    headerLabel->hide();
    m_editHeader = AddEdit(this, "editHeader", 1018);
    m_editHeader->hide();

    m_chkHighQuality = new QCheckBox(QStringLiteral("Enable High Quality (additional cost applies)"), this);
    m_chkHighQuality->setObjectName(QStringLiteral("chkHighQuality"));

    // Not in the native template: shows how far a large document's upload has come. The
    // row keeps its height while neither is shown, so the dialog does not jump.
    auto* progressRow = new QWidget(this);
    progressRow->setObjectName(QStringLiteral("progressRow"));
    m_progressUpload = new QProgressBar(progressRow);
    m_progressUpload->setObjectName(QStringLiteral("progressUpload"));
    m_progressUpload->setRange(0, 100);
    m_progressUpload->hide();
    m_labelWaiting = new QLabel(QString::fromUtf8(kMsgWaitingForAnswer), progressRow);
    m_labelWaiting->setObjectName(QStringLiteral("labelWaiting"));
    m_labelWaiting->hide();
    auto* progressLayout = new QHBoxLayout(progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(m_progressUpload, 1);
    progressLayout->addWidget(m_labelWaiting, 1);
    progressRow->setMinimumHeight(std::max(m_progressUpload->sizeHint().height(), m_labelWaiting->sizeHint().height()));

    m_btnSubmit = new QPushButton(QStringLiteral("&Submit"), this);
    m_btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    m_btnSubmit->setDefault(true);
    m_btnSubmit->setMinimumWidth(du.X(50));
    connect(m_btnSubmit, &QPushButton::clicked, this, &CZeltoUIDlg::OnOK);

    m_linkUpdates = new CHyperLink(QStringLiteral("Check For Updates"), this, kLinkId);
    m_linkUpdates->setObjectName(QStringLiteral("linkUpdates"));
    m_linkUpdates->SetAdjustToFit(false);
    // "Please Wait..." must not make the column jump.
    m_linkUpdates->setMinimumWidth(
        std::max(m_linkUpdates->fontMetrics().horizontalAdvance(m_linkUpdates->text()),
                 m_linkUpdates->fontMetrics().horizontalAdvance(QString::fromUtf8(kPleaseWait))));
    connect(m_linkUpdates, &CHyperLink::clickedWithoutUrl, this, [this](int) { AskAndCheckForUpdates(); });

    m_staticIcon = new QLabel(this);
    m_staticIcon->setObjectName(QStringLiteral("staticIcon"));
    m_staticIcon->setProperty("controlId", 1024);
    m_staticIcon->setPixmap(ZeltoIcon().pixmap(32, 32));
    m_staticIcon->setAlignment(Qt::AlignCenter);
    // A QLabel has no clicked signal; eventFilter turns a left-button release on the icon into the
    // update check.
    m_staticIcon->installEventFilter(this);

    auto* layout = new QGridLayout(this);
    layout->setColumnStretch(0, 1);
    layout->setHorizontalSpacing(du.X(7));
    layout->addWidget(toLabel, 0, 0);
    layout->addWidget(m_editTo, 1, 0);
    layout->addWidget(m_staticIcon, 0, 1, 2, 1, Qt::AlignCenter);
    layout->addWidget(fromLabel, 2, 0);
    layout->addWidget(m_linkUpdates, 2, 1, Qt::AlignCenter);
    layout->addWidget(m_editFrom, 3, 0);
    layout->addWidget(emailLabel, 4, 0);
    layout->addWidget(m_editEmail, 5, 0);
    layout->addWidget(subjectLabel, 6, 0);
    layout->addWidget(m_editSubject, 7, 0, 1, 2);
    layout->addWidget(m_chkHighQuality, 8, 0, 1, 2, Qt::AlignLeft);  // only box and text take a click
    layout->addWidget(progressRow, 9, 0, 1, 2);
    // The empty row 10 takes the spare height, so the rows above stay together and Submit stays at
    // the bottom.
    layout->setRowStretch(10, 1);
    layout->addWidget(m_btnSubmit, 11, 0, 1, 2, Qt::AlignHCenter);

    // The template's size where the screen has room for it.
    FitToWorkArea(this, QSize(du.X(321), du.Y(194)));
}

bool CZeltoUIDlg::Start() {
    setWindowIcon(ZeltoIcon());

    m_linkUpdates->setToolTip(QStringLiteral("Click here to check for updates"));
    m_linkUpdates->SetColours(QColor(0, 0, 255), QColor(0, 0, 255), palette().color(QPalette::Highlight));
    m_linkUpdates->update();

    SetUpPrintToFaxLog(zelto::g_logFile, m_env.logFolder, *m_env.clock);
    PrintToFaxSettings settings = ReadPrintToFaxSettings(
        zelto::CIni(m_env.userSettingsFile, SettingsPath(m_env.programFolder)), m_env.defaultPrintServer);
    m_strToken = settings.token;
    m_strPrintServer = settings.printServer;
    m_bCheckForUpdates = settings.checkForUpdates;
    m_strDefaultEmail = settings.defaultEmail;
    m_strDefaultFrom = settings.defaultFrom;
    m_editFrom->setText(QString::fromStdString(m_strDefaultFrom));
    m_editEmail->setText(QString::fromStdString(m_strDefaultEmail));

    m_chkHighQuality->setChecked(false);

    // setMaxLength also cuts text already there, so a default address from the settings is held to
    // 255 characters as well. The To field gets no such limit, as it may hold many numbers.
    m_editEmail->setMaxLength(kTextLimit);
    m_editSubject->setMaxLength(kTextLimit);
    m_editReference->setMaxLength(kTextLimit);
    m_editHeader->setMaxLength(kTextLimit);

    // Parsed before the printToFax test below: DeletePdf needs the path even when the dialog is
    // not going to be shown.
    PrintToFaxArguments args = PrintToFaxDocument(m_strCmdLine);
    m_strPdfPath = args.pdfPath;
    m_strDocName = args.docName;
    m_nPages = args.pages;
    // Several dialogs may be open at once, one per print job: the title tells them apart.
    if (!m_strDocName.empty())
        setWindowTitle(QString::fromUtf8(kPrintToFaxTitle) + QStringLiteral(" - ") +
                       QString::fromStdString(m_strDocName));

    if (!settings.printToFax) {
        DeletePdf();
        return false;
    }

    m_editTo->setPlaceholderText(QStringLiteral("Example: 61711111111;61722222222"));
    m_editReference->setText(QStringLiteral("Sent from Print Driver"));

    // A zero timer runs the check from the event loop, after Start has returned its result to the
    // caller.
    if (m_bCheckForUpdates) QTimer::singleShot(0, this, [this] { CheckForUpdates(); });
    return true;
}

void CZeltoUIDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started from the print path, the dialog must come to the front.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

void CZeltoUIDlg::OnOK() {
    // The disabled button does not cover direct calls of this public method; a second submission
    // would assign to a worker that is still running.
    if (m_bSubmitting) return;
    PrintToFaxFields fields;
    fields.to = m_editTo->text().toStdString();
    fields.from = m_editFrom->text().toStdString();
    fields.email = m_editEmail->text().toStdString();
    fields.subject = m_editSubject->text().toStdString();
    fields.reference = m_editReference->text().toStdString();
    fields.highQuality = m_chkHighQuality->isChecked();

    FieldCheck check = CheckPrintToFaxFields(m_strToken, fields);
    m_arrToNumbers = check.numbers;
    if (!check.ok) {
        ShowMessage(this, {check.message, MessageIcon::Error});
        return;
    }
    zelto::FaxSubmission submission =
        BuildFaxSubmission(m_strToken, m_strPrintServer, m_strPdfPath, m_strDocName, fields, m_arrToNumbers);
    StartSubmission(std::move(submission));
}

// Resets the state of the previous try, attaches the progress callback and starts the worker. The
// callback has to be set before the submission is moved into the thread. The caller makes sure
// that no submission is running.
void CZeltoUIDlg::StartSubmission(zelto::FaxSubmission submission) {
    m_bSubmitting = true;
    m_bAbortUpload = false;
    m_bBodySent = false;
    m_bCloseRequested = false;
    // No percentage equals -1, so the first report counts as a change even at 0.
    m_nLastPercent = -1;
    m_btnSubmit->setEnabled(false);
    m_progressUpload->setValue(0);
    m_progressUpload->show();

    // The upload runs beside the event loop so the dialog keeps painting; the worker
    // touches no widget and reports through queued calls.
    submission.progress = [this](uint64_t sent, uint64_t total) {
        // 512 of 2048 bytes give 25; an unknown total of 0 gives 0 instead of a division by zero.
        int percent = total ? static_cast<int>(sent * 100 / total) : 0;
        // exchange returns the old value, so the switch to the waiting label is queued once per
        // submission, however often the callback reports the full size. The flag itself is set at
        // once, before the dialog's thread has run the queued part.
        if (total && sent >= total && !m_bBodySent.exchange(true)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_progressUpload->hide();
                    m_labelWaiting->show();
                },
                Qt::QueuedConnection);
        }
        // Many small chunks may fall within one percent; only a changed value is queued, which
        // keeps the event loop from filling up.
        if (m_nLastPercent.exchange(percent) != percent) {
            QMetaObject::invokeMethod(
                this,
                [this, percent] {
                    m_progressUpload->setValue(percent);
                    emit uploadProgress(percent);
                },
                Qt::QueuedConnection);
        }
        // False asks the transport to stop; reject and the destructor set the flag on the dialog's
        // thread.
        return !m_bAbortUpload.load();
    };
    // The submitter, recorder, page count and submission are captured by value, so the worker
    // reads none of these from the dialog. Assigning to m_worker needs the earlier thread joined,
    // which OnSubmissionDone does before it allows another submission.
    m_worker = std::thread(
        [this, submit = m_env.submit, record = m_env.record, pages = m_nPages, submission = std::move(submission)] {
            zelto::SubmissionResult result = submit(submission);
            // Here rather than when the answer is shown: a dialog ended meanwhile still records it.
            if (record) record(submission, result, pages, "dialog");
            // The result is copied into the call because the worker's own one is gone by the time
            // the dialog's thread gets to it.
            QMetaObject::invokeMethod(
                this, [this, result] { OnSubmissionDone(result); }, Qt::QueuedConnection);
        });
}

void CZeltoUIDlg::EndRun(const std::string& what) {
    // The flag is never cleared: later requests do nothing, and no further box, context menu or
    // interactive update check is opened.
    if (m_bEnding) return;
    m_bEnding = true;
    // Acceptance is tested first because OnSubmissionDone clears m_bSubmitting before it shows its
    // message; a request during that box would otherwise be logged as if nothing had been sent.
    std::string state = m_bAccepted      ? "the fax service had accepted the fax"
                        : !m_bSubmitting ? "no submission was under way"
                        : m_bBodySent    ? "the fax service has the whole document; waiting for its answer"
                                         : "the upload was stopped; the document was not sent";
    zelto::g_logFile.WriteLog("Ended by " + what + ": " + state);

    // A box or menu open on top runs its own loop; the dialog can only close once it has gone.
    for (int i = 0; i < 16; ++i) {
        // The bound of 16 keeps a popup that refuses to close from holding this loop forever.
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    for (int i = 0; i < 16; ++i) {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The dialog may itself be the active modal widget; closing it is left to the reject
        // below, which knows about a running submission.
        if (!modal || modal == this) break;
        modal->reject();
    }
    // With a submission under way this only notes the request; OnSubmissionDone closes the dialog
    // later.
    reject();
}

void CZeltoUIDlg::EndOnRequestsFromOutside() {
    // A child of the dialog: it outlives neither the dialog nor what EndRun works on.
    new CEndRequestWatch([this](const std::string& what) { EndRun(what); }, this);
}

void CZeltoUIDlg::OnSubmissionDone(const zelto::SubmissionResult& result) {
    // Queuing this call was the worker's last act, so the join is short. It leaves m_worker free
    // for another try.
    if (m_worker.joinable()) m_worker.join();
    // Both flags are settled before the message box below, which runs its own event loop: a close
    // or an end request arriving there must find the submission finished.
    m_bSubmitting = false;
    m_bAccepted = result.Accepted();
    m_progressUpload->hide();
    m_labelWaiting->hide();
    m_btnSubmit->setEnabled(true);

    // A user who closed the window while the document was still going up has given
    // up on it, and the service never had it whole. Any other outcome is told, even
    // after a close: the service may have the fax.
    bool stoppedByUser = m_bCloseRequested && result.outcome == zelto::SubmissionOutcome::TransportFailure;
    // The message is put on one line for the log. Replacing " \n" first avoids double spaces:
    // "Sent. \nThanks" becomes "Sent. Thanks".
    if (m_bEnding)
        zelto::g_logFile.WriteLog("Answer after the end request: " +
                                  ReplaceAll(ReplaceAll(result.message, " \n", "\n"), "\n", " "));
    else if (!stoppedByUser)
        ShowMessage(this, {result.message, result.icon});
    emit submissionFinished(result.Accepted());
    // A failure without a close request leaves the dialog open and the PDF in place, so the user
    // can correct the fields and submit again.
    if (result.Accepted())
        done(QDialog::Accepted);
    else if (m_bCloseRequested)
        done(QDialog::Rejected);
}

// isHidden looks at the label's own state; isVisible would also be false while the dialog itself
// is not shown.
bool CZeltoUIDlg::WaitingForAnswer() const { return m_bSubmitting && !m_labelWaiting->isHidden(); }

// Escape and the window's close button arrive here through QDialog. Returning without calling the
// base class is what keeps the dialog open during a submission.
void CZeltoUIDlg::reject() {
    if (m_bSubmitting) {
        // The dialog closes when the worker has ended. Only an incomplete upload is
        // stopped; once the document is whole the transport ignores the request and
        // the answer is awaited and shown.
        m_bCloseRequested = true;
        m_bAbortUpload = true;
        // The worker may have set the flag while its queued switch of the two widgets is still
        // waiting, so the switch is made here too; doing it twice changes nothing.
        if (m_bBodySent) {
            m_progressUpload->hide();
            m_labelWaiting->show();
        }
        return;
    }
    // The base class calls the done override, which deletes the PDF.
    QDialog::reject();
}

void CZeltoUIDlg::done(int result) {
    QDialog::done(result);
    DeletePdf();
}

void CZeltoUIDlg::DeletePdf() {
    // Start, done and the destructor all come here, and the dialog usually passes through more
    // than one of them. The flag makes the first call the only one that removes the file, so a
    // later file of the same name is left alone.
    if (m_bPdfDeleted || m_strPdfPath.empty()) return;
    m_bPdfDeleted = true;
    platform::RemoveFile(m_strPdfPath);
}

QMenu* CZeltoUIDlg::CreateSystemMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addSeparator();
    // The command number travels in the action's data; contextMenuEvent passes it on to
    // OnSysCommand.
    menu->addAction(QStringLiteral("&About ZeltoUI..."))->setData(kCommandAbout);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Check for updates..."))->setData(kCommandCheckForUpdates);
    return menu;
}

void CZeltoUIDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_bEnding) return;
    std::unique_ptr<QMenu> menu(CreateSystemMenu(this));
    // exec returns null when the menu is dismissed, also when EndRun closes it.
    QAction* chosen = menu->exec(event->globalPos());
    if (chosen) OnSysCommand(chosen->data().toInt());
}

void CZeltoUIDlg::OnSysCommand(int command) {
    // This exact test has to come first: the mask below drops the low four bits, so 18 & ~0xF is
    // 16 and would open the About box. Every command from 16 to 31 other than 18 does so.
    if (command == kCommandCheckForUpdates) {
        AskAndCheckForUpdates();
    } else if ((command & ~0xF) == kCommandAbout) {
        CAboutDlg about(m_env.programFolder, this);
        about.exec();
    }
}

bool CZeltoUIDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only the left button clicks; the others keep their own meaning (the context menu).
    if (watched == m_staticIcon && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        AskAndCheckForUpdates();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CZeltoUIDlg::AskAndCheckForUpdates() {
    if (m_bSubmitting || m_bEnding) return;  // one network task at a time
    if (ShowMessage(this, {kAskCheckForUpdates, MessageIcon::Question, MessageButtons::YesNo}) != MessageAnswer::Yes)
        return;
    QString linkText = m_linkUpdates->text();
    m_linkUpdates->setText(QString::fromUtf8(kPleaseWait));
    // The check blocks this thread, so a mere update() would not paint the waiting text until it
    // was over.
    m_linkUpdates->repaint();
    bool started = CheckForUpdates();
    // After a started update the dialog is already closed, so the text is put back only when it
    // stays in use.
    if (!started) m_linkUpdates->setText(linkText);
}

// The check at start-up comes here directly, without the question and the link text that
// AskAndCheckForUpdates adds. An environment without a transport factory makes no check and
// returns false.
bool CZeltoUIDlg::CheckForUpdates() {
    if (m_bSubmitting || !m_env.makeUpdateTransport) return false;
    CUpdater updater(m_env.programFolder);
    std::unique_ptr<IUpdateTransport> transport = m_env.makeUpdateTransport();
    // Declared after the transport it wraps, so it is destroyed before it.
    WaitCursorTransport waiting(*transport);
    bool started = zelto::CheckForUpdates(
        waiting, m_env.updateSource, updater, [this](const Message& m) { return ShowMessage(this, m); },
        m_env.updateDesktop);
    if (started) {
        // The package replaces the programs now; this run ends with code 0.
        m_bUpdateStarted = true;
        // The PDF is deleted here as after any other close, without having been sent.
        done(QDialog::Rejected);
    }
    return started;
}

}  // namespace zelto::ui
