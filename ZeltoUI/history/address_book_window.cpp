/*
 * Shows the address book in a two-column table and lets the user add, edit, delete, import and
 * export entries. The store behind m_history holds the book: a change goes to it first through
 * Change, and Reload then fetches the book again into m_entries and the table. Row i of the table
 * stands for m_entries[i], which is how Selected turns the highlighted row into an entry. The
 * entry dialog and file choosers come from m_env.
 */
#include "ZeltoUI/history/address_book_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "ZeltoUI/history/history_text.h"
#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "ZeltoUI/widgets/screen_fit.h"
#include "ZeltoUI/widgets/zelto_icon.h"

namespace zelto::ui {

namespace {

// An address book file is small; anything far larger is not one.
constexpr std::streamsize kMaxImportBytes = 16 * 1024 * 1024;

QPushButton* AddButton(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}

}  // namespace

// Keeps only a reference to the history, so the FaxHistory must outlive this window.
CAddressBookWindow::CAddressBookWindow(FaxHistory& history, HistoryEnvironment environment, QWidget* parent)
    : QDialog(parent), m_history(history), m_env(std::move(environment)) {
    setWindowTitle(QString::fromUtf8(kAddressBookTitle));
    setWindowIcon(ZeltoIcon());
    DialogUnits du(font());

    m_list = new QTableWidget(0, 2, this);
    m_list->setObjectName(QStringLiteral("listBook"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number")});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(0, du.X(130));
    m_list->setAlternatingRowColors(true);

    auto* btnAdd = AddButton(this, "&Add...", "btnAdd");
    m_btnEdit = AddButton(this, "&Edit...", "btnEdit");
    m_btnDelete = AddButton(this, "&Delete", "btnDelete");
    auto* btnImport = AddButton(this, "&Import...", "btnImport");
    m_btnExport = AddButton(this, "E&xport...", "btnExport");
    auto* btnClose = AddButton(this, "Close", "btnClose");
    connect(btnAdd, &QPushButton::clicked, this, &CAddressBookWindow::OnAdd);
    connect(m_btnEdit, &QPushButton::clicked, this, &CAddressBookWindow::OnEdit);
    connect(m_btnDelete, &QPushButton::clicked, this, &CAddressBookWindow::OnDelete);
    connect(btnImport, &QPushButton::clicked, this, &CAddressBookWindow::OnImport);
    connect(m_btnExport, &QPushButton::clicked, this, &CAddressBookWindow::OnExport);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &CAddressBookWindow::UpdateButtons);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { OnEdit(); });

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnAdd, m_btnEdit, m_btnDelete}) buttons->addWidget(b);
    buttons->addSpacing(du.Y(7));
    buttons->addWidget(btnImport);
    buttons->addWidget(m_btnExport);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Comes after the buttons exist, because Reload goes on to UpdateButtons, which dereferences
    // Edit, Delete and Export.
    Reload();
    FitToWorkArea(this, QSize(du.X(300), du.Y(180)));
}

// A std::exception from the store becomes an error box and false; anything else thrown passes on
// to the caller. Callers that fetch a value assign it to a captured local, which keeps its old
// value when the store throws.
template <typename F>
bool CAddressBookWindow::Change(F&& change) {
    try {
        change();
        return true;
    } catch (const std::exception& e) {
        ShowMessage(this, {e.what(), MessageIcon::Error});
        return false;
    }
}

// The selection is remembered by id, not by row, since a change can move an entry: with id 7 in
// row 2 before and in row 4 after, row 4 gets selected. The id is copied first because Selected
// points into m_entries, which is replaced below. If the store cannot be read, the old entries and
// table stay as they were.
void CAddressBookWindow::Reload() {
    int64_t selected = Selected() ? Selected()->id : 0;
    std::vector<BookEntry> entries;
    if (!Change([&] { entries = m_history.Book(); })) return;
    // Replaced before the table is resized, so a selection signal fired while rows vanish is
    // checked against the new entries: with 3 entries left, row 4 yields nullptr in Selected.
    m_entries = std::move(entries);
    m_list->setRowCount(static_cast<int>(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        int row = static_cast<int>(i);
        m_list->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(m_entries[i].name)));
        m_list->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(m_entries[i].number)));
        if (m_entries[i].id == selected) m_list->selectRow(row);
    }
    UpdateButtons();
}

// The pointer leads into m_entries, so it is valid only until the next Reload.
const BookEntry* CAddressBookWindow::Selected() const {
    if (!m_list) return nullptr;
    const auto rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    size_t row = static_cast<size_t>(rows.first().row());
    return row < m_entries.size() ? &m_entries[row] : nullptr;
}

// Edit and Delete need a selected entry; Export writes the whole book, so it only needs the book
// to have entries.
void CAddressBookWindow::UpdateButtons() {
    bool one = Selected() != nullptr;
    m_btnEdit->setEnabled(one);
    m_btnDelete->setEnabled(one);
    m_btnExport->setEnabled(!m_entries.empty());
}

