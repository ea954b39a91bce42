/*
 * Builds the environment the program itself uses: the default history file, the book entry dialog,
 * and Qt file dialogs for import and export. openFile and pollMs keep the defaults set in the
 * struct.
 */
#include <QFileDialog>
#include <QFileInfo>

#include "ZeltoUI/history/book_entry_dialog.h"
#include "ZeltoUI/history/history_environment.h"

namespace zelto::ui {

namespace {

// The export chooser offers these two filters and compares the one handed back with kVCardFilter,
// so the same constants must serve both places.
const QString kCsvFilter = QStringLiteral("CSV files (*.csv)");
const QString kVCardFilter = QStringLiteral("vCard files (*.vcf *.vcard)");

}  // namespace

HistoryEnvironment HistoryEnvironment::Production() {
    HistoryEnvironment env;
    env.historyFile = FaxHistory::DefaultFileName();
    env.editEntry = &CBookEntryDialog::Edit;
    env.chooseImportFile = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Import Address Book"), QString(),
                                            QStringLiteral("Address books (*.csv *.vcf *.vcard);;") + kCsvFilter +
                                                QStringLiteral(";;") + kVCardFilter +
                                                QStringLiteral(";;All files (*)"));
    };
    // Typing "friends" under the vCard filter gives "friends.vcf", while "friends.txt" keeps its
    // ending. A cancelled dialog's empty path must stay empty, because OnExport takes that as
    // cancelled.
    env.chooseExportFile = [](QWidget* parent, bool* vCard) {
        QString filter = kCsvFilter;
        QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Address Book"),
                                                    QStringLiteral("Address Book.csv"),
                                                    kCsvFilter + QStringLiteral(";;") + kVCardFilter, &filter);
        *vCard = filter == kVCardFilter;
        // The chosen kind gives the name its ending when the user typed none.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += *vCard ? ".vcf" : ".csv";
        return path;
    };
    return env;
}

}  // namespace zelto::ui
