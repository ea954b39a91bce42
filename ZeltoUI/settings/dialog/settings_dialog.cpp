/*
 * Builds the settings dialog in code, fills it from the settings file and hands its contents to
 * SaveSettings when the user saves. The constructor first creates the controls and then loads
 * them. Later user changes reach m_state through MarkChanged, which decides whether Save is
 * enabled and whether closing asks about unsaved changes. Adding or modifying a grid row asks the
 * server for a token's fax numbers on a worker thread, while LookUp waits in a nested event loop
 * with only Close usable. Grid rows live in m_list and are changed through m_model, so saving
 * reads the same rows the grid shows. Closing goes through done, which gives up on a running
 * lookup before it asks about saving.
 */
#include "ZeltoUI/settings/dialog/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/settings/fax_number_lookup.h"
#include "ZeltoUI/settings/select_fax_numbers.h"
#include "ZeltoUI/settings/service_signal.h"
#include "ZeltoUI/settings/tray_addresses.h"
#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "ZeltoUI/widgets/screen_fit.h"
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

// Both directions go through UTF-8, so any std::string passed to Q must already be UTF-8, and S
// hands UTF-8 on to the settings and lookup code.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Starts at step 2 because step 1 is a row of its own, with the link beside its text. AddLabel
// decodes the text as UTF-8, so the curly quotes need a build whose execution character set is
// UTF-8.
const char* const kInstructions =
    "Step 2 : Go to My Account / API Access\n"
    "Step 3 : Enter a \"Key Name\", leave the rest blank and click \u201cAdd Now\u201d\n"
    "Step 4 : Copy the \u201cAccess Token\u201d and apply above\n"
    "Step 5 : Click the \"Save\" button below";

// Asks for room to show its whole content (a plain scroll area asks for a fixed share
// of the screen); it still gives way down to its minimum.
class WholeContentScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Without a content widget there is nothing to measure, so the base class answers. Otherwise a
    // content hint of 600 by 900 with a 16 pixel bar and no frame gives 616 by 900: the bar widens
    // the hint but does not heighten it.
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        int frame = 2 * frameWidth();
        // Room for a vertical bar, so that a slightly short screen does not also need a
        // horizontal one.
        int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return widget()->sizeHint() + QSize(frame + bar, frame);
    }
};

// An id of 0 leaves the controlId property unset, for labels that need none.
QLabel* AddLabel(QWidget* parent, const char* text, int id = 0) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (id) label->setProperty("controlId", id);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setProperty("controlId", id);
    return edit;
}

QCheckBox* AddCheck(QWidget* parent, const char* text, const char* name, int id) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setProperty("controlId", id);
    return box;
}

QPushButton* AddButton(QWidget* parent, const char* text, const char* name, int id) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setProperty("controlId", id);
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
    // take over the Enter key from Save. With this off, Save stays the default button set in
    // BuildControls.
    button->setAutoDefault(false);
    return button;
}

// Disables every control of `root` except `keep` and the frames that hold it; returns
// what it disabled, so that exactly those can be enabled again.
std::vector<QPointer<QWidget>> DisableAllBut(QWidget* root, QWidget* keep) {
    // Climbs from the parent of `keep` up to `root` and disables the siblings on each level. The
    // frames on the way must stay enabled, since a disabled parent would disable `keep` as well.
    // For a button directly on the dialog one level is enough: the scroll area goes off as one
    // widget and takes its contents with it, so only the scroll area is recorded.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* holder = keep->parentWidget(); holder; holder = holder->parentWidget()) {
        for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Child windows, such as a message box that has the dialog as its parent, are left
            // alone.
            if (child == keep || child->isAncestorOf(keep) || child->isWindow()) continue;
            if (child->testAttribute(Qt::WA_Disabled)) continue;  // off already; stays off
            child->setEnabled(false);
            // Held as QPointer because the caller runs an event loop before it enables these
            // again. A widget destroyed meanwhile reads as null instead of dangling.
            disabled.emplace_back(child);
        }
        // Stops at `root`, so a window that owns the dialog keeps its controls enabled.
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
    // Load writes straight into the controls and the model, so they have to exist first.
    BuildControls();
    Load();
}

