/*
 * Offers history matches for the number being typed at the end of the To field. Each edit by the
 * user runs OnEdited, which asks the history for matches and rebuilds the model behind the popup.
 * Choosing a row, in the popup or through Choose, ends in ChooseNumber, which rewrites the field.
 * The history is opened on demand, and a standard exception from it leaves an empty list instead
 * of disturbing the typing.
 */
#include "ZeltoUI/print_to_fax/to_field_completer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>

#include "ZeltoUI/history/history_text.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

// The bare number is kept under this role, beside the text shown for the row.
constexpr int kNumberRole = Qt::UserRole + 1;
constexpr size_t kMaxSuggestions = 10;

}  // namespace

CToFieldCompleter::CToFieldCompleter(QLineEdit* edit, std::string historyFile, QObject* parent)
    : QObject(parent), m_edit(edit), m_historyFile(std::move(historyFile)) {
    setObjectName(QStringLiteral("toCompleter"));
    m_model = new QStandardItemModel(this);
    m_completer = new QCompleter(m_model, this);
    // The store has chosen and ordered the suggestions already; the popup shows them all.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(static_cast<int>(kMaxSuggestions));
    // Not the field's own completer: that would put the whole suggestion text into the field.
    m_completer->setWidget(m_edit);
    // textEdited, not textChanged: the setText in ChooseNumber does not raise it, so a choice does
    // not start a new search.
    connect(m_edit, &QLineEdit::textEdited, this, &CToFieldCompleter::OnEdited);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { ChooseNumber(index.data(kNumberRole).toString()); });
}

CToFieldCompleter::~CToFieldCompleter() = default;

FaxHistory* CToFieldCompleter::History() {
    // A history that failed to open is not tried again; a file that was missing is looked for
    // again at the next keystroke that needs it.
    if (m_history || m_broken) return m_history.get();
    // A missing file is not made here: it appears with the first fax recorded.
    if (m_historyFile.empty() || !platform::IsReadableFile(m_historyFile)) return nullptr;
    try {
        m_history = std::make_unique<FaxHistory>(m_historyFile);
    } catch (const std::exception&) {
        m_broken = true;  // the field stays as it always was; the history window tells why
    }
    return m_history.get();
}

void CToFieldCompleter::OnEdited(const QString& text) {
    std::string typed = text.toStdString();
    std::string piece(TypedPiece(typed));
    std::vector<Completion> found;
    // With the caret further left the user is not typing at the end of the last piece, so nothing
    // is offered.
    if (!piece.empty() && m_edit->cursorPosition() == text.size()) {
        if (FaxHistory* history = History()) {
            try {
                found = history->Complete(piece, kMaxSuggestions);
            } catch (const std::exception&) {
                found.clear();
            }
        }
    }
    m_model->clear();
    for (const Completion& c : found) {
        auto* item = new QStandardItem(QString::fromStdString(c.text));
        item->setData(QString::fromStdString(c.number), kNumberRole);
        m_model->appendRow(item);
    }
    if (found.empty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
}

QStringList CToFieldCompleter::Suggestions() const {
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row) texts << m_model->item(row)->text();
    return texts;
}

void CToFieldCompleter::Choose(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    ChooseNumber(m_model->item(row)->data(kNumberRole).toString());
}

void CToFieldCompleter::ChooseNumber(const QString& number) {
    // An item without a number leaves the field as it is.
    if (number.isEmpty()) return;
    QString text = QString::fromStdString(ReplaceTypedPiece(m_edit->text().toStdString(), number.toStdString()));
    m_completer->popup()->hide();
    m_edit->setText(text);
    m_edit->setCursorPosition(static_cast<int>(text.size()));
}

}  // namespace zelto::ui
