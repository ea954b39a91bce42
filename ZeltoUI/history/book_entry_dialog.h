#pragma once

#include <QDialog>

#include "common/history/fax_history.h"

class QLineEdit;
class QPushButton;

namespace zelto::ui {

// Name and number of one address book entry; OK only while both are filled in.
class CBookEntryDialog : public QDialog {
    Q_OBJECT
public:
    CBookEntryDialog(const QString& title, const BookEntry& entry, QWidget* parent = nullptr);
    BookEntry Entry() const;

    // The dialog, run modally: false when cancelled, `entry` updated otherwise.
    static bool Edit(QWidget* parent, const QString& title, BookEntry& entry);

private:
    void UpdateOk();

    BookEntry m_entry;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editNumber = nullptr;
    QPushButton* m_btnOk = nullptr;
};

}  // namespace zelto::ui