CZeltoSettingsDlg::~CZeltoSettingsDlg() = default;

void CZeltoSettingsDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Zelto Settings"));
    setWindowIcon(::zelto::ui::ZeltoIcon());
    ::zelto::ui::DialogUnits du(font());

    // Everything above Save and Close scrolls when the screen is too small for it, so
    // those two and Help stay in reach. Controls are created in the template's order,
    // which is also the tab order.
    auto* scroll = new WholeContentScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollSettings"));
    // Lets the content grow with the scroll area. Without it the content would keep its own size
    // and the grid would gain nothing from a larger dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsContent"));

    auto* printGroup = new QGroupBox(content);
    m_chkPrintToFax = AddCheck(printGroup, "Print to Fax", "chkPrintToFax", 1000);
    auto* tokenLabel = AddLabel(printGroup, "Enter Access Token :");
    m_editAccessToken = AddEdit(printGroup, "editAccessToken", 1001);
    m_editAccessToken->setEchoMode(QLineEdit::Password);
    auto* howTo = AddLabel(printGroup, "How to create Access Token : ");
    QLabel* step1 = AddLabel(printGroup, "Step 1 : Login into the Zelto Secure Portal. To login click");
    m_linkHere = new ::zelto::ui::CHyperLink(QStringLiteral("here"), printGroup, 1020);
    m_linkHere->setObjectName(QStringLiteral("linkHere"));
    m_linkHere->SetAdjustToFit(false);
    QLabel* steps = AddLabel(printGroup, kInstructions);
    steps->setObjectName(QStringLiteral("labelInstructions"));
    auto* emailLabel = AddLabel(printGroup, "Default Email:", 1024);
    m_editEmail = AddEdit(printGroup, "editEmail", 1008);
    auto* fromLabel = AddLabel(printGroup, "Default From Fax No:", 1025);
    m_editFromFax = AddEdit(printGroup, "editFromFax", 1009);

    auto* printLayout = new QGridLayout(printGroup);
    printLayout->setColumnStretch(1, 1);
    // Check boxes keep their own width: only their box and text take a click.
    printLayout->addWidget(m_chkPrintToFax, 0, 0, 1, 2, Qt::AlignLeft);
    printLayout->addWidget(tokenLabel, 1, 0);
    printLayout->addWidget(m_editAccessToken, 1, 1);
    printLayout->addWidget(howTo, 2, 0, 1, 2);
    auto* step1Row = new QHBoxLayout;
    step1Row->setSpacing(du.X(2));
    step1Row->addWidget(step1);
    step1Row->addWidget(m_linkHere);
    step1Row->addStretch(1);
    printLayout->addLayout(step1Row, 3, 0, 1, 2);
    printLayout->addWidget(steps, 4, 0, 1, 2);
    printLayout->addWidget(emailLabel, 5, 0);
    printLayout->addWidget(m_editEmail, 5, 1);
    printLayout->addWidget(fromLabel, 6, 0);
    printLayout->addWidget(m_editFromFax, 6, 1);

    auto* faxGroup = new QGroupBox(content);
    m_chkFaxToPrint = AddCheck(faxGroup, "&Fax to Print ", "chkFaxToPrint", 1002);
    m_grid = new CConfigListCtrl(faxGroup);
    m_grid->setProperty("controlId", 1003);
    // The model is built on m_list itself: OnAdd, OnDelete and OnModify change rows through
    // m_model, while OnModify and OnSave read them from m_list.
    m_model = new CFaxToPrintModel(m_list, this);
    auto* addLabel = AddLabel(faxGroup, "Token : ");
    m_editToken = AddEdit(faxGroup, "editToken", 1007);
    m_btnAdd = AddButton(faxGroup, "&Add", "btnAdd", 1004);
    m_btnDelete = AddButton(faxGroup, "&Delete", "btnDelete", 1005);
    m_btnModify = AddButton(faxGroup, "&Modify Fax Number(s)", "btnModify", 1021);
    m_chkNotify = AddCheck(faxGroup, "Show &notification when new fax arrives", "chkNotify", 1022);
    m_chkKeepFaxes = AddCheck(faxGroup, "&Keep received faxes as PDF files in:", "chkKeepFaxes", 1026);
    m_editKeepFolder = AddEdit(faxGroup, "editKeepFolder", 1027);
    m_editKeepFolder->setPlaceholderText(QStringLiteral("Faxes in your documents folder"));
    m_btnBrowseKeep = AddButton(faxGroup, "B&rowse...", "btnBrowseKeep", 1028);

    // The grid shows every column and a few rows at least, and takes what the dialog
    // gains when it grows.
    int gridWidth = m_grid->frameWidth() * 2;
    // The column widths add up to 420 pixels, to which the frame on both sides is added. The
    // minimum height below is the header, three rows of default height and the frame again.
    for (int w : {40, 110, 220, 50}) gridWidth += w;
    m_grid->setMinimumSize(gridWidth, m_grid->horizontalHeader()->sizeHint().height() +
                                          3 * m_grid->verticalHeader()->defaultSectionSize() +
                                          2 * m_grid->frameWidth());
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* faxLayout = new QVBoxLayout(faxGroup);
    faxLayout->addWidget(m_chkFaxToPrint, 0, Qt::AlignLeft);
    faxLayout->addWidget(m_grid, 1);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(addLabel);
    addRow->addWidget(m_editToken, 1);
    addRow->addWidget(m_btnAdd);
    addRow->addWidget(m_btnDelete);
    addRow->addWidget(m_btnModify);
    faxLayout->addLayout(addRow);
    faxLayout->addWidget(m_chkNotify, 0, Qt::AlignLeft);
    faxLayout->addWidget(m_chkKeepFaxes, 0, Qt::AlignLeft);
    // The folder under its box, indented like a check box's text, so the row stays
    // narrow at large scales.
    auto* keepRow = new QHBoxLayout;
    keepRow->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    keepRow->addWidget(m_editKeepFolder, 1);
    keepRow->addWidget(m_btnBrowseKeep);
    faxLayout->addLayout(keepRow);

    m_chkTray = AddCheck(content, "Show In &Tray", "chkTray", 1010);
    m_chkUpdates = AddCheck(content, "Check for updates on start", "chkUpdates", 1012);

    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(printGroup);
    // Spare height travels down a chain of stretch factors: the scroll area in the dialog, this
    // group in the content, then the grid in the group. Dropping any one of them would leave the
    // space somewhere other than in the grid.
    contentLayout->addWidget(faxGroup, 1);
    contentLayout->addWidget(m_chkTray, 0, Qt::AlignLeft);
    contentLayout->addWidget(m_chkUpdates, 0, Qt::AlignLeft);
    // Handed over only once its layout is in place, so that the scroll area can size and show the
    // finished content.
    scroll->setWidget(content);

    m_btnSave = AddButton(this, "&Save", "btnSave", 1);
    // Enter pressed in a text field triggers Save while it is enabled, since no other button here
    // is a default one.
    m_btnSave->setDefault(true);
    m_btnClose = AddButton(this, "&Close", "btnClose", 2);
    for (QPushButton* b : {m_btnSave, m_btnClose}) b->setMinimumWidth(du.X(50));
    m_linkHelp = new ::zelto::ui::CHyperLink(QStringLiteral("Help"), this, 1011);
    m_linkHelp->setObjectName(QStringLiteral("linkHelp"));
    m_linkHelp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_linkHelp->SetAdjustToFit(false);

    // Save and Close in the middle, Help at the right edge.
    auto* buttons = new QGridLayout;
    // Equal stretch on both outer columns keeps the pair centred in the spare width, although only
    // the right column holds anything.
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(2, 1);
    auto* pair = new QHBoxLayout;
    pair->addWidget(m_btnSave);
    pair->addWidget(m_btnClose);
    buttons->addLayout(pair, 0, 1);
    buttons->addWidget(m_linkHelp, 0, 2, Qt::AlignRight | Qt::AlignBottom);

    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->addWidget(scroll, 1);
    dialogLayout->addLayout(buttons);

    QWidget* order[] = {m_chkPrintToFax, m_editAccessToken, m_editEmail,      m_editFromFax,   m_chkFaxToPrint,
                        m_grid,          m_editToken,       m_btnAdd,         m_btnDelete,     m_btnModify,
                        m_chkNotify,     m_chkKeepFaxes,    m_editKeepFolder, m_btnBrowseKeep, m_chkTray,
                        m_chkUpdates,    m_btnSave,         m_btnClose};
    // Links each control to the one before it, so a control's place in the array is its place in
    // the tab order. A new control has to be entered there to be reached in the right place.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // The scroll area asks for the whole content, but gives way down to a few lines on a
    // small screen. It stays wide enough for every control, so only the height scrolls.
    int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Measured after the layouts are filled, because the minimum width comes from the controls
    // they hold. Taken earlier, it would be too small and the content would need a horizontal bar.
    scroll->setMinimumSize(content->minimumSizeHint().width() + bar + 2 * scroll->frameWidth(),
                           fontMetrics().height() * 8);
    ::zelto::ui::FitToWorkArea(this);

    connect(m_btnSave, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnSave);
    connect(m_btnClose, &QPushButton::clicked, this, &CZeltoSettingsDlg::reject);
    // The signal is clicked and not toggled, so setChecked in Load does not count as a change by
    // the user. For the same reason Load has to call ApplyEnables itself.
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
    connect(m_chkKeepFaxes, &QCheckBox::clicked, this, [this] {
        MarkChanged();
        ApplyEnables();
    });
    connect(m_btnBrowseKeep, &QPushButton::clicked, this, &CZeltoSettingsDlg::OnBrowseKeepFolder);
    // Unlike clicked, textChanged also fires when code sets the text. OnBrowseKeepFolder relies on
    // this to mark the change, and Load has to reset the state once it has filled the fields.
    for (QLineEdit* e : {m_editAccessToken, m_editEmail, m_editFromFax, m_editKeepFolder})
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
    // No control shows the print server. It is kept here for lookups and handed back by ReadForm,
    // so that a save carries the same value on.
    m_strPrintServer = form.printServer;
    m_chkFaxToPrint->setChecked(form.faxToPrint);
    m_chkKeepFaxes->setChecked(form.keepFaxes);
    m_editKeepFolder->setText(Q(form.keepFaxFolder));

    std::vector<std::string> names;
    for (int i = 0; i < m_printers.GetPrinterCount(); ++i) names.push_back(m_printers.GetPrinterName(i));
    // Drops the suite's own fax printer from the choices, so that a received fax cannot be
    // assigned to the printer that sends faxes. The filtered list is kept, since OnAdd builds the
    // printer cell of a new row from it.
    m_arrAssignable = AssignablePrinters(names, IsZeltoFaxPrinter);
    m_list.Load(ReadFaxToPrintEntries(settings, *m_env.clock), m_arrAssignable);
    m_grid->SetGridModel(m_model);
    // m_list was filled directly and not through the model, so the model has to be told to take up
    // the new rows.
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

