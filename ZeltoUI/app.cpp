#include "ZeltoUI/app.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "ZeltoUI/print_to_fax/command_line.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"

namespace zelto::ui {

namespace {

// Settings and Tray modes arrive with the settings dialog and the tray; until then
// such a run shows nothing and ends.
int RunSettingsMode(const std::string& /*commandLine*/) { return 0; }
int RunTrayMode() { return 0; }

int RunPrintToFaxMode(const std::string& commandLine) {
    CZeltoUIDlg dialog(PrintToFaxEnvironment::Production());
    dialog.SetCommandLine(commandLine);
    if (!dialog.Start()) return 0;  // Print to Fax switched off: the PDF is gone already
#ifdef ZELTO_TEST_HOOKS
    // Without a display (the demo, screenshots of a real capture) the open dialog is
    // saved as a picture and closed, which deletes the PDF as any close does.
    if (const char* snapshot = std::getenv("ZELTO_DIALOG_SNAPSHOT"); snapshot && *snapshot) {
        QString path = QString::fromLocal8Bit(snapshot);
        QTimer::singleShot(300, &dialog, [&dialog, path] {
            dialog.grab().save(path);
            dialog.reject();
        });
    }
#endif
    dialog.exec();
    return 0;
}

}  // namespace

int RunZeltoUI(int argc, char** argv) {
    std::string commandLine = JoinArguments(argc, argv);
    // Qt sees only the program name: a document named like a Qt option must stay ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("ZeltoUI"));

    switch (SelectMode(commandLine)) {
        case Mode::Settings:
            return RunSettingsMode(commandLine);
        case Mode::Tray:
            return RunTrayMode();
        case Mode::PrintToFax:
            return RunPrintToFaxMode(commandLine);
    }
    return 0;
}

}  // namespace zelto::ui
