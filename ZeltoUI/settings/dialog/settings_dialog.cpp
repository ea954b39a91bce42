#include "ZeltoUI/settings/dialog/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/settings/fax_number_lookup.h"
#include "ZeltoUI/settings/select_fax_numbers.h"
#include "ZeltoUI/settings/service_signal.h"
#include "ZeltoUI/settings/tray_addresses.h"
#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "ZeltoUI/widgets/zelto_icon.h"
#include "common/fax_entries.h"
#include "common/local_signal_names.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/local_signal.h"
#include "platform/printers.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

const char* const kInstructions =
    "Step 2 : Go to My Account / API Access\n"
    "Step 3 : Enter a \"Key Name\", leave the rest blank and click \u201cAdd Now\u201d\n"
    "Step 4 : Copy the \u201cAccess Token\u201d and apply above\n"
    "Step 5 : Click the \"Save\" button below";

// Widgets keep the place of their template position but never cut their text.
template <class W>
W* Place(W* w, const QRect& r) {
    QSize hint = w->sizeHint();
    w->setGeometry(r.x(), r.y(), std::max(r.width(), hint.width()), std::max(r.height(), hint.height()));
    return w;
}

QLabel* AddLabel(QWidget* parent, const char* text, const QRect& r, int id = 0) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (id) label->setProperty("controlId", id);
    return Place(label, r);
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int id, const QRect& r) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setProperty("controlId", id);
    return Place(edit, r);
}

QCheckBox* AddCheck(QWidget* parent, const char* text, const char* name, int id, const QRect& r) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setProperty("controlId", id);
    return Place(box, r);
}

QPushButton* AddButton(QWidget* parent, const char* text, const char* name, int id, const QRect& r) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setProperty("controlId", id);
    button->setAutoDefault(false);
    return Place(button, r);
}

// Disables every control of `root` except `keep` and the frames that hold it; returns
// what it disabled, so that exactly those can be enabled again.
std::vector<QPointer<QWidget>> DisableAllBut(QWidget* root, QWidget* keep) {
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* holder = keep->parentWidget(); holder; holder = holder->parentWidget()) {
        for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == keep || child->isAncestorOf(keep) || child->isWindow()) continue;
            if (child->testAttribute(Qt::WA_Disabled)) continue;  // off already; stays off
            child->setEnabled(false);
            disabled.emplace_back(child);
        }
        if (holder == root) break;
    }
    return disabled;
}

}  // namespace

SettingsEnvironment SettingsEnvironment::Production() {
    SettingsEnvironment env;
    env.settingsFile = platform::UserSettingsFile();
    env.machineSettingsFile = platform::MachineSettingsFile();
    env.defaultPrintServer = ::zelto::ui::BuiltInPrintServer();
    env.listPrinters = platform::ListPrinters;
    env.lookup = LookupActiveFaxNumbers;
    env.signalService = SignalFaxToPrintService;
    env.helpUrl = BuiltInHelpUrl();
    env.portalUrl = BuiltInPortalUrl();
    return env;
}

CZeltoSettingsDlg::CZeltoSettingsDlg(SettingsEnvironment environment, QWidget* parent)
    : QDialog(parent),
      m_env(std::move(environment)),
      m_ini(m_env.settingsFile, m_env.machineSettingsFile),
      m_printers(m_env.listPrinters ? m_env.listPrinters : platform::ListPrinters) {
    BuildControls();
    Load();
}

CZeltoSettingsDlg::~CZeltoSettingsDlg() = default;

void CZeltoSettingsDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Zelto Settings"));
    setWindowIcon(::zelto::ui::ZeltoIcon());
    ::zelto::ui::DialogUnits du(font());

    // Created in the template's order, which is also the tab order.
    auto* printGroup = new QGroupBox(this);
    printGroup->setGeometry(du.Rect(7, 14, 303, 130));
    m_chkPrintToFax = AddCheck(this, "Print to Fax", "chkPrintToFax", 1000, du.Rect(23, 11, 55, 8));
    m_chkPrintToFax->setAutoFillBackground(true);
    AddLabel(this, "Enter Access Token :", du.Rect(24, 33, 71, 9));
    m_editAccessToken = AddEdit(this, "editAccessToken", 1001, du.Rect(101, 31, 203, 12));
    m_editAccessToken->setEchoMode(QLineEdit::Password);
    AddLabel(this, "How to create Access Token : ", du.Rect(24, 54, 106, 8));
    QLabel* step1 =
        AddLabel(this, "Step 1 : Login into the Zelto Secure Portal. To login click", du.Rect(24, 65, 188, 10));
    m_linkHere = new ::zelto::ui::CHyperLink(QStringLiteral("here"), this, 1020);
    m_linkHere->setObjectName(QStringLiteral("linkHere"));
    m_linkHere->setGeometry(step1->geometry().right() + du.X(2), step1->y(), du.X(22), step1->height());
    m_linkHere->FitToText();
    m_linkHere->move(m_linkHere->x(), step1->y() + (step1->height() - m_linkHere->height()) / 2);
    QLabel* steps = AddLabel(this, kInstructions, du.Rect(24, 75, 276, 35));
    steps->setObjectName(QStringLiteral("labelInstructions"));
    AddLabel(this, "Default Email:", du.Rect(24, 115, 67, 9), 1024);
    m_editEmail = AddEdit(this, "editEmail", 1008, du.Rect(101, 113, 203, 12));
    AddLabel(this, "Default From Fax No:", du.Rect(24, 128, 73, 9), 1025);
    m_editFromFax = AddEdit(this, "editFromFax", 1009, du.Rect(101, 127, 203, 12));

    auto* faxGroup = new QGroupBox(this);
    faxGroup->setGeometry(du.Rect(7, 157, 303, 140));
    m_chkFaxToPrint = AddCheck(this, "&Fax to Print ", "chkFaxToPrint", 1002, du.Rect(15, 152, 55, 12));
    m_chkFaxToPrint->setAutoFillBackground(true);
    m_grid = new CConfigListCtrl(this);
    m_grid->setProperty("controlId", 1003);
    m_grid->setGeometry(du.Rect(15, 170, 286, 87));
    m_model = new CFaxToPrintModel(m_list, this);
    AddLabel(this, "Token : ", du.Rect(15, 264, 26, 10));
    m_editToken = AddEdit(this, "editToken", 1007, du.Rect(43, 262, 107, 12));
    m_btnAdd = AddButton(this, "&Add", "btnAdd", 1004, du.Rect(154, 261, 31, 14));
    m_btnDelete = AddButton(this, "&Delete", "btnDelete", 1005, du.Rect(187, 261, 31, 14));
    m_btnModify = AddButton(this, "&Modify Fax Number(s)", "btnModify", 1021, du.Rect(219, 261, 82, 14));
    // Buttons wider than their template place push the next one along.
    m_btnDelete->move(std::max(m_btnDelete->x(), m_btnAdd->geometry().right() + du.X(2)), m_btnDelete->y());
    m_btnModify->move(std::max(m_btnModify->x(), m_btnDelete->geometry().right() + du.X(2)), m_btnModify->y());
    m_chkNotify =
        AddCheck(this, "Show &notification when new fax arrives", "chkNotify", 1022, du.Rect(15, 281, 136, 11));
    m_chkTray = AddCheck(this, "Show In &Tray", "chkTray", 1010, du.Rect(15, 302, 60, 12));
    m_chkUpdates = AddCheck(this, "Check for updates on start", "chkUpdates", 1012, du.Rect(15, 315, 71, 12));
    m_btnSave = AddButton(this, "&Save", "btnSave", 1, du.Rect(104, 335, 50, 14));
    m_btnSave->setDefault(true);
    m_btnClose = AddButton(this, "&Close", "btnClose", 2, du.Rect(162, 335, 50, 14));
    m_linkHelp = new ::zelto::ui::CHyperLink(QStringLiteral("Help"), this, 1011);
    m_linkHelp->setObjectName(QStringLiteral("linkHelp"));
    m_linkHelp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_linkHelp->setGeometry(du.Rect(285, 341, 25, 8));
    m_linkHelp->FitToText();

    QWidget* order[] = {m_chkPrintToFax, m_editAccessToken, m_editEmail,  m_editFromFax, m_chkFaxToPrint,
                        m_grid,          m_editToken,       m_btnAdd,     m_btnDelete,   m_btnModify,
                        m_chkNotify,     m_chkTray,         m_chkUpdates, m_btnSave,     m_btnClose};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Texts wider than the template's widen the dialog; the frames and the grid follow.
    int right = 0;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != printGroup && w != faxGroup) right = std::max(right, w->geometry().right());
    int frameRight = std::max(printGroup->geometry().right(), right + du.X(6));
    setFixedSize(frameRight + 1 + du.X(7), du.Y(356));
    for (QGroupBox* g : {printGroup, faxGroup}) g->resize(frameRight - g->x() + 1, g->height());
    m_grid->resize(m_btnModify->geometry().right() - m_grid->x() + 1, m_grid->height());
    for (QLineEdit* e : {m_editAccessToken, m_editEmail, m_editFromFax})
        e->resize(frameRight - du.X(6) - e->x() + 1, e->height());
    m_linkHelp->move(width() - du.X(7) - m_linkHelp->width(), m_linkHelp->y());

    connect(m_btnSave, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnSave);
    connect(m_btnClose, &QPushButton::clicked, this, &CZeltoSettingsDlg::reject);
    connect(m_chkPrintToFax, &QCheckBox::clicked, this, [this] {
        MarkChanged();
        ApplyEnables();
    });
    connect(m_chkFaxToPrint, &QCheckBox::clicked, this, [this] {
        MarkChanged();
        ApplyEnables();
    });
    connect(m_btnAdd, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnAdd);
    connect(m_btnDelete, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnDelete);
    connect(m_btnModify, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnModify);
    for (QLineEdit* e : {m_editAccessToken, m_editEmail, m_editFromFax})
        connect(e, &QLineEdit::textChanged, this, &CZeltoSettingsDlg::MarkChanged);
    for (QCheckBox* c : {m_chkTray, m_chkNotify})
        connect(c, &QCheckBox::clicked, this, &CZeltoSettingsDlg::MarkChanged);
    connect(m_grid, &CConfigListCtrl::changed, this, &CZeltoSettingsDlg::MarkChanged);
}

