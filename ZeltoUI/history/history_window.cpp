/*
 * Shows sent and received faxes in two tabs and acts on the selected row. Load opens the history
 * and starts polling; typing and polling both lead to Reload, which reads the book and both lists
 * with the current search and refills the models. Selection, tab and list changes end in
 * UpdateButtons, so the buttons follow the row that the slots will use. The methods that need the
 * history test m_history first, as it is null until Load succeeds. ListenForRaise is a separate
 * path that brings the window forward when another start asks for it.
 */
#include "ZeltoUI/history/history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "ZeltoUI/history/address_book_window.h"
#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "ZeltoUI/widgets/screen_fit.h"
#include "ZeltoUI/widgets/zelto_icon.h"
#include "platform/local_signal.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

// Typing goes on for a moment before the lists are searched again.
constexpr int kSearchPauseMs = 250;

// Widths go to the columns from the left, and the last column stretches over what remains. The
// model is set before the widths because a header without a model has no columns to size. The
// parent owns the view; the model stays with the caller and must be kept by it.
QTableView* MakeView(QWidget* parent, const char* name, QAbstractItemModel* model, std::initializer_list<int> widths) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromUtf8(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    // Fixed row heights: a long list is laid out without measuring each row.
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    int column = 0;
    for (int w : widths) view->setColumnWidth(column++, w);
    return view;
}

QPushButton* AddButton(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    // Buttons in a QDialog are auto-default unless told otherwise, so Enter in the search field
    // would press one of them.
    button->setAutoDefault(false);
    return button;
}

// Only a kept fax whose file is still there can be opened; the path is always a file's,
// never taken for an address.
bool IsKeptFile(const std::string& path) {
    return !path.empty() && path.front() == '/' && platform::IsReadableFile(path);
}

int SelectedRow(const QTableView* view) {
    if (!view->selectionModel()) return -1;
    // The views allow a single selected row, so the first is the only one; -1 stands for none.
    const auto rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Rereads one list: the same entry stays selected and the list where it was scrolled.
template <typename Model, typename Rows>
void Refill(QTableView* view, Model& model, Rows rows, const BookNames& names) {
    // The entry is remembered by id because its row can change: when a new fax enters above row 2,
    // RowOf finds the old one at row 3. Id 0 stands for no selection, and an entry that is no
    // longer listed stays unselected.
    int row = SelectedRow(view);
    int64_t selected =
        row >= 0 && row < static_cast<int>(model.Rows().size()) ? model.Rows()[static_cast<size_t>(row)].id : 0;
    int scroll = view->verticalScrollBar()->value();
    model.SetRows(std::move(rows), names);
    if (selected) {
        int now = model.RowOf(selected);
        if (now >= 0) view->selectRow(now);
    }
    // Selecting a row can scroll the view, so the saved position is put back last; Qt limits it to
    // the new range when the list has become shorter.
    view->verticalScrollBar()->setValue(scroll);
}

}  // namespace

CHistoryWindow::CHistoryWindow(HistoryEnvironment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment)) {
    BuildControls();
}

// Defined here and not in the header because unique_ptr needs the complete LocalSignalListener to
// delete it, and the header only declares that class.
CHistoryWindow::~CHistoryWindow() = default;

