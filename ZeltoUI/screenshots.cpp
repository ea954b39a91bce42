// Renders each ZeltoUI dialog to a PNG, for the README and for reviewing changes.
//   zeltoui-screenshots OUTPUT_FOLDER [SUFFIX]
// Run on the offscreen platform (QT_QPA_PLATFORM=offscreen); no display is needed.
// SUFFIX goes before ".png" (scripts/screenshots gives "-scale2" for the run at scale 2).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "ZeltoUI/history/address_book_window.h"
#include "ZeltoUI/history/history_window.h"
#include "ZeltoUI/print_to_fax/about_dialog.h"
#include "ZeltoUI/print_to_fax/to_field_completer.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/settings/dialog/settings_dialog.h"
#include "ZeltoUI/settings/select_fax_numbers.h"
#include "ZeltoUI/settings/tray_dialog.h"
#include "common/base64.h"

namespace {

// Set once in main, before the first picture is saved. Without a SUFFIX it stays empty and
// FileName returns its argument unchanged.
QString g_suffix;

// Cuts the last four characters, so the name must end in ".png": "about.png" with the suffix
// "-scale2" becomes "about-scale2.png".
QString FileName(const char* name) {
    QString file = QString::fromUtf8(name);
    return file.left(file.size() - 4) + g_suffix + QStringLiteral(".png");
}

// Events are processed between show and grab so that the layout is settled when the picture is
// taken. The widget is hidden again afterwards, so a caller that goes on working with it on screen
// must show it once more. A failed write is reported and returned, not thrown.
bool Save(QWidget& widget, const QString& folder, const char* name) {
    widget.show();
    QApplication::processEvents();
    QString path = QDir(folder).filePath(FileName(name));
    bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    widget.hide();
    return ok;
}

// `widget` with its open popup drawn over it where it lies on the screen.
QPixmap WithPopup(QWidget& widget, QWidget* popup) {
    QPixmap picture = widget.grab();
    // Without a visible popup the plain picture of the widget is returned, so callers may pass
    // null.
    if (popup && popup->isVisible()) {
        // The popup may hang below the window: the picture grows to hold it.
        QPoint at = widget.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        // Widget positions are logical while a pixmap counts device pixels, hence the
        // device-independent size. A 400x300 window with a 200x150 popup at (50, 250) needs
        // 400x400, which at ratio 2 makes a pixmap of 800x800 pixels.
        QRect all = QRect(QPoint(0, 0), picture.deviceIndependentSize().toSize()).united(QRect(at, popup->size()));
        QPixmap both(all.size() * picture.devicePixelRatio());
        // Must come before the painter is made, so that it draws in the same logical coordinates
        // as `at`.
        both.setDevicePixelRatio(picture.devicePixelRatio());
        // A new pixmap has undefined content; the area beside a popup that hangs out stays
        // transparent.
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawPixmap(QPoint(0, 0), picture);
        painter.drawPixmap(at, popup->grab());
        return both;
    }
    return picture;
}

// For pictures that are already composed; the file naming and the report line match those of Save.
bool SavePicture(const QPixmap& picture, const QString& folder, const char* name) {
    QString path = QDir(folder).filePath(FileName(name));
    bool ok = picture.save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

// A journal as a user's might look: yesterday's fax to the accountant among others, and
// received faxes, one of them kept.
void FillSampleHistory(const std::string& file, const std::string& folder) {
    // This object ends with the function, so main opens the file for the windows only after the
    // sample rows are in and this one is gone.
    zelto::FaxHistory history(file);
    // The three numbers recur in the sent faxes below: the tax return, the price list and the
    // order. The delivery note and the invoice go to numbers without an entry, so both kinds of
    // row appear.
    history.AddBookEntry({0, "Smith Accountants", "61730001234"});
    history.AddBookEntry({0, "Reception", "61722222222"});
    history.AddBookEntry({0, "Müller, Hans (Berlin office)", "4930123456"});
    // Read once, so that all rows count back from the same day even if midnight passes during the
    // run.
    const QDateTime now = QDateTime::currentDateTime();
    // Moves only the day and takes the time as given: on 2 March 2027, at(1, "10:14:27") gives
    // "2027-03-01 10:14:27". The space at the end of the format separates the two.
    auto at = [&](int daysAgo, const char* time) {
        return now.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd ")).toStdString() + time;
    };
    auto sent = [&](int daysAgo, const char* time, const char* document, int pages, std::vector<std::string> numbers,
                    const char* subject, zelto::SentOutcome outcome, const char* detail) {
        zelto::SentFax fax;
        fax.time = at(daysAgo, time);
        fax.documentName = document;
        fax.pages = pages;
        fax.numbers = std::move(numbers);
        fax.subject = subject;
        fax.outcome = outcome;
        fax.detail = detail;
        fax.source = "dialog";
        history.AddSent(fax);
    };
    using zelto::SentOutcome;
    // Added from the oldest to the newest, with accepted, refused and uncertain outcomes among
    // them.
    sent(9, "11:20:41", "Price list 2027", 4, {"61722222222", "61755556666"}, "Price list", SentOutcome::Accepted,
         "Reference Fax ID :[48113]");
    sent(6, "09:02:13", "Order 5531", 1, {"4930123456"}, "Order 5531", SentOutcome::Accepted,
         "Reference Fax ID :[48342]");
    sent(3, "16:45:02", "Delivery note 7710", 2, {"61799990000"}, "Delivery", SentOutcome::Refused,
         "The fax number is not valid");
    sent(1, "10:14:27", "Tax return Q3", 3, {"61730001234"}, "Quarter 3 figures", SentOutcome::Accepted,
         "Reference Fax ID :[48712]");
    sent(0, "08:31:55", "Invoice 1042", 2, {"61711111111"}, "Invoice 1042", SentOutcome::MayBeSent, "");
    auto received = [&](int daysAgo, const char* time, const char* id, const char* number, bool kept) {
        zelto::ReceivedFax fax;
        fax.time = at(daysAgo, time);
        fax.faxId = id;
        fax.number = number;
        fax.printer = "Office Laser";
        fax.printed = true;
        if (kept) {
            // `folder` already ends in a slash. The time and number in the name keep two faxes
            // from the same sender apart.
            fax.keptPath = folder + "Faxes/" + at(daysAgo, time) + " " + number + ".pdf";
            // An ofstream does not create folders, so this has to come first; mkpath also succeeds
            // when the folder exists.
            QDir().mkpath(QString::fromStdString(folder + "Faxes"));
            // A stub holding just the PDF header line. The temporary stream closes at the end of
            // the statement, so the file is complete before the row that points to it is added.
            std::ofstream(fax.keptPath) << "%PDF-1.4\n";
        }
        history.AddReceived(fax);
    };
    received(2, "13:05:40", "900412", "61255550101", false);
    received(0, "07:58:12", "900431", "61255550101", true);
}

zelto::ui::HistoryEnvironment SampleHistoryEnvironment(const std::string& file) {
    zelto::ui::HistoryEnvironment env;
    env.historyFile = file;
    // Returns at once without opening anything and leaves the entry untouched, so an unattended
    // run cannot stall waiting for a user.
    env.editEntry = [](QWidget*, const QString&, zelto::BookEntry&) { return false; };
    return env;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when the output folder cannot be made or a picture
// fails, and 0 otherwise. Each block below has its own widgets, which are gone before the next
// block starts.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zeltoui-screenshots OUTPUT_FOLDER [SUFFIX]\n");
        return 2;
    }
    if (argc == 3) g_suffix = QString::fromLocal8Bit(argv[2]);
    // Qt is shown the program name alone, so it does not take the folder or the suffix for options
    // of its own. QApplication keeps a reference to the count, so the variable must live as long
    // as `app`.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    // A scratch installation, so that no real settings or logs are touched.
    QTemporaryDir install;
    // File names are appended directly, hence the slash. `install` deletes the folder when main
    // ends, after the dialogs in the inner blocks are gone.
    std::string folder = install.path().toStdString() + "/";
    std::ofstream(folder + "Settings.ini") << "[Settings]\nTOKEN=ZGVtbw==\nDEFAULT_EMAIL=office@example.com\n"
                                              "DEFAULT_FROM_FAX_NO=61733334444\n";
    // No submit function, update transport or history file is assigned here, and the server is the
    // loopback address, so the pictures do not depend on a real service.
    zelto::ui::PrintToFaxEnvironment env;
    env.programFolder = folder;
    env.defaultPrintServer = "http://127.0.0.1/";

    // Each later line calls Save first and then combines with `ok`. With the operands the other
    // way round, one failure would skip all the pictures after it.
    bool ok = true;
    {
        zelto::ui::CZeltoUIDlg dialog(env);
        // Invoice.pdf is only named here; nothing in this program creates it.
        dialog.SetCommandLine("-fromspooler -pages 1 \"" + folder + "Invoice.pdf\" \"Invoice\"");
        dialog.Start();
        // The strings must equal the object names set in the dialog, since findChild finds the
        // fields by them.
        dialog.findChild<QLineEdit*>(QStringLiteral("editTo"))->setText(QStringLiteral("61711111111;61722222222"));
        dialog.findChild<QLineEdit*>(QStringLiteral("editSubject"))->setText(QStringLiteral("Invoice 1042"));
        ok = Save(dialog, out, "print-to-fax.png") && ok;
        // As small as the user can make it, and enlarged.
        dialog.resize(dialog.minimumSize());
        ok = Save(dialog, out, "print-to-fax-smallest.png") && ok;
        // Multiplied before dividing: a minimum of 400x300 gives 600x450.
        dialog.resize(dialog.minimumSize() * 3 / 2);
        ok = Save(dialog, out, "print-to-fax-enlarged.png") && ok;
    }
    {
        zelto::ui::CZeltoUIDlg dialog(env);
        dialog.Start();
        ok = Save(dialog, out, "print-to-fax-empty.png") && ok;
    }
    {
        zelto::ui::CAboutDlg about(folder);
        ok = Save(about, out, "about.png") && ok;
    }
    {
        std::string item = "|2024-05-01T09%3A05%3A00|";
        // Appending keeps the lines written at the start, and the new keys fall into the
        // [Settings] section they opened. COUNT must match the number of ITEM lines, which are
        // numbered from 0.
        std::ofstream(folder + "Settings.ini", std::ios::app)
            << "COUNT=3\n"
            << "ITEM0=1|" << zelto::Base64Encode("demo-a") << "|61255550101|Office Laser|1" << item << "\n"
            << "ITEM1=2|" << zelto::Base64Encode("demo-b")
            << "|61255550102,61255550103|Reception colour laser by the east window (A3, duplex)|1" << item << "\n"
            << "ITEM2=3|" << zelto::Base64Encode("demo-c") << "|61255550104|Old Printer|0" << item << "\n";
        zelto::ui::SettingsEnvironment settingsEnv;
        settingsEnv.settingsFile = folder + "Settings.ini";
        settingsEnv.defaultPrintServer = "http://127.0.0.1/";
        // Fixed names, so the picture does not depend on the machine. The long one is the printer
        // of the second row, whose list is opened below; "Old Printer" of the third row is left
        // out on purpose of this list.
        settingsEnv.listPrinters = [] {
            return std::vector<std::string>{"Office Laser", "Reception colour laser by the east window (A3, duplex)",
                                            "Zelto Fax Printer", "Warehouse Label"};
        };
        // Answers at once, without any network.
        settingsEnv.lookup = [](const std::string&, const std::string&, const std::function<bool()>&) {
            return std::string();
        };
        settingsEnv.signalService = [] {};
        zelto::ui::CZeltoSettingsDlg settings(settingsEnv);
        ok = Save(settings, out, "settings.png") && ok;

        // The printer list of the second row, open over the dialog, with the grid
        // scrolled into view where the screen is too small for the whole dialog.
        settings.show();
        // Save has hidden the dialog, so it was shown again; its layout must be settled before the
        // grid can be scrolled into view.
        QApplication::processEvents();
        if (auto* scroll = settings.findChild<QScrollArea*>(QStringLiteral("scrollSettings")))
            scroll->ensureWidgetVisible(settings.Grid(), 0, 0);
        QApplication::processEvents();
        // Rows count from 0, so this is the second one.
        zelto::ui::CCellComboBox* cell = settings.Grid()->PrinterCell(1);
        cell->showPopup();
        QApplication::processEvents();
        // The popup is a window of its own and is missing from this grab, so it is painted in
        // below. Unlike in WithPopup, the picture keeps the dialog's size and cuts off what hangs
        // out.
        QPixmap picture = settings.grab();
        {
            // The inner block ends the painter before the pixmap is used again.
            QPainter painter(&picture);
            QWidget* popup = cell->Popup();
            painter.drawPixmap(settings.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        }
        cell->hidePopup();

        // The first row selected, the keyboard in its enable cell.
        settings.activateWindow();
        settings.Grid()->selectRow(0);
        settings.Grid()->EnableCell(0)->Box()->setFocus();
        QApplication::processEvents();
        ok = Save(settings, out, "settings-focused-cell.png") && ok;
        settings.show();
        // `picture` was composed before the popup closed, so the later change of selection and
        // focus does not show in it.
        QString path = QDir(out).filePath(FileName("settings-printer-list.png"));
        bool saved = picture.save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toUtf8().constData());
        ok = saved && ok;
        settings.hide();
    }
    {
        zelto::ui::CSelectFaxNumbers select;
        select.SetAvailableNumbers({"61255550101", "61255550102", "61255550103", "61255550104"});
        select.SetPreselection("61255550101,61255550103");
        // Called after the numbers and the preselection are set, so that both are there when the
        // list is filled.
        select.Populate();
        select.show();
        select.List()->setCurrentRow(4);  // as after a click on the last number
        ok = Save(select, out, "select-fax-numbers.png") && ok;
    }
    {
        // The tray menu as it opens the second time, with "&Settings" as its default.
        zelto::ui::CZeltoTrayDlg tray([] {});
        QMenu* menu = tray.TrayMenu();
        menu->popup(QPoint(0, 0));
        menu->hide();
        menu->popup(QPoint(0, 0));
        // The highlight is set last, on the menu as it stands open for the picture.
        menu->setActiveAction(tray.WebsiteAction());
        ok = Save(*menu, out, "tray-menu.png") && ok;
    }
    {
        const std::string historyFile = folder + "History.db";
        FillSampleHistory(historyFile, folder);
        zelto::ui::CHistoryWindow history(SampleHistoryEnvironment(historyFile));
        history.Load();
        // The newest fax comes first: row 0 is today's Invoice 1042.
        history.SentView()->selectRow(1);  // yesterday's fax to the accountant
        ok = Save(history, out, "history.png") && ok;
        history.Tabs()->setCurrentIndex(1);
        history.ReceivedView()->selectRow(0);  // the kept one: "Open fax" is offered
        ok = Save(history, out, "history-received.png") && ok;
        history.Tabs()->setCurrentIndex(0);
        // No document name, subject or detail in the sample contains "acc"; it occurs in the
        // address book name "Smith Accountants".
        history.SearchField()->setText(QStringLiteral("acc"));
        history.SearchNow();
        ok = Save(history, out, "history-search.png") && ok;

        // Works on the history window's own FaxHistory, which `history` outlives it to provide
        // because it is declared first.
        zelto::ui::CAddressBookWindow book(*history.History(), SampleHistoryEnvironment(historyFile));
        book.List()->selectRow(2);
        ok = Save(book, out, "address-book.png") && ok;

        // The To field after typing "acc", its suggestions open below it.
        env.historyFile = historyFile;
        // The history file is now set in `env`, unlike for the earlier dialogs, so the sample
        // address book can supply suggestions.
        zelto::ui::CZeltoUIDlg dialog(env);
        dialog.SetCommandLine("-fromspooler -pages 3 \"" + folder + "Tax.pdf\" \"Tax return Q4\"");
        dialog.Start();
        dialog.show();
        dialog.activateWindow();
        QLineEdit* to = dialog.findChild<QLineEdit*>(QStringLiteral("editTo"));
        to->setFocus();
        QApplication::processEvents();
        // Real key events instead of setText, which does not emit textEdited as typing does.
        QTest::keyClicks(to, QStringLiteral("acc"));
        QApplication::processEvents();
        // If the completer is not found, the popup is null and the window is pictured without it.
        auto* completer = dialog.findChild<zelto::ui::CToFieldCompleter*>(QStringLiteral("toCompleter"));
        QWidget* popup = completer ? completer->Completer()->popup() : nullptr;
        ok = SavePicture(WithPopup(dialog, popup), out, "print-to-fax-completion.png") && ok;
        // The popup is a separate window, so it is closed before its dialog.
        if (popup) popup->hide();
        dialog.hide();
    }
    return ok ? 0 : 1;
}