// Safe to call repeatedly: it records the change and then sets the button from what m_state
// answers.
void CZeltoSettingsDlg::MarkChanged() {
    m_state.MarkChanged();
    m_btnSave->setEnabled(m_state.SaveEnabled());
}

// Derives the enabled state from the check boxes alone, so it can be called at any time after they
// change. It does not touch their ticks or the texts, which therefore survive switching a feature
// off and on again.
void CZeltoSettingsDlg::ApplyEnables() {
    ControlEnables e = EnablesFor(m_chkPrintToFax->isChecked(), m_chkFaxToPrint->isChecked());
    m_editAccessToken->setEnabled(e.accessToken);
    m_grid->setEnabled(e.grid);
    m_editToken->setEnabled(e.addToken);
    m_btnAdd->setEnabled(e.add);
    m_btnDelete->setEnabled(e.remove);
    m_chkNotify->setEnabled(e.notify);
    m_chkKeepFaxes->setEnabled(e.notify);
    // The folder needs both conditions. With the keep box ticked but e.notify false, the field and
    // its button are off while the tick stays for later.
    const bool folder = e.notify && m_chkKeepFaxes->isChecked();
    m_editKeepFolder->setEnabled(folder);
    m_btnBrowseKeep->setEnabled(folder);
}

// An environment that supplies chooseFolder replaces the system's folder dialog. Either way an
// empty answer means the user cancelled, and the present folder is kept.
void CZeltoSettingsDlg::OnBrowseKeepFolder() {
    const std::string start = S(m_editKeepFolder->text());
    std::string chosen;
    if (m_env.chooseFolder)
        chosen = m_env.chooseFolder(this, start);
    else
        chosen = S(QFileDialog::getExistingDirectory(this, QStringLiteral("Keep received faxes in"), Q(start)));
    if (!chosen.empty()) m_editKeepFolder->setText(Q(chosen));
}