void CHistoryWindow::BuildControls() {
    setWindowTitle(QString::fromUtf8(kHistoryTitle));
    setWindowIcon(ZeltoIcon());
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    DialogUnits du(font());

    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    m_editSearch = new QLineEdit(this);
    m_editSearch->setObjectName(QStringLiteral("editSearch"));
    m_editSearch->setPlaceholderText(QStringLiteral("Number, name or subject"));
    m_editSearch->setClearButtonEnabled(true);
    // With the buddy set, the label's Alt+S shortcut moves the focus to the search field.
    searchLabel->setBuddy(m_editSearch);

    // Times and page counts are never cut; the other columns share what is left.
    const QFontMetrics fm(font());
    const int pad = du.X(8);
    const int time = fm.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + pad;
    const int pages = fm.horizontalAdvance(QStringLiteral("Pages")) + pad;
    m_sentView = MakeView(this, "listSent", &m_sentModel, {time, du.X(68), pages, du.X(132), du.X(50)});
    m_receivedView = MakeView(this, "listReceived", &m_receivedModel, {time, du.X(120), du.X(90), du.X(70)});
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabsHistory"));
    m_tabs->addTab(m_sentView, QStringLiteral("Sent"));
    m_tabs->addTab(m_receivedView, QStringLiteral("Received"));

    m_labelStatus = new QLabel(this);
    m_labelStatus->setObjectName(QStringLiteral("labelStatus"));

    m_btnOpen = AddButton(this, "&Open fax", "btnOpenFax");
    m_btnCopy = AddButton(this, "&Copy number", "btnCopyNumber");
    m_btnAddToBook = AddButton(this, "Add to address &book...", "btnAddToBook");
    m_btnBook = AddButton(this, "&Address Book...", "btnAddressBook");
    auto* btnClose = AddButton(this, "Close", "btnClose");

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_editSearch, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_btnOpen);
    buttonRow->addWidget(m_btnCopy);
    buttonRow->addWidget(m_btnAddToBook);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_btnBook);
    buttonRow->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_labelStatus);
    layout->addLayout(buttonRow);

    connect(m_btnOpen, &QPushButton::clicked, this, &CHistoryWindow::OnOpenFax);
    connect(m_btnCopy, &QPushButton::clicked, this, &CHistoryWindow::OnCopyNumber);
    connect(m_btnAddToBook, &QPushButton::clicked, this, &CHistoryWindow::OnAddToBook);
    connect(m_btnBook, &QPushButton::clicked, this, &CHistoryWindow::OnAddressBook);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CHistoryWindow::UpdateButtons);
    // The selection models exist because MakeView has already set the models. Setting another
    // model on a view later would give it a new selection model without this connection.
    for (QTableView* view : {m_sentView, m_receivedView})
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CHistoryWindow::UpdateButtons);
    // A double click goes through the button's state, so it opens a fax under the same condition
    // as the button.
    connect(m_receivedView, &QTableView::doubleClicked, this, [this] {
        if (m_btnOpen->isEnabled()) OnOpenFax();
    });

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchPauseMs);
    // Each change restarts the running timer: three letters typed 100 ms apart cause one search,
    // 250 ms after the last. qOverload picks the start() without an argument, which keeps the
    // interval set above.
    connect(m_editSearch, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, &CHistoryWindow::SearchNow);

    m_pollTimer = new QTimer(this);
    // Only the interval is set here; Load starts the timer once there is a history to poll.
    m_pollTimer->setInterval(m_env.pollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CHistoryWindow::PollNow);

    // With no row selected and no history yet, this disables every button that UpdateButtons
    // controls.
    UpdateButtons();
    FitToWorkArea(this, QSize(du.X(580), du.Y(260)));
}

bool CHistoryWindow::Load() {
    if (m_env.historyFile.empty()) {
        ShowMessage(this, {"The fax history cannot be shown: the folder for the user's data cannot be made.",
                           MessageIcon::Error});
        return false;
    }
    try {
        m_history = std::make_unique<FaxHistory>(m_env.historyFile);
        // The count is read before the lists, so a change that lands between the two is seen by
        // the next poll and read again. In the opposite order it could be missed.
        m_changeCount = m_history->ChangeCount();
    } catch (const std::exception& e) {
        // ChangeCount can throw after the history was made; dropping the object keeps a non-null
        // m_history meaning that loading succeeded.
        m_history.reset();
        ShowMessage(this, {e.what(), MessageIcon::Error});
        return false;
    }
    // Reload shows its own errors in the status label, so Load still returns true when the file
    // opens but the first reading fails.
    Reload();
    m_pollTimer->start();
    return true;
}

void CHistoryWindow::Reload() {
    if (!m_history) return;
    try {
        // The book and both lists are read before either view is touched, so an exception while
        // reading cannot leave one tab new and the other old.
        BookNames names(m_history->Book());
        auto sent = m_history->Sent(m_search);
        auto received = m_history->Received(m_search);
        Refill(m_sentView, m_sentModel, std::move(sent), names);
        Refill(m_receivedView, m_receivedModel, std::move(received), names);
        m_labelStatus->setText(QStringLiteral("%1 sent, %2 received%3")
                                   .arg(m_sentModel.Rows().size())
                                   .arg(m_receivedModel.Rows().size())
                                   .arg(m_search.empty() ? QString() : QStringLiteral(" matching the search")));
    } catch (const std::exception& e) {
        // The lists stay as they were; the next change tries again.
        m_labelStatus->setText(QString::fromStdString(e.what()));
    }
    // Runs after a failure too, and is needed even if the same row stays selected, since the data
    // in that row may have changed.
    UpdateButtons();
}

void CHistoryWindow::PollNow() {
    if (!m_history) return;
    int64_t now = m_changeCount;
    try {
        now = m_history->ChangeCount();
    } catch (const std::exception& e) {
        // m_changeCount keeps its old value here, so the next tick compares again and no change is
        // lost.
        m_labelStatus->setText(QString::fromStdString(e.what()));
        return;
    }
    if (now == m_changeCount) return;
    // Stored before Reload, so a change made during the reading differs from it at the next tick.
    m_changeCount = now;
    Reload();
}

void CHistoryWindow::SearchNow() {
    // A direct call may come while the pause is still running; stopping the timer avoids a second
    // run for the same text.
    m_searchTimer->stop();
    std::string search = m_editSearch->text().trimmed().toStdString();
    // Text that is equal after trimming, such as "123" with a blank added, causes no reread and
    // leaves selection and scroll position alone.
    if (search == m_search) return;
    m_search = std::move(search);
    // A new search starts at the top of each list.
    m_sentView->clearSelection();
    m_receivedView->clearSelection();
    m_sentView->scrollToTop();
    m_receivedView->scrollToTop();
    Reload();
}