void CAddressBookWindow::OnAdd() {
    BookEntry entry;
    if (!m_env.editEntry(this, QStringLiteral("Add to Address Book"), entry)) return;
    int64_t id = 0;
    if (!Change([&] { id = m_history.AddBookEntry(entry); })) return;
    // Cleared so that Reload does not bring the earlier selection back; the loop below then
    // selects the new entry by the id the store returned.
    m_list->clearSelection();
    Reload();
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) m_list->selectRow(static_cast<int>(i));
}

void CAddressBookWindow::OnEdit() {
    const BookEntry* selected = Selected();
    if (!selected) return;
    // The copy carries the id along to UpdateBookEntry and leaves m_entries untouched if the user
    // cancels or the store refuses.
    BookEntry entry = *selected;
    if (!m_env.editEntry(this, QStringLiteral("Edit Address Book Entry"), entry)) return;
    if (Change([&] { m_history.UpdateBookEntry(entry); })) Reload();
}

void CAddressBookWindow::OnDelete() {
    const BookEntry* selected = Selected();
    if (!selected) return;
    std::string question = "Delete \"" + selected->name + "\" (" + selected->number + ") from the address book?";
    if (ShowMessage(this, {question, MessageIcon::Question, MessageButtons::YesNo}) != MessageAnswer::Yes) return;
    int64_t id = selected->id;
    if (Change([&] { m_history.RemoveBookEntry(id); })) Reload();
}

void CAddressBookWindow::OnImport() {
    QString path = m_env.chooseImportFile ? m_env.chooseImportFile(this) : QString();
    if (path.isEmpty()) return;
    int added = ImportFile(path);
    // ImportFile has already shown an error box when it returns -1; 0 is a normal result and is
    // still reported.
    if (added < 0) return;
    ShowMessage(this, {added == 1 ? "1 entry was added to the address book."
                                  : std::to_string(added) + " entries were added to the address book.",
                       MessageIcon::Information});
}

int CAddressBookWindow::ImportFile(const QString& path) {
    const std::string file = path.toStdString();
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            ShowMessage(this, {"The file " + file + " cannot be read: " + std::strerror(errno), MessageIcon::Error});
            return -1;
        }
        // One byte over the limit is requested, which tells a file of exactly 16777216 bytes
        // (accepted) from a longer one (refused) without reading the rest. The buffer is then cut
        // to the count really read.
        content.resize(static_cast<size_t>(kMaxImportBytes) + 1);
        in.read(content.data(), kMaxImportBytes + 1);
        content.resize(static_cast<size_t>(in.gcount()));
    }
    if (content.size() > static_cast<size_t>(kMaxImportBytes)) {
        ShowMessage(this, {"The file " + file + " is too large for an address book.", MessageIcon::Error});
        return -1;
    }
    std::string why;
    auto entries = LooksLikeVCard(file, content) ? BookFromVCard(content, &why) : BookFromCsv(content, &why);
    if (!entries) {
        ShowMessage(this, {"The file " + file + " cannot be imported: " + why, MessageIcon::Error});
        return -1;
    }
    // An entry the book has already (same name, same number) is not added twice, so a
    // file imported again changes nothing.
    std::set<std::pair<std::string, std::string>> known;
    for (const BookEntry& e : m_entries) known.emplace(e.name, NumberDigits(e.number));
    int added = 0;
    bool ok = Change([&] {
        for (const BookEntry& e : *entries) {
            // A new pair joins the set as it is tested, so repeats inside the file are skipped
            // too: if the book holds Ann/123 and the file lists Ann/123, Bob/456 and Bob/456,
            // added ends at 1.
            if (!known.emplace(e.name, NumberDigits(e.number)).second) continue;
            m_history.AddBookEntry(e);
            ++added;
        }
    });
    // Runs after a failure as well, so the list shows what the store holds even if the import
    // stopped partway.
    Reload();
    return ok ? added : -1;
}

void CAddressBookWindow::OnExport() {
    bool vCard = false;
    QString path = m_env.chooseExportFile ? m_env.chooseExportFile(this, &vCard) : QString();
    if (path.isEmpty()) return;
    ExportFile(path, vCard);
}

bool CAddressBookWindow::ExportFile(const QString& path, bool vCard) {
    const std::string file = path.toStdString();
    std::vector<BookEntry> book;
    // The book is read afresh instead of taken from m_entries, so changes made since the last
    // Reload are included. This comes before the file is opened with trunc, so a failed read
    // leaves an existing file alone.
    if (!Change([&] { book = m_history.Book(); })) return false;
    const std::string text = vCard ? BookToVCard(book) : BookToCsv(book);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes buffered data, so a full disk may show up only here; that is why the stream
    // is tested again afterwards.
    if (out) out.close();
    if (!out) {
        ShowMessage(
            this, {"The address book cannot be written to " + file + ": " + std::strerror(errno), MessageIcon::Error});
        return false;
    }
    return true;
}

}  // namespace zelto::ui