void CZeltoSettingsDlg::Load() {
    IniSnapshot settings = m_ini.Load();
    SettingsForm form = ReadSettingsForm(settings, m_env.defaultPrintServer);
    m_chkNotify->setChecked(form.notify);
    m_chkTray->setChecked(form.tray);
    m_chkPrintToFax->setChecked(form.printToFax);
    m_chkUpdates->setChecked(form.checkForUpdates);
    m_editEmail->setText(Q(form.defaultEmail));
    m_editFromFax->setText(Q(form.defaultFromFax));
    m_editAccessToken->setText(Q(form.token));
    m_strPrintServer = form.printServer;
    m_chkFaxToPrint->setChecked(form.faxToPrint);

    std::vector<std::string> names;
    for (int i = 0; i < m_printers.GetPrinterCount(); ++i) names.push_back(m_printers.GetPrinterName(i));
    m_arrAssignable = AssignablePrinters(names, IsZeltoFaxPrinter);
    m_list.Load(ReadFaxToPrintEntries(settings, *m_env.clock), m_arrAssignable);
    m_grid->SetGridModel(m_model);
    m_model->Reload();
    ApplyEnables();

    m_linkHelp->SetURL(Q(m_env.helpUrl));
    m_linkHere->SetURL(Q(m_env.portalUrl));
    QColor highlight = palette().color(QPalette::Highlight);
    m_linkHelp->SetColours(QColor(0, 0, 255), QColor(0, 0, 255), highlight);
    m_linkHere->SetColours(QColor(0, 0, 255), QColor(0, 0, 255), highlight);

    // What loading changed is no change of the user's.
    m_state.MarkSaved();
    m_btnSave->setEnabled(false);
}

void CZeltoSettingsDlg::MarkChanged() {
    m_state.MarkChanged();
    m_btnSave->setEnabled(m_state.SaveEnabled());
}

void CZeltoSettingsDlg::ApplyEnables() {
    ControlEnables e = EnablesFor(m_chkPrintToFax->isChecked(), m_chkFaxToPrint->isChecked());
    m_editAccessToken->setEnabled(e.accessToken);
    m_grid->setEnabled(e.grid);
    m_editToken->setEnabled(e.addToken);
    m_btnAdd->setEnabled(e.add);
    m_btnDelete->setEnabled(e.remove);
    m_chkNotify->setEnabled(e.notify);
}

SettingsForm CZeltoSettingsDlg::ReadForm() const {
    SettingsForm f;
    f.notify = m_chkNotify->isChecked();
    f.printToFax = m_chkPrintToFax->isChecked();
    f.tray = m_chkTray->isChecked();
    f.checkForUpdates = m_chkUpdates->isChecked();
    f.faxToPrint = m_chkFaxToPrint->isChecked();
    f.token = S(m_editAccessToken->text());
    f.defaultEmail = S(m_editEmail->text());
    f.defaultFromFax = S(m_editFromFax->text());
    f.printServer = m_strPrintServer;
    return f;
}

void CZeltoSettingsDlg::OnSave() {
    SaveOutcome outcome = SaveSettings(m_ini, ReadForm(), m_list, *m_env.clock, m_env.signalService,
                                       S(QGuiApplication::applicationDisplayName()));
    if (outcome.kind == SaveOutcome::Kind::Saved) {
        m_state.MarkSaved();
        m_btnSave->setEnabled(false);
    } else {
        MarkChanged();
    }
    ShowMessage(this, outcome.message);
}

