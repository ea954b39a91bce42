/*
 * Asks for the name and number of one address book entry and hands the edited entry back. Edit
 * runs the whole exchange: it fills the two fields from the given entry, waits for OK or Cancel,
 * and on OK reads them back through Entry. UpdateOk runs whenever the text of either field changes
 * and keeps OK disabled while one is blank.
 */
#include "ZeltoUI/history/book_entry_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/zelto_icon.h"

namespace zelto::ui {

CBookEntryDialog::CBookEntryDialog(const QString& title, const BookEntry& entry, QWidget* parent)
    : QDialog(parent), m_entry(entry) {
    setWindowTitle(title);
    setWindowIcon(ZeltoIcon());
    DialogUnits du(font());
    m_editName = new QLineEdit(QString::fromStdString(entry.name), this);
    m_editName->setObjectName(QStringLiteral("editName"));
    m_editName->setMinimumWidth(du.X(140));
    m_editNumber = new QLineEdit(QString::fromStdString(entry.number), this);
    m_editNumber->setObjectName(QStringLiteral("editNumber"));
    m_editNumber->setPlaceholderText(QStringLiteral("Example: 61711111111"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), m_editName);
    form->addRow(QStringLiteral("N&umber:"), m_editNumber);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_btnOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(m_editName, &QLineEdit::textChanged, this, &CBookEntryDialog::UpdateOk);
    connect(m_editNumber, &QLineEdit::textChanged, this, &CBookEntryDialog::UpdateOk);
    // The fields were filled before their signals were connected, so the first state of OK has to
    // be set by a direct call.
    UpdateOk();
    // The number is usually known already (from the history): the name is asked for.
    if (!entry.number.empty() && entry.name.empty()) m_editName->setFocus();
}

// Trims as Entry does, so a name made only of spaces counts as empty here and cannot come back as
// an empty string.
void CBookEntryDialog::UpdateOk() {
    m_btnOk->setEnabled(!m_editName->text().trimmed().isEmpty() && !m_editNumber->text().trimmed().isEmpty());
}

// Starts from the entry given at construction, so what the dialog does not show, such as the id,
// survives the edit.
BookEntry CBookEntryDialog::Entry() const {
    BookEntry e = m_entry;
    e.name = m_editName->text().trimmed().toStdString();
    e.number = m_editNumber->text().trimmed().toStdString();
    return e;
}

bool CBookEntryDialog::Edit(QWidget* parent, const QString& title, BookEntry& entry) {
    CBookEntryDialog dialog(title, entry, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    entry = dialog.Entry();
    return true;
}

}  // namespace zelto::ui
