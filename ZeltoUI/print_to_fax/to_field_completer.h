#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "common/history/fax_history.h"

class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace zelto::ui {

// Completes the number being typed into the To field (the piece after the last ";")
// from the user's address book and recently sent-to numbers. Choosing a suggestion puts
// its number in place of that piece and keeps the others. Without a history file, or
// with one that cannot be read, it does nothing at all: the field stays a plain field.
class CToFieldCompleter : public QObject {
    Q_OBJECT
public:
    CToFieldCompleter(QLineEdit* edit, std::string historyFile, QObject* parent = nullptr);
    ~CToFieldCompleter() override;

    QCompleter* Completer() const { return m_completer; }
    // The texts offered now, in order.
    QStringList Suggestions() const;
    // Puts the number of suggestion `row` in place of the piece being typed.
    void Choose(int row);

private:
    void OnEdited(const QString& text);
    void ChooseNumber(const QString& number);
    // The history, opened at the first keystroke that needs it; null when there is none
    // (yet) or it cannot be used.
    FaxHistory* History();

    QLineEdit* m_edit;
    std::string m_historyFile;
    std::unique_ptr<FaxHistory> m_history;
    bool m_broken = false;
    QStandardItemModel* m_model = nullptr;
    QCompleter* m_completer = nullptr;
};

}  // namespace zelto::ui