std::optional<ActiveFaxNumbersAnswer> CZeltoSettingsDlg::LookUp(const std::string& token) {
    // The request may take as long as the server makes it: the dialog keeps painting,
    // and Close stays available to give up on it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_lookupStop = stop;
    m_bLookupRunning = true;
    std::vector<QPointer<QWidget>> disabled = DisableAllBut(this, m_btnClose);
    emit lookupRunning(true);
    std::optional<std::string> text;
    {
        // Busy, not waiting: Close can still be clicked.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop loop;
        QFutureWatcher<std::string> watcher;
        connect(&watcher, &QFutureWatcher<std::string>::finished, &loop, &QEventLoop::quit);
        // The thread gets its own copies of everything; a lookup given up on ends its
        // transfer at the next progress check and its answer is dropped.
        std::function<bool()> stopped = [stop] { return stop->load(); };
        watcher.setFuture(QtConcurrent::run(m_env.lookup, m_strPrintServer, token, stopped));
        m_lookupWait = &loop;
        if (!watcher.isFinished()) loop.exec();
        m_lookupWait = nullptr;
        if (!stop->load() && watcher.isFinished()) text = watcher.result();
        QApplication::restoreOverrideCursor();
    }
    for (const auto& w : disabled)
        if (w) w->setEnabled(true);
    m_lookupStop.reset();
    m_bLookupRunning = false;
    emit lookupRunning(false);
    if (!text) return std::nullopt;
    return ReadActiveFaxNumbers(*text);
}

void CZeltoSettingsDlg::CancelLookup() {
    if (m_lookupStop) m_lookupStop->store(true);
    if (m_lookupWait) m_lookupWait->quit();
}

std::string CZeltoSettingsDlg::ChooseNumbers(const std::vector<std::string>& numbers, const std::string& preselection) {
    CSelectFaxNumbers dialog(this);
    dialog.SetAvailableNumbers(numbers);
    dialog.SetPreselection(preselection);
    dialog.exec();
    return dialog.Result();
}

void CZeltoSettingsDlg::OnAdd() {
    std::string printerText = NewRowPrinterText(m_arrAssignable);
    MarkChanged();
    std::string typed = S(m_editToken->text());
    if (auto problem = CheckTokenToAdd(typed)) {
        ShowMessage(this, *problem);
        return;
    }
    std::string token = Trim(typed);
    std::optional<ActiveFaxNumbersAnswer> answer = LookUp(token);
    if (!answer) return;  // closed meanwhile
    LookupStep step = AfterAddLookup(*answer);
    if (step.message) ShowMessage(this, *step.message);
    std::string numbers;
    switch (step.kind) {
        case LookupStep::Kind::Stop:
            return;
        case LookupStep::Kind::UseNumbers:
            numbers = step.faxNumbers;
            break;
        case LookupStep::Kind::Choose:
            numbers = ChooseNumbers(step.numbers, {});
            if (numbers.empty()) return;
            break;
    }
    m_model->Append(token, numbers, printerText);
}

void CZeltoSettingsDlg::OnDelete() {
    int row = m_grid->SelectedRow();
    if (row >= 0) {
        m_model->Delete(row);
        // Nothing stays selected, so a second click (a double click) deletes nothing more.
        m_grid->selectionModel()->clear();
    }
    MarkChanged();
}

void CZeltoSettingsDlg::OnModify() {
    int row = m_grid->SelectedRow();
    if (row < 0) return;
    std::optional<ActiveFaxNumbersAnswer> answer = LookUp(m_list.Row(row).token);
    if (!answer) return;  // closed meanwhile
    LookupStep step = AfterModifyLookup(*answer);
    if (step.message) ShowMessage(this, *step.message);
    if (step.kind != LookupStep::Kind::Choose) return;
    std::string numbers = ChooseNumbers(step.numbers, m_list.Row(row).faxNumbers);
    if (numbers.empty()) return;
    m_model->SetFaxNumbers(row, numbers);
    MarkChanged();
}

void CZeltoSettingsDlg::done(int result) {
    if (m_bClosing) return;
    // Close, Escape or the window's close give up on a running lookup.
    if (m_bLookupRunning) CancelLookup();
    m_bClosing = true;
    if (!m_state.Saved() && ShowMessage(this, UnsavedChangesQuestion()) == MessageAnswer::Yes) OnSave();
    QDialog::done(result);
    m_bClosing = false;
}

void CZeltoSettingsDlg::ListenForRaise() {
    m_raiseListener = std::make_unique<platform::LocalSignalListener>(kSettingsSignalName);
    if (!m_raiseListener->IsListening()) return;
    m_raiseNotifier =
        new QSocketNotifier(static_cast<qintptr>(m_raiseListener->NativeHandle()), QSocketNotifier::Read, this);
    connect(m_raiseNotifier, &QSocketNotifier::activated, this, [this] {
        bool raise = false;
        for (const auto& message : m_raiseListener->ReceiveAll()) raise = raise || message == kSettingsSignalRaise;
        if (!raise) return;
        BringToFront();
        emit raiseRequested();
    });
}

void CZeltoSettingsDlg::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

}  // namespace zelto::ui