// The pointer leads into the model's rows and must not be kept across a Reload, which replaces
// them. The range test covers a selection that the rows no longer reach.
const SentFax* CHistoryWindow::SelectedSent() const {
    int row = SelectedRow(m_sentView);
    return row >= 0 && row < static_cast<int>(m_sentModel.Rows().size()) ? &m_sentModel.Rows()[static_cast<size_t>(row)]
                                                                         : nullptr;
}

const ReceivedFax* CHistoryWindow::SelectedReceived() const {
    int row = SelectedRow(m_receivedView);
    return row >= 0 && row < static_cast<int>(m_receivedModel.Rows().size())
               ? &m_receivedModel.Rows()[static_cast<size_t>(row)]
               : nullptr;
}

std::string CHistoryWindow::SelectedNumber() const {
    if (m_tabs->currentWidget() == m_sentView) {
        const SentFax* fax = SelectedSent();
        return fax && !fax->numbers.empty() ? fax->numbers.front() : std::string();
    }
    const ReceivedFax* fax = SelectedReceived();
    return fax ? fax->number : std::string();
}

void CHistoryWindow::UpdateButtons() {
    // Open applies to the Received tab alone, so a row still selected there does not enable it
    // while Sent is in front. IsKeptFile looks at the disk, so the state is that of the latest
    // update.
    bool onReceived = m_tabs->currentWidget() == m_receivedView;
    const ReceivedFax* received = onReceived ? SelectedReceived() : nullptr;
    m_btnOpen->setEnabled(received && IsKeptFile(received->keptPath));
    bool number = !SelectedNumber().empty();
    m_btnCopy->setEnabled(number);
    m_btnAddToBook->setEnabled(number && m_history);
    m_btnBook->setEnabled(m_history != nullptr);
}

void CHistoryWindow::OnOpenFax() {
    const ReceivedFax* fax = m_tabs->currentWidget() == m_receivedView ? SelectedReceived() : nullptr;
    // A file gone since the selection is told by the opener's warning.
    if (!fax || fax->keptPath.empty() || fax->keptPath.front() != '/') return;
    // The desktop's program may run for long: it is waited for beside the window.
    OpenInBackground(this, m_env.openFile, QString::fromStdString(fax->keptPath), [this](int result) {
        // Results up to 32 bring the warning, 33 and above do not; openFinished is emitted either
        // way, after the warning.
        if (result <= 32) WarnUnableToOpen(this, result);
        emit openFinished(result);
    });
}

void CHistoryWindow::OnCopyNumber() {
    QString text;
    if (m_tabs->currentWidget() == m_sentView) {
        // Every destination, as the To field takes them.
        if (const SentFax* fax = SelectedSent()) {
            QStringList numbers;
            for (const std::string& n : fax->numbers) numbers << QString::fromStdString(n);
            // Two destinations "111" and "222" become "111;222". SelectedNumber would give just
            // the first, which is why it is not used here.
            text = numbers.join(QLatin1Char(';'));
        }
    } else if (const ReceivedFax* fax = SelectedReceived()) {
        text = QString::fromStdString(fax->number);
    }
    // With nothing to copy, the clipboard keeps what it held.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void CHistoryWindow::OnAddToBook() {
    if (!m_history) return;
    BookEntry entry;
    // For a fax sent to several numbers, the first one alone is offered to the book.
    entry.number = SelectedNumber();
    if (entry.number.empty()) return;
    if (!m_env.editEntry(this, QStringLiteral("Add to Address Book"), entry)) return;
    try {
        m_history->AddBookEntry(entry);
    } catch (const std::exception& e) {
        ShowMessage(this, {e.what(), MessageIcon::Error});
        return;
    }
    PollNow();
}

void CHistoryWindow::OnAddressBook() {
    if (!m_history) return;
    // The book window works on the same FaxHistory object. exec runs its own event loop, so the
    // poll timer of this window goes on while the book is open.
    CAddressBookWindow book(*m_history, m_env, this);
    book.exec();
    PollNow();  // names changed in the book show in the lists
}

void CHistoryWindow::ListenForRaise() {
    m_raiseListener = std::make_unique<platform::LocalSignalListener>(kHistorySignalName);
    // Without a listener the window works as usual and merely cannot be called to the front by
    // another start.
    if (!m_raiseListener->IsListening()) return;
    m_raiseNotifier =
        new QSocketNotifier(static_cast<qintptr>(m_raiseListener->NativeHandle()), QSocketNotifier::Read, this);
    connect(m_raiseNotifier, &QSocketNotifier::activated, this, [this] {
        bool raise = false;
        // All waiting messages are taken at once, so several requests arriving together raise the
        // window once, and unknown messages are dropped.
        for (const auto& message : m_raiseListener->ReceiveAll()) raise = raise || message == kHistorySignalRaise;
        if (!raise) return;
        BringToFront();
        emit raiseRequested();
    });
}

void CHistoryWindow::BringToFront() {
    // raise() changes the stacking order but does not restore a minimized window, so that comes
    // first.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

}  // namespace zelto::ui
