#pragma once

#include <QDialog>
#include <vector>

#include "ZeltoUI/history/history_environment.h"
#include "common/history/fax_history.h"

class QPushButton;
class QTableWidget;

namespace zelto::ui {

inline constexpr const char* kAddressBookTitle = "Zelto - Address Book";

// The address book: names and numbers, kept in the user's fax history file. The reading
// and writing of entries and files lies in the history store; this only asks and shows.
class CAddressBookWindow : public QDialog {
    Q_OBJECT
public:
    CAddressBookWindow(FaxHistory& history, HistoryEnvironment environment, QWidget* parent = nullptr);

    void Reload();
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnImport();
    void OnExport();

    // Imports the file at `path` (vCard or CSV, by its name or content); the count of
    // entries added, or -1 after an error box.
    int ImportFile(const QString& path);
    // Writes the whole book to `path`; false after an error box.
    bool ExportFile(const QString& path, bool vCard);

    QTableWidget* List() const { return m_list; }
    const std::vector<BookEntry>& Entries() const { return m_entries; }

private:
    void UpdateButtons();
    const BookEntry* Selected() const;
    // Runs a change of the store; a store that refuses it is told, not hidden.
    template <typename F>
    bool Change(F&& change);

    FaxHistory& m_history;
    HistoryEnvironment m_env;
    std::vector<BookEntry> m_entries;
    QTableWidget* m_list = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnExport = nullptr;
};

}  // namespace zelto::ui
