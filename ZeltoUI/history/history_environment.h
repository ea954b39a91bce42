#pragma once

#include <QString>
#include <functional>
#include <string>

#include "ZeltoUI/widgets/hyperlink.h"
#include "common/history/fax_history.h"

class QWidget;

namespace zelto::ui {

// What the history and address book windows work with besides their controls. The
// program uses Production(); tests give a temporary file and their own choosers.
struct HistoryEnvironment {
    std::string historyFile;
    // Opens a kept fax (a file path) with the desktop's program for it; runs on a worker.
    CHyperLink::Opener openFile = &CHyperLink::OpenWithDesktop;
    // Asks for a book entry's name and number, starting from `entry`; false when the
    // user cancelled.
    std::function<bool(QWidget* parent, const QString& title, BookEntry& entry)> editEntry;
    // The file to import from; empty when the user cancelled.
    std::function<QString(QWidget* parent)> chooseImportFile;
    // The file to export to and whether the user chose vCard; empty when cancelled.
    std::function<QString(QWidget* parent, bool* vCard)> chooseExportFile;
    // How often an open window looks for changes other programs made.
    int pollMs = 1000;

    static HistoryEnvironment Production();
};

}  // namespace zelto::ui