// Takes the texts exactly as typed, without trimming or checking them. The grid's rows are not
// part of the form; OnSave passes m_list separately.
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
    f.keepFaxes = m_chkKeepFaxes->isChecked();
    f.keepFaxFolder = S(m_editKeepFolder->text());
    return f;
}

// The state is settled before the message appears. Only a Saved outcome clears it; after any other
// outcome the dialog counts as changed, so the user can try again and closing still asks.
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

// Returns nothing when the lookup was given up, and otherwise the parsed answer. It must run on
// the GUI thread and does not return until the wait ends, yet events are handled meanwhile, so
// done can run in the middle of it.
std::optional<ActiveFaxNumbersAnswer> CZeltoSettingsDlg::LookUp(const std::string& token) {
    // The request may take as long as the server makes it: the dialog keeps painting,
    // and Close stays available to give up on it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between the dialog and the worker's `stopped` function. The worker can
    // outlast this call after a cancel, and its own reference keeps the flag alive until it is
    // finished.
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
        // Connected before setFuture, so that a lookup that finishes very quickly cannot end
        // before anyone listens.
        connect(&watcher, &QFutureWatcher<std::string>::finished, &loop, &QEventLoop::quit);
        // The thread gets its own copies of everything; a lookup given up on ends its
        // transfer at the next progress check and its answer is dropped.
        std::function<bool()> stopped = [stop] { return stop->load(); };
        watcher.setFuture(QtConcurrent::run(m_env.lookup, m_strPrintServer, token, stopped));
        // Points to a local object, so it is valid only during the wait. It is cleared right
        // afterwards, because CancelLookup would otherwise call quit on a loop that no longer
        // exists.
        m_lookupWait = &loop;
        if (!watcher.isFinished()) loop.exec();
        m_lookupWait = nullptr;
        // Both checks matter: result() blocks until the worker is done, which after a cancel would
        // freeze the dialog for the rest of the transfer, and an answer that arrives together with
        // a cancel is still dropped.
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

// Setting the flag lets the worker stop by itself, and quitting the loop lets LookUp return at
// once without waiting for it. With no lookup running both pointers are null and nothing happens.
void CZeltoSettingsDlg::CancelLookup() {
    if (m_lookupStop) m_lookupStop->store(true);
    if (m_lookupWait) m_lookupWait->quit();
}

// The dialog's result code is not looked at. Callers take an empty string as no choice made and
// leave the list as it was.
std::string CZeltoSettingsDlg::ChooseNumbers(const std::vector<std::string>& numbers, const std::string& preselection) {
    CSelectFaxNumbers dialog(this);
    dialog.SetAvailableNumbers(numbers);
    dialog.SetPreselection(preselection);
    dialog.exec();
    return dialog.Result();
}

void CZeltoSettingsDlg::OnAdd() {
    // With assignable printers A and B this is "A\nA\nB": A is the current value, followed by the
    // options A and B, so the new row starts with A selected. Without any printer it is empty.
    std::string printerText = NewRowPrinterText(m_arrAssignable);
    MarkChanged();
    std::string typed = S(m_editToken->text());
    if (auto problem = CheckTokenToAdd(typed)) {
        ShowMessage(this, *problem);
        return;
    }
    // The lookup and the new row both use the trimmed token, so blanks pasted around it are
    // neither sent nor stored.
    std::string token = Trim(typed);
    std::optional<ActiveFaxNumbersAnswer> answer = LookUp(token);
    if (!answer) return;  // closed meanwhile
    LookupStep step = AfterAddLookup(*answer);
    if (step.message) ShowMessage(this, *step.message);
    std::string numbers;
    // Any message has been shown by now. Stop adds no row, UseNumbers takes the numbers without
    // asking, and Choose adds a row only if the user picked at least one number.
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
    // The row index stays valid across the wait because the grid, Add and Delete are disabled
    // during it. If they were left usable, the index could point to another row or past the end,
    // where Row throws.
    std::optional<ActiveFaxNumbersAnswer> answer = LookUp(m_list.Row(row).token);
    if (!answer) return;  // closed meanwhile
    LookupStep step = AfterModifyLookup(*answer);
    if (step.message) ShowMessage(this, *step.message);
    // Only Choose leads on to a change here; with any other kind the row keeps its numbers.
    if (step.kind != LookupStep::Kind::Choose) return;
    // The row's present numbers are passed as the preselection, so the user edits the existing
    // choice instead of starting from none.
    std::string numbers = ChooseNumbers(step.numbers, m_list.Row(row).faxNumbers);
    if (numbers.empty()) return;
    m_model->SetFaxNumbers(row, numbers);
    // Reached only after new numbers were set, so backing out earlier does not mark the dialog as
    // changed.
    MarkChanged();
}

void CZeltoSettingsDlg::done(int result) {
    // The question below runs its own event loop, in which a second close request can arrive. It
    // ends here instead of asking twice.
    if (m_bClosing) return;
    // Close, Escape or the window's close give up on a running lookup.
    if (m_bLookupRunning) CancelLookup();
    m_bClosing = true;
    // Asked only when there are unsaved changes, and OnSave then shows its own message before the
    // dialog closes. Any answer other than Yes closes without saving.
    if (!m_state.Saved() && ShowMessage(this, UnsavedChangesQuestion()) == MessageAnswer::Yes) OnSave();
    QDialog::done(result);
    // Reset because the dialog object can outlive its closing and be shown again; left set, it
    // would ignore every later attempt to close.
    m_bClosing = false;
}

// Lets a local signal bring the open dialog to the front. If the listener cannot be set up, the
// dialog works as usual but does not react to such signals.
void CZeltoSettingsDlg::ListenForRaise() {
    m_raiseListener = std::make_unique<platform::LocalSignalListener>(kSettingsSignalName);
    if (!m_raiseListener->IsListening()) return;
    m_raiseNotifier =
        new QSocketNotifier(static_cast<qintptr>(m_raiseListener->NativeHandle()), QSocketNotifier::Read, this);
    connect(m_raiseNotifier, &QSocketNotifier::activated, this, [this] {
        bool raise = false;
        // Takes in all waiting messages at once, since the notifier would fire again for any left
        // unread. Several raise requests that arrive together bring the dialog forward once, and
        // other messages are ignored.
        for (const auto& message : m_raiseListener->ReceiveAll()) raise = raise || message == kSettingsSignalRaise;
        if (!raise) return;
        BringToFront();
        emit raiseRequested();
    });
}

void CZeltoSettingsDlg::BringToFront() {
    // Raising alone does not restore a minimised window. The check keeps a maximised dialog from
    // being shrunk by showNormal.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

}  // namespace zelto::ui
