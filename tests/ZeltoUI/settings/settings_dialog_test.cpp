/*
 * Drives the real settings dialog with simulated mouse and keyboard input, while its token lookups
 * go to a fax service sandbox on the local machine. The fixture starts the sandbox, prepares a
 * temporary settings path and opens dialogs whose clock, printer list and service signal are
 * replaced by its own. A test writes a file, opens the dialog, acts on its controls, then reads
 * the widgets, the recorded message boxes and the file. Lookups and the number selection run
 * nested event loops, so whatever must happen during them is queued on a timer before the click
 * that starts them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>

#include <filesystem>
#include <fstream>

#include "ZeltoUI/settings/dialog/settings_dialog.h"
#include "ZeltoUI/settings/fax_number_lookup.h"
#include "ZeltoUI/settings/select_fax_numbers.h"
#include "common/fax_entries.h"
#include "fake_clock.h"
#include "platform/process.h"
#include "platform/system.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"
#include "tools/fax-sandbox/fax_sandbox.h"

// The real settings dialog against the fax service sandbox on 127.0.0.1.
namespace zelto::ui {
namespace {

using ::zelto::ui::RecordingMessageBoxes;

// Polls a condition while events are processed, so timers, repaints and network replies go on
// during the wait. It must run in the thread of the user interface. The limit counts steps of 10
// ms, not measured time. The last call of the condition decides the result, so a condition that
// comes true in the final step still counts.
template <class F>
bool WaitFor(F done, int ms = 20000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) QTest::qWait(10);
    return done();
}

// What the selection dialog showed when it came up, and how the test answered it.
struct SelectionSeen {
    // Adds up over the whole test, whereas the items below are replaced each time and describe the
    // latest selection dialog.
    int times = 0;
    std::vector<std::pair<std::string, bool>> items;  // text, checked
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no dialog is opened
        // against a service that did not start.
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        // The three accounts cover the cases of a lookup: one number, several numbers to choose
        // from, and a valid token with none.
        sandbox.AddAccount("tok-one", {"61255550101"});
        sandbox.AddAccount("tok-two", {"61255550101", "61255550102"});
        sandbox.AddAccount("tok-none", {});
        // Just the path is set. A test that does not call WriteSettings opens the dialog without a
        // settings file and sees the defaults.
        settingsFile = dir / "Settings.ini";
    }

    void WriteSettings(std::vector<std::pair<std::string, std::string>> values) {
        // Points the dialog at the sandbox, whose address is known once it runs. The values are
        // taken by copy so that this one can be appended.
        values.emplace_back("HTTP_PRINT_SERVER", sandbox.BaseUrl());
        CIni ini(settingsFile);
        // A failed ASSERT leaves this helper, not the calling test; the failure is recorded all
        // the same.
        ASSERT_TRUE(ini.WriteStrings(values));
    }

    // Opens a dialog on the current values of the fixture's members, so a test has to change the
    // paths or the printers before calling this. The callbacks hold a pointer to the fixture, so
    // the dialog must not outlive it.
    std::unique_ptr<CZeltoSettingsDlg> Open() {
        SettingsEnvironment env;
        env.settingsFile = settingsFile;
        env.machineSettingsFile = machineSettingsFile;
        env.defaultPrintServer = sandbox.BaseUrl();
        env.clock = &clock;
        // Answers with the printers as they are when the dialog asks, in place of those of the
        // machine running the test.
        env.listPrinters = [this] { return printers; };
        // The real lookup, so its requests and answers pass through the sandbox over HTTP.
        env.lookup = LookupActiveFaxNumbers;
        env.signalService = [this] { ++serviceSignals; };
        env.helpUrl = "http://127.0.0.1:1/help";
        env.portalUrl = "http://127.0.0.1:1/portal";
        auto dlg = std::make_unique<CZeltoSettingsDlg>(std::move(env));
        dlg->show();
        // Input simulated before the window is on screen could miss its target. EXPECT is used
        // because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    // Answers the selection dialog with OK whenever it comes up.
    void AnswerSelections() {
        // The selection dialog is modal and blocks the code that opened it, so the test can't
        // answer it in sequence. A repeating timer still fires in the nested event loop and can
        // press OK from there.
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this] {
            auto* sel = qobject_cast<CSelectFaxNumbers*>(QApplication::activeModalWidget());
            // On most ticks there is no selection dialog, or it isn't shown yet; the next tick
            // looks again.
            if (!sel || !sel->isVisible()) return;
            ++selection.times;
            // Recorded before accepting, while the dialog and its list still exist. The check
            // marks are those it opened with, since nobody has touched them.
            selection.items.clear();
            for (int i = 0; i < sel->List()->count(); ++i)
                selection.items.emplace_back(sel->List()->item(i)->text().toStdString(),
                                             sel->List()->item(i)->checkState() == Qt::Checked);
            sel->accept();
        });
        timer->start();
        selectionTimer.reset(timer);
    }

    // Finds a button or check box by its object name and clicks its centre. The null check stops
    // the helper before an unknown name would be dereferenced.
    static void Click(QWidget& dlg, const char* name) {
        auto* w = dlg.findChild<QAbstractButton*>(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton);
    }
    static QWidget* Child(QWidget& dlg, const char* name) { return dlg.findChild<QWidget*>(QString::fromUtf8(name)); }

    // Types a token and presses Add, then waits for the lookup to come back.
    void Add(CZeltoSettingsDlg& dlg, const std::string& token) {
        dlg.findChild<QLineEdit*>("editToken")->setText(QString::fromStdString(token));
        Click(dlg, "btnAdd");
        ASSERT_TRUE(WaitFor([&] { return !dlg.LookupRunning(); }));
    }

    // Closes with the Close button; what the unsaved-changes question was, if asked.
    std::vector<std::string> CloseAndCollectMessages(CZeltoSettingsDlg& dlg) {
        // Message boxes pile up in the fixture, so the count before the click marks where the new
        // ones begin. Earlier messages do not count as asked on closing.
        size_t before = boxes.shown.size();
        Click(dlg, "btnClose");
        std::vector<std::string> texts;
        for (size_t i = before; i < boxes.shown.size(); ++i) texts.push_back(boxes.shown[i].text);
        return texts;
    }

    // The point is in viewport coordinates, so clicks that use it must be sent to the grid's
    // viewport, not to the grid.
    static QPoint CellCentre(CConfigListCtrl* grid, int row, int column) {
        return grid->visualRect(grid->model()->index(row, column)).center();
    }

    FaxSandbox sandbox;
    TempDir dir;
    std::string settingsFile;
    std::string machineSettingsFile;  // none unless a test writes one
    // Stands still at 09:05:00 on 1 May 2024 unless a test moves it. Item() below writes this same
    // time, so stored and newly saved times can be compared as text.
    FakeClock clock{{2024, 5, 1, 9, 5, 0, 0}};
    // The middle name is the application's own printer, which the cells leave out; two choices
    // remain.
    std::vector<std::string> printers = {"Office Laser", "Zelto Fax Printer", "Ink 3"};
    int serviceSignals = 0;
    // Collects the message boxes the dialog raises in shown, where tests read text, icon, caption
    // and buttons.
    RecordingMessageBoxes boxes;
    SelectionSeen selection;
    // Declared last and so destroyed first: the timer is gone before the selection record that its
    // callback writes to.
    std::unique_ptr<QTimer> selectionTimer;
};

const char* const kUnsaved = "You have not saved your settings. Would you like save?";

// Builds a list entry as it stands in the file: number, encoded token, fax numbers, printer,
// enable flag and time, each followed by a bar. For item 1 with no numbers, two bars meet between
// the token and the printer.
std::string Item(int n, const std::string& token, const std::string& numbers, const std::string& printer,
                 const std::string& enabled) {
    return std::to_string(n) + "|" + EncodeToken(token) + "|" + numbers + "|" + printer + "|" + enabled +
           "|2024-05-01T09%3A05%3A00|";
}

TEST_F(SettingsDialogTest, OpeningAndClosingUntouchedAsksNothingAndWritesNothing) {
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-one", "61255550101", "Office Laser", "1")}});
    // The file is compared as a whole text, so even a rewrite with the same values in another
    // order would show.
    std::string before = ReadAll(settingsFile);
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), "Zelto Settings");
    EXPECT_FALSE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    EXPECT_TRUE(CloseAndCollectMessages(*dlg).empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(ReadAll(settingsFile), before);
    EXPECT_EQ(serviceSignals, 0);
}

TEST_F(SettingsDialogTest, GridClickOrColumnResizeMarksAChangeTheUpdateBoxDoesNot) {
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-one", "61255550101", "Office Laser", "1")}});
    struct Case {
        const char* what;
        std::function<void(CZeltoSettingsDlg&)> act;
        bool asks;
    };
    // The cases separate settings that wait for Save from controls that do not mark a change. The
    // token beside Add is input for a lookup rather than a setting, and the update box leaves Save
    // disabled too. A click on a row or a resized column does count as a change.
    const Case cases[] = {
        {"row click",
         [](CZeltoSettingsDlg& d) {
             // Item views receive their mouse events on the viewport. The item column holds no
             // editor widget, so the click reaches the grid.
             QTest::mouseClick(d.Grid()->viewport(), Qt::LeftButton, {}, CellCentre(d.Grid(), 0, kColItem));
         },
         true},
        {"column resize",
         [](CZeltoSettingsDlg& d) { d.Grid()->horizontalHeader()->resizeSection(kColFaxNumbers, 150); }, true},
        {"update box", [](CZeltoSettingsDlg& d) { Click(d, "chkUpdates"); }, false},
        {"token beside Add", [](CZeltoSettingsDlg& d) { QTest::keyClicks(Child(d, "editToken"), "abc"); }, false},
        {"tray box", [](CZeltoSettingsDlg& d) { Click(d, "chkTray"); }, true},
        {"default email", [](CZeltoSettingsDlg& d) { QTest::keyClicks(Child(d, "editEmail"), "x"); }, true},
    };
    // Each case gets a new dialog on the same file. That works because no case saves, so every
    // dialog starts unchanged.
    for (const auto& c : cases) {
        std::string before = ReadAll(settingsFile);
        auto dlg = Open();
        c.act(*dlg);
        // An enabled Save button and the question on closing must agree, so both are checked
        // against the same flag.
        EXPECT_EQ(dlg->findChild<QPushButton*>("btnSave")->isEnabled(), c.asks) << c.what;
        auto messages = CloseAndCollectMessages(*dlg);
        if (c.asks) {
            ASSERT_EQ(messages.size(), 1u) << c.what;
            EXPECT_EQ(messages[0], kUnsaved) << c.what;
            EXPECT_EQ(boxes.shown.back().buttons, zelto::MessageButtons::YesNo);
        } else {
            EXPECT_TRUE(messages.empty()) << c.what;
        }
        // Answered No: nothing written.
        EXPECT_EQ(ReadAll(settingsFile), before) << c.what;
    }
}

TEST_F(SettingsDialogTest, FaxToPrintOffDisablesItsControlsButModifyStillWorks) {
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-two", "61255550101", "Office Laser", "1")}});
    auto dlg = Open();
    // The row is selected while the grid is still enabled; Modify needs a selected row after the
    // switch is turned off.
    dlg->Grid()->selectRow(0);
    Click(*dlg, "chkFaxToPrint");
    for (const char* name : {"grid", "editToken", "btnAdd", "btnDelete", "chkNotify"})
        EXPECT_FALSE(Child(*dlg, name)->isEnabled()) << name;
    for (const char* name : {"btnModify", "chkTray", "chkUpdates", "chkPrintToFax", "editAccessToken", "btnSave"})
        EXPECT_TRUE(Child(*dlg, name)->isEnabled()) << name;
    // A disabled grid disables its cell editors with it.
    EXPECT_FALSE(dlg->Grid()->PrinterCell(0)->isEnabled());
    EXPECT_FALSE(dlg->Grid()->EnableCell(0)->Box()->isEnabled());

    // Has to be set up before Modify is clicked, because the selection dialog blocks until the
    // timer answers it.
    AnswerSelections();
    Click(*dlg, "btnModify");
    ASSERT_TRUE(WaitFor([&] { return !dlg->LookupRunning() && selection.times == 1; }));
    // The row's number starts checked, the other does not.
    ASSERT_EQ(selection.items.size(), 3u);
    // Two numbers give three items, with the numbers themselves from index 1. The marks come from
    // the row, which holds just the first number, and not from the account.
    EXPECT_EQ(selection.items[1], std::make_pair(std::string("61255550101"), true));
    EXPECT_EQ(selection.items[2], std::make_pair(std::string("61255550102"), false));
    // OK without touching the marks returns the same choice, so the row's numbers stay as they
    // were.
    EXPECT_EQ(dlg->List().Row(0).faxNumbers, "61255550101");

    Click(*dlg, "chkPrintToFax");
    EXPECT_FALSE(Child(*dlg, "editAccessToken")->isEnabled());
}

TEST_F(SettingsDialogTest, AddTakesTheLookedUpNumbersAndTheFirstPrinter) {
    AnswerSelections();
    auto dlg = Open();
    // The blanks around the token are dropped before the lookup and before it is stored, as the
    // row's token shows further down.
    Add(*dlg, "  tok-one  ");
    EXPECT_EQ(selection.times, 0);  // one number: no choice to make
    Add(*dlg, "tok-two");
    EXPECT_EQ(selection.times, 1);
    ASSERT_EQ(selection.items.size(), 3u);
    // A new row has no earlier choice, so everything starts checked, unlike in Modify. Accepting
    // it as it is takes both numbers.
    for (const auto& [text, checked] : selection.items) EXPECT_TRUE(checked) << text;
    Add(*dlg, "tok-none");
    // A token without numbers is not an error: it gets a row with an empty number field and no
    // message.
    EXPECT_TRUE(boxes.shown.empty());

    const auto& list = dlg->List();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Row(0).itemNumber, "1");
    EXPECT_EQ(list.Row(0).token, "tok-one");
    EXPECT_EQ(list.Row(0).faxNumbers, "61255550101");
    EXPECT_EQ(list.Row(1).faxNumbers, "61255550101,61255550102");
    EXPECT_EQ(list.Row(2).itemNumber, "3");
    EXPECT_EQ(list.Row(2).faxNumbers, "");
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list.Row(r).printer.text, "Office Laser");
        EXPECT_EQ(list.Row(r).enabled, "1");
        // The list and the cell widgets are checked side by side, since a row added to one but not
        // to the other would break later edits and saves.
        EXPECT_EQ(dlg->Grid()->PrinterCell(r)->currentText(), "Office Laser");
        EXPECT_EQ(dlg->Grid()->PrinterCell(r)->count(), 2);  // the virtual printer is left out
        EXPECT_TRUE(dlg->Grid()->EnableCell(r)->Box()->isChecked());
    }
    EXPECT_EQ(dlg->findChild<QLineEdit*>("editToken")->text(), "tok-none");  // kept
    // The token column exists in the grid but is kept out of sight.
    EXPECT_TRUE(dlg->Grid()->isColumnHidden(kColToken));
}

TEST_F(SettingsDialogTest, AddThatFindsNoNumbersSaysWhyAndAddsNothing) {
    sandbox.AddAccount("tok-refused", {});
    // The refusal is limited to the request for active fax numbers. The service's text "Invalid
    // token, please check" reaches the message box as "Invalid token".
    sandbox.SetBehaviour("tok-refused", SandboxBehaviour::Failure("Invalid token, please check"),
                         SandboxRequest::ActiveFaxNumbers);
    struct Case {
        const char* token;
        const char* message;
    };
    const Case cases[] = {
        {"", "Enter token ID"},
        {"tok-unknown", "Kindly enter a valid Token and try again."},
        {"tok-refused", "Invalid token"},
    };
    for (const auto& c : cases) {
        auto dlg = Open();
        // The recorder outlives the dialogs of this loop, so the message of the previous case has
        // to go before the new one is counted.
        boxes.shown.clear();
        Add(*dlg, c.token);
        ASSERT_EQ(boxes.shown.size(), 1u) << c.token;
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Error);
        EXPECT_EQ(boxes.shown[0].caption, "Zelto");
        EXPECT_EQ(dlg->List().Count(), 0);
        // Pressing Add marks a change even when nothing was added, including the case where the
        // token was empty.
        EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled()) << c.token;
    }
}

TEST_F(SettingsDialogTest, DeletingRowTwoOfThreeMovesRowThreeUpWithItsCells) {
    WriteSettings({{"COUNT", "3"},
                   {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "Ink 3", "1")},
                   {"ITEM2", Item(3, "tok-c", "633", "Ink 3", "0")}});
    auto dlg = Open();
    // The cell widgets are remembered by address. After the delete the same objects must sit in
    // row 1: they are moved up with their row, not built anew.
    CCellComboBox* thirdPrinter = dlg->Grid()->PrinterCell(2);
    CCellCheckBox* thirdEnable = dlg->Grid()->EnableCell(2);
    // The fax number column has no editor widget, so this click selects the row.
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, CellCentre(dlg->Grid(), 1, kColFaxNumbers));
    ASSERT_EQ(dlg->Grid()->SelectedRow(), 1);
    Click(*dlg, "btnDelete");
    ASSERT_EQ(dlg->List().Count(), 2);
    // The item column is numbered anew, so row 1 reads "2" while its fax number is that of the
    // former third row.
    EXPECT_EQ(dlg->Grid()->model()->index(0, kColItem).data().toString(), "1");
    EXPECT_EQ(dlg->Grid()->model()->index(1, kColItem).data().toString(), "2");
    EXPECT_EQ(dlg->Grid()->model()->index(1, kColFaxNumbers).data().toString(), "633");
    EXPECT_EQ(dlg->Grid()->PrinterCell(1), thirdPrinter);
    EXPECT_EQ(dlg->Grid()->EnableCell(1), thirdEnable);
    EXPECT_FALSE(thirdEnable->Box()->isChecked());
    // Tab visits the moved cells in their new order.
    std::vector<QWidget*> expected = {dlg->Grid()->PrinterCell(0), dlg->Grid()->EnableCell(0)->Box(), thirdPrinter,
                                      thirdEnable->Box()};
    // The tab order goes row by row, printer before check box. If it weren't rebuilt after the
    // move, it would still follow the old places.
    EXPECT_EQ(dlg->Grid()->CellEditors(), expected);
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
}

TEST_F(SettingsDialogTest, PrinterCellKeepsAPrinterThatIsGoneAsFirstChoice) {
    WriteSettings({{"COUNT", "2"},
                   {"ITEM0", Item(1, "tok-a", "611", "Gone Printer", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "ink 3", "1")}});
    auto dlg = Open();
    CCellComboBox* gone = dlg->Grid()->PrinterCell(0);
    EXPECT_EQ(gone->currentText(), "");
    EXPECT_EQ(gone->itemText(0), "Gone Printer");
    // The missing printer plus the two offered ones make three; the virtual printer is left out
    // here as well.
    EXPECT_EQ(gone->count(), 3);
    // The stored "ink 3" differs from the offered name in case alone, so it counts as found and
    // shows the offered spelling.
    EXPECT_EQ(dlg->Grid()->PrinterCell(1)->currentText(), "Ink 3");
}

TEST_F(SettingsDialogTest, PrinterListShowsSixRowsScrollsToTheSelectionAndOpensAboveWhenNoRoomBelow) {
    printers.clear();
    // Ten names are more than the six visible rows, so the list has to scroll.
    for (int i = 1; i <= 10; ++i) printers.push_back("Printer " + std::to_string(i));
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-a", "611", "Printer 9", "1")}});
    auto dlg = Open();
    CCellComboBox* cell = dlg->Grid()->PrinterCell(0);
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(cell->PopupOpen());
    CPopUpScrollList* list = cell->Popup();
    EXPECT_EQ(list->count(), 10);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    int rowHeight = list->sizeHintForRow(0);
    // Six rows plus the frame at the top and the bottom; any other height would cut a row or leave
    // a gap.
    EXPECT_EQ(list->height(), 6 * rowHeight + 2 * list->frameWidth());
    // "Printer 9" has index 8. With six rows visible the top row is 8 - 5 = 3, which the scroll
    // bar shows as its value.
    EXPECT_EQ(list->currentRow(), 8);
    EXPECT_EQ(list->verticalScrollBar()->value(), 3);  // option 9 in the bottom row
    // There is room below at this point, so the list begins at or beneath the lower edge of the
    // cell.
    EXPECT_GE(list->geometry().top(), cell->mapToGlobal(QPoint(0, cell->height())).y());
    // F4 in the list closes it without a change.
    QTest::keyClick(list, Qt::Key_F4);
    EXPECT_FALSE(cell->PopupOpen());
    EXPECT_EQ(dlg->List().Row(0).printer.text, "Printer 9");
    // F4 on the cell opens it again; a choice lands in the row.
    cell->setFocus();
    // The popup object stays in place between openings, so the pointer taken earlier is used
    // again. Down moves from index 8 to 9, and Return takes "Printer 10" into both the row and the
    // cell.
    QTest::keyClick(cell, Qt::Key_F4);
    ASSERT_TRUE(cell->PopupOpen());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(cell->PopupOpen());
    EXPECT_EQ(dlg->List().Row(0).printer.text, "Printer 10");
    EXPECT_EQ(cell->currentText(), "Printer 10");
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());

    // Near the bottom of the screen the list opens above the cell.
    QRect screen = dlg->screen()->geometry();
    int cellBottomInDialog = cell->mapTo(dlg.get(), QPoint(0, cell->height())).y();
    // Moves the dialog so that the lower edge of the cell comes about 10 pixels above the bottom
    // of the screen. The window system may apply the move later, hence the wait, which accepts up
    // to 20 pixels.
    dlg->move(dlg->x(), screen.bottom() - cellBottomInDialog - 10);
    ASSERT_TRUE(WaitFor([&] { return cell->mapToGlobal(QPoint(0, cell->height())).y() > screen.bottom() - 20; }));
    int cellBottom = cell->mapToGlobal(QPoint(0, cell->height())).y();
    // Checks the premise: the list really does not fit below the cell. Without this, the position
    // test that follows could fail for the wrong reason.
    ASSERT_GT(cellBottom + list->height(), screen.bottom());
    cell->showPopup();
    ASSERT_TRUE(cell->PopupOpen());
    // QRect::bottom() is the last row of pixels inside the rectangle, so one more gives the first
    // row beneath it. The list ends exactly where the cell begins.
    EXPECT_EQ(list->geometry().bottom() + 1, cell->mapToGlobal(QPoint(0, 0)).y());
    cell->hidePopup();
}

TEST_F(SettingsDialogTest, EnableCellTogglesByClickAndSpaceWithoutSelectingTheRow) {
    WriteSettings({{"COUNT", "2"},
                   {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "Office Laser", "0")}});
    auto dlg = Open();
    QCheckBox* box = dlg->Grid()->EnableCell(1)->Box();
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(dlg->List().Row(1).enabled, "1");
    // The click goes to the check box and not to the grid, so the flag changes while no row
    // becomes selected.
    EXPECT_EQ(dlg->Grid()->SelectedRow(), -1);
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    // Space reaches the box that has the focus. It takes the same path as the click, so the row
    // follows the box back to "0".
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(dlg->List().Row(1).enabled, "0");
    EXPECT_FALSE(box->isChecked());
}

TEST_F(SettingsDialogTest, TabWalksTheCellsInRowOrderThenLeavesTheGrid) {
    WriteSettings({{"COUNT", "2"},
                   {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "Office Laser", "0")}});
    auto dlg = Open();
    CConfigListCtrl* grid = dlg->Grid();
    // The expected focus order: the grid itself, then the printer and the check box of each row,
    // then the first control after the grid. Index 4 is the last cell and index 5 is outside.
    std::vector<QWidget*> order = {grid,
                                   grid->PrinterCell(0),
                                   grid->EnableCell(0)->Box(),
                                   grid->PrinterCell(1),
                                   grid->EnableCell(1)->Box(),
                                   Child(*dlg, "editToken")};
    grid->setFocus(Qt::TabFocusReason);
    // Each key goes to whichever widget has the focus now, so a wrong step would also throw off
    // the ones after it.
    for (size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "Tab " << i;
    }
    // Shift+Tab from the control after the grid returns into the grid, then to its last cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Going backwards, the grid comes before its cells: one step from the token field reaches the
    // grid, and the next reaches its last cell.
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), order[4]);
    EXPECT_EQ(grid->SelectedRow(), 1);  // reaching a cell by Tab selects its row
    // Index 4 was checked above, so the walk goes from 3 down to 1. Stopping at 1 keeps the
    // unsigned index from passing below zero.
    for (size_t i = 3; i >= 1; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "Shift+Tab " << i;
    }
    // From the first cell the focus goes to the control before the grid, not to the grid again.
    // Otherwise the backward walk would circle inside it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Child(*dlg, "chkFaxToPrint"));
}

TEST_F(SettingsDialogTest, DoubleClickOnADividerFitsTheColumnToItsCells) {
    printers = {"A Printer With A Rather Long Name For Its Cell", "Ink 3"};
    WriteSettings({{"COUNT", "2"},
                   {"ITEM0", Item(1, "tok-a", "611", "Ink 3", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "A Printer With A Rather Long Name For Its Cell", "1")}});
    auto dlg = Open();
    QHeaderView* header = dlg->Grid()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(kColPrinter), 220);
    // The last pixel of the printer column, close enough to its right edge for the header to take
    // the click as one on the divider.
    int divider = header->sectionViewportPosition(kColPrinter) + header->sectionSize(kColPrinter) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(divider, header->height() / 2));
    // The long name is in row 1, so that cell sets the width. The next check makes sure it is the
    // wider of the two, so fitting to the first row alone would fail.
    int widest = dlg->Grid()->PrinterCell(1)->MinWidth();
    EXPECT_GT(widest, dlg->Grid()->PrinterCell(0)->MinWidth());
    EXPECT_EQ(header->sectionSize(kColPrinter), widest);
    // The fit changes a column width, which counts as a change like a resize by hand.
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
}

TEST_F(SettingsDialogTest, SaveWritesWhatTheServiceAndAnIniReaderReadBack) {
    auto dlg = Open();
    dlg->findChild<QLineEdit*>("editAccessToken")->setText("  print-token  ");
    dlg->findChild<QLineEdit*>("editEmail")->setText("office@example.com");
    Add(*dlg, "tok-one");
    Add(*dlg, "tok-none");
    dlg->Grid()->PrinterCell(1)->Popup();
    QTest::mouseClick(dlg->Grid()->PrinterCell(1), Qt::LeftButton);
    QListWidget* list = dlg->Grid()->PrinterCell(1)->Popup();
    ASSERT_TRUE(list->isVisible());
    // The list is clicked on its viewport, at the centre of the second item, "Ink 3".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QTest::mouseClick(dlg->Grid()->EnableCell(1)->Box(), Qt::LeftButton);
    // Drops whatever came before, so the one message counted next is that of the save.
    boxes.shown.clear();
    Click(*dlg, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Settings have been saved");
    EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Information);
    EXPECT_EQ(serviceSignals, 1);
    EXPECT_FALSE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    EXPECT_TRUE(dlg->Saved());

    struct stat st {};
    ASSERT_EQ(stat(settingsFile.c_str(), &st), 0);
    // The file holds tokens, so it must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // ZeltoSRV's reader.
    auto entries = ReadFaxToPrintEntries(CIni(settingsFile), clock);
    // Reads the file with a separate INI object, so the values come from disk and not from
    // anything the dialog still holds.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].token, "tok-one");
    EXPECT_EQ(entries[0].faxNumbers, "61255550101");
    EXPECT_EQ(entries[0].printer, "Office Laser");
    EXPECT_EQ(entries[0].enabled, "1");
    EXPECT_EQ(entries[0].savedTime, "2024-05-01T09%3A05%3A00");
    // An empty number list keeps its place in the line.
    EXPECT_EQ(entries[1].itemNumber, "2");
    EXPECT_EQ(entries[1].faxNumbers, "");
    EXPECT_EQ(entries[1].printer, "Ink 3");
    EXPECT_FALSE(entries[1].IsEnabled());
    EXPECT_EQ(ReadToken(CIni(settingsFile)), "print-token");

    // An ordinary INI reader sees the same keys and values.
    std::string out = dir / "read.txt";
    std::string script = dir / "read.py";
    // Interpolation is off because the times contain percent signs, which the parser would
    // otherwise try to expand. The temporary stream closes at the end of the statement, so the
    // script is complete on disk before Python starts.
    std::ofstream(script) << "import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.read(sys.argv[1])\n"
                             "with open(sys.argv[2], 'w') as f:\n"
                             "    for k, v in c['Settings'].items(): f.write(k + '=' + v + '\\n')\n";
    ASSERT_EQ(platform::RunAndWait({"/usr/bin/python3", script, settingsFile, out}), 0);
    std::string read = ReadAll(out);
    // Python's parser turns key names into lower case, so the searches use lower-case keys for
    // what the file writes in capitals.
    EXPECT_NE(read.find("token=" + EncodeToken("print-token") + "\n"), std::string::npos) << read;
    EXPECT_NE(read.find("count=2\n"), std::string::npos) << read;
    EXPECT_NE(read.find("item0=1|" + EncodeToken("tok-one") + "|61255550101|Office Laser|1|2024-05-01T09%3A05%3A00|\n"),
              std::string::npos)
        << read;
    // Two bars in a row mark the empty number list. If the empty field were dropped, the printer
    // would move into its place.
    EXPECT_NE(read.find("item1=2|" + EncodeToken("tok-none") + "||Ink 3|0|2024-05-01T09%3A05%3A00|\n"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("default_email=office@example.com\n"), std::string::npos) << read;
    EXPECT_NE(read.find("isfaxtoprint=1\n"), std::string::npos) << read;
}

TEST_F(SettingsDialogTest, ShowsTheMachineDefaultsAndSavesOnlyTheUsersFile) {
    std::filesystem::create_directory(dir / "machine");
    machineSettingsFile = dir / "machine/Settings.ini";
    {
        // Stands for a machine-wide file with a list and an email of its own. The block ends the
        // INI object's life before its lock file is removed.
        CIni machine(machineSettingsFile);
        ASSERT_TRUE(machine.WriteStrings({{"HTTP_PRINT_SERVER", sandbox.BaseUrl()},
                                          {"CHECKFORUPDATES", "1"},
                                          {"DEFAULT_EMAIL", "desk@example.com"},
                                          {"COUNT", "1"},
                                          {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")}}));
    }
    // Written here as an administrator would; no program of a user leaves a lock beside it.
    std::filesystem::remove(machineSettingsFile + ".lock");
    ASSERT_EQ(chmod(machineSettingsFile.c_str(), 0644), 0);
    // Taken once the file is final, for comparison after the user's save.
    const std::string machineBefore = ReadAll(machineSettingsFile);
    settingsFile = dir / "user/Settings.ini";
    // The folder exists but the user's file does not, so the values shown at first come from the
    // machine file.
    std::filesystem::create_directory(dir / "user");

    auto dlg = Open();
    EXPECT_TRUE(dlg->findChild<QCheckBox*>("chkUpdates")->isChecked());
    EXPECT_EQ(dlg->findChild<QLineEdit*>("editEmail")->text(), "desk@example.com");
    EXPECT_EQ(dlg->List().Count(), 1);
    // Without an access token the save would stop, as print to fax is on by default.
    dlg->findChild<QLineEdit*>("editAccessToken")->setText("print-token");
    dlg->findChild<QLineEdit*>("editEmail")->setText("me@example.com");
    Click(*dlg, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Settings have been saved");

    EXPECT_EQ(ReadAll(machineSettingsFile), machineBefore);
    // Saving must not leave a lock file beside the machine's file either, since an ordinary user
    // may have no right to write there.
    EXPECT_FALSE(std::filesystem::exists(machineSettingsFile + ".lock"));
    struct stat st {};
    ASSERT_EQ(stat(settingsFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Opened without the machine layer, so what is read next is in the user's own file and not
    // inherited.
    CIni user(settingsFile);
    EXPECT_EQ(user.ReadString("DEFAULT_EMAIL"), "me@example.com");
    EXPECT_EQ(ReadToken(user), "print-token");
    // The list the user saved is the user's own now, whole.
    auto entries = ReadFaxToPrintEntries(user, clock);
    // The user did not edit the list, yet a save writes all of it. From then on the user's list no
    // longer depends on the machine's.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].token, "tok-a");
}

// The kept-faxes box is off by default with its folder controls disabled; turned on,
// Browse fills the folder, and Save writes both keys into the user's file.
TEST_F(SettingsDialogTest, KeptFaxesBoxFolderAndBrowseAreSavedIntoTheUsersFile) {
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-one", "61255550101", "Office Laser", "1")}});
    auto dlg = Open();
    auto* box = dlg->findChild<QCheckBox*>("chkKeepFaxes");
    auto* folder = dlg->findChild<QLineEdit*>("editKeepFolder");
    auto* browse = dlg->findChild<QPushButton*>("btnBrowseKeep");
    ASSERT_TRUE(box && folder && browse);
    EXPECT_EQ(box->text(), "&Keep received faxes as PDF files in:");
    EXPECT_EQ(browse->text(), "B&rowse...");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    // Below the Fax-to-Print list.
    EXPECT_GT(box->mapTo(dlg.get(), QPoint()).y(), dlg->Grid()->mapTo(dlg.get(), QPoint()).y());

    Click(*dlg, "chkKeepFaxes");
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    // Fax to Print off takes the whole setting with it.
    Click(*dlg, "chkFaxToPrint");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(folder->isEnabled());
    Click(*dlg, "chkFaxToPrint");
    // The folder needs both switches. Turning fax to print off and on again brings it back without
    // another click on the box, so the box kept its mark while disabled.
    EXPECT_TRUE(folder->isEnabled());
    // Leaves the first dialog without saving. The file still has the setting off, so one click in
    // the second dialog turns it on.
    dlg->done(QDialog::Rejected);
    boxes.shown.clear();

    // The folder dialog is the environment's; here it answers at once.
    SettingsEnvironment env;
    env.settingsFile = settingsFile;
    env.defaultPrintServer = sandbox.BaseUrl();
    env.clock = &clock;
    env.listPrinters = [this] { return printers; };
    env.lookup = LookupActiveFaxNumbers;
    env.signalService = [this] { ++serviceSignals; };
    std::string startedAt;
    // Records where browsing starts and returns a fixed folder. It refers to a local variable,
    // which is declared before the dialog and so outlives it.
    env.chooseFolder = [&](QWidget*, const std::string& start) {
        startedAt = start;
        return std::string("/home/u/Fax files");
    };
    CZeltoSettingsDlg second(std::move(env));
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    Click(second, "chkKeepFaxes");
    // The text in the field, though typed and not yet saved, is what the chooser must receive as
    // its start.
    second.findChild<QLineEdit*>("editKeepFolder")->setText("/tmp/start");
    Click(second, "btnBrowseKeep");
    EXPECT_EQ(startedAt, "/tmp/start");
    EXPECT_EQ(second.findChild<QLineEdit*>("editKeepFolder")->text(), "/home/u/Fax files");
    second.findChild<QLineEdit*>("editAccessToken")->setText("print-token");
    Click(second, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Settings have been saved");
    // A fresh object without a machine layer shows that both keys reached the user's file.
    CIni user(settingsFile);
    EXPECT_EQ(user.ReadString("KEEPFAXES"), "1");
    EXPECT_EQ(user.ReadString("KEEPFAXFOLDER"), "/home/u/Fax files");
}

TEST(SettingsEnvironment, ProductionWritesTheUsersFileOverTheMachineFile) {
    TempDir root;
    // Set before Production() is called, as the user's path is worked out there. The environment
    // keeps the finished path, so the variable can go again before the checks.
    setenv("ZELTO_DATA_ROOT", root.path().c_str(), 1);
    SettingsEnvironment env = SettingsEnvironment::Production();
    unsetenv("ZELTO_DATA_ROOT");
    EXPECT_EQ(env.settingsFile, root.path() + "/Zelto/Settings.ini");
    EXPECT_EQ(env.machineSettingsFile, platform::ProgramFolder() + "Settings.ini");
}

TEST_F(SettingsDialogTest, UnwritableSettingsAreReportedAndStayUnsaved) {
    // A file takes the place of the parent folder, so the settings can't be created and the system
    // reports ENOTDIR.
    WriteAll(dir / "blocked", "a file where a folder should be");
    settingsFile = dir / "blocked/Settings.ini";
    auto dlg = Open();
    // Needed to get past the check for a missing token; otherwise the save would stop there and
    // never try to write.
    dlg->findChild<QLineEdit*>("editAccessToken")->setText("print-token");
    Click(*dlg, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text, "Settings have been saved");
    EXPECT_NE(boxes.shown[0].text.find(settingsFile), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find(std::strerror(ENOTDIR)), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Error);
    EXPECT_EQ(boxes.shown[0].caption, "Zelto");
    // After a failed write the change is still pending: Save stays enabled for another try, and
    // the service gets no signal.
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    EXPECT_FALSE(dlg->Saved());
    EXPECT_EQ(serviceSignals, 0);
}

TEST_F(SettingsDialogTest, AStalledLookupLeavesOnlyCloseEnabledAndTheDialogResponsive) {
    sandbox.AddAccount("tok-stall", {"611"});
    // The account is valid, but its request for fax numbers is held by the sandbox until the test
    // lets it go.
    sandbox.SetBehaviour("tok-stall", SandboxBehaviour::Of(SandboxBehaviour::Kind::Stall),
                         SandboxRequest::ActiveFaxNumbers);
    auto dlg = Open();
    QCheckBox* tray = dlg->findChild<QCheckBox*>("chkTray");
    tray->setEnabled(false);  // off before the lookup: stays off after it
    dlg->findChild<QLineEdit*>("editToken")->setText("tok-stall");
    // The states during the wait are collected here and checked after the click has returned.
    std::map<std::string, bool> during;
    bool busyCursor = false;
    // Queued before the click, because Click does not return until the lookup is over. The
    // dialog's own event loop runs this in the middle of the wait.
    QTimer::singleShot(0, [&] {
        // Runs inside the dialog's wait: the window still handles events.
        for (const char* name : {"btnClose", "btnAdd", "btnSave", "grid", "editToken", "chkPrintToFax", "linkHelp"})
            during[name] = Child(*dlg, name)->isEnabled();
        busyCursor = dlg->LookupRunning() && QApplication::overrideCursor() &&
                     QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        // Waits until the request has arrived. Releasing before that would find nothing held, and
        // the lookup could then stall with no one left to free it.
        WaitFor([&] { return !sandbox.Requests(SandboxRequest::ActiveFaxNumbers).empty(); });
        sandbox.ReleaseStalled();
    });
    Click(*dlg, "btnAdd");
    EXPECT_TRUE(busyCursor);
    // The override cursor must be taken off again, or the whole application would go on showing
    // the busy shape.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(during["btnClose"]);
    for (const char* name : {"btnAdd", "btnSave", "grid", "editToken", "chkPrintToFax", "linkHelp"})
        EXPECT_FALSE(during[name]) << name;
    EXPECT_FALSE(dlg->LookupRunning());
    for (const char* name : {"btnClose", "btnAdd", "btnSave", "grid", "editToken", "chkPrintToFax"})
        EXPECT_TRUE(Child(*dlg, name)->isEnabled()) << name;
    // The dialog restores the state each control had before the lookup instead of enabling them
    // all.
    EXPECT_FALSE(tray->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The held request ends without a number list, so the user gets the general text and no row is
    // added.
    EXPECT_EQ(boxes.shown[0].text, "Kindly enter a valid Token and try again.");
}

// A server on 127.0.0.1 that takes one connection, reads the request and never answers.
// It notes when the client closes the connection. Every wait is bounded.
class SilentServer {
public:
    // Binds to the loopback address with port 0, so the system picks a free port, and getsockname
    // reads back which one. If a step fails the port stays 0 and the thread ends at once.
    // Listening begins before the constructor returns, so a client can connect right away.
    SilentServer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listen, 1) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
        // Started in the body, when every member exists. The thread uses the atomic flags, which
        // are declared after it and would not be initialised yet if it started in its own
        // initialiser.
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentServer() {
        // The order matters: the flag ends the waits, the join makes sure the thread is done with
        // the socket, and after that the socket is closed.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    bool GotRequest() const { return m_gotRequest; }
    bool ClientClosed() const { return m_clientClosed; }

private:
    // Waits up to 60 s in all, in short steps, so that the destructor is never held long.
    bool Readable(int fd) {
        // 600 steps of 100 ms make the 60 s. The stop flag is looked at between steps, so the
        // destructor waits about one step.
        for (int i = 0; i < 600 && !m_stop; ++i) {
            pollfd p{fd, POLLIN, 0};
            // A closed connection also counts as readable, which is how the end of the client
            // shows up: the recv that follows returns 0.
            if (poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    void Serve() {
        if (m_port == 0 || !Readable(m_listen)) return;
        int conn = accept(m_listen, nullptr, nullptr);
        if (conn < 0) return;
        std::string request;
        char buf[4096];
        // The request may arrive in pieces, so what has come so far is searched for the blank line
        // that ends the HTTP header. A closed connection, an error or a timeout ends the loop as
        // well, and the request then does not count as received.
        while (request.find("\r\n\r\n") == std::string::npos && Readable(conn)) {
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        m_gotRequest = request.find("\r\n\r\n") != std::string::npos;
        // Never answers; only the client can end the exchange.
        while (Readable(conn)) {
            // Anything the client still sends is thrown away. A result of 0 or an error means the
            // connection has ended. Running out of time leaves the flag false, so a silent client
            // isn't mistaken for one that closed.
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) {
                m_clientClosed = true;
                break;
            }
        }
        close(conn);
    }

    int m_listen = -1;
    // Zero means that the server is not listening.
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // These flags are set in the server's thread and read in the test's thread, so they are
    // atomic.
    std::atomic<bool> m_gotRequest{false};
    std::atomic<bool> m_clientClosed{false};
};

// Close, Escape or the window's close end the dialog at once while a lookup waits
// for a server that never answers; the transfer is given up, not left running.
TEST_F(SettingsDialogTest, ClosingDuringALookupGivesItUpAtOnce) {
    struct Case {
        const char* how;
        std::function<void(CZeltoSettingsDlg&)> close;
    };
    const Case cases[] = {
        {"Close button", [](CZeltoSettingsDlg& d) { Click(d, "btnClose"); }},
        {"Escape", [](CZeltoSettingsDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window close", [](CZeltoSettingsDlg& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A new server for each case, as one serves a single connection. It is declared before the
        // dialog and therefore outlives it.
        SilentServer server;
        {
            CIni ini(settingsFile);
            // Each server has its own port, so the address in the settings is replaced before the
            // next dialog reads it.
            ASSERT_TRUE(ini.WriteStrings({{"HTTP_PRINT_SERVER", server.BaseUrl()}}));
        }
        auto dlg = Open();
        boxes.shown.clear();
        dlg->findChild<QLineEdit*>("editToken")->setText("tok-one");
        bool wasRunning = false;
        bool arrived = false;
        // Runs inside the wait that Add starts. It lets the request arrive first, so that the
        // dialog is closed during a transfer and not before it. The local variables it refers to
        // are still alive, because Click has not returned yet.
        QTimer::singleShot(0, [&] {
            arrived = WaitFor([&] { return server.GotRequest(); });
            wasRunning = dlg->LookupRunning();
            c.close(*dlg);
        });
        Click(*dlg, "btnAdd");
        // Shows that the closing took place in the middle of a real transfer; otherwise the checks
        // below would prove nothing.
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(wasRunning);
        // Back from Add: the dialog is closed and waits for nothing.
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(dlg->LookupRunning());
        EXPECT_EQ(dlg->List().Count(), 0);
        // Add marked a change, so the usual question came, and nothing else.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kUnsaved);
        // The server never answered: only the client can have ended the transfer.
        EXPECT_TRUE(WaitFor([&] { return server.ClientClosed(); }));
        // The worker in the thread pool must finish as well. A transfer left running would keep
        // its thread busy past this limit.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    }
}

TEST_F(SettingsDialogTest, DoubleClickOnDeleteRemovesOneRowAndLeavesNothingSelected) {
    WriteSettings({{"COUNT", "3"},
                   {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")},
                   {"ITEM1", Item(2, "tok-b", "622", "Ink 3", "1")},
                   {"ITEM2", Item(3, "tok-c", "633", "Ink 3", "1")}});
    auto dlg = Open();
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, CellCentre(dlg->Grid(), 1, kColFaxNumbers));
    ASSERT_EQ(dlg->Grid()->SelectedRow(), 1);
    auto* remove = dlg->findChild<QPushButton*>("btnDelete");
    // Counts the clicks the button really emits, so the test can tell a second click that did
    // nothing from one that never arrived.
    QSignalSpy clicks(remove, &QPushButton::clicked);
    // Through the window, as the window system delivers it: press, release, press
    // (with the double click), release.
    QTest::mouseDClick(dlg->windowHandle(), Qt::LeftButton, {}, remove->mapTo(dlg.get(), remove->rect().center()));
    ASSERT_EQ(clicks.count(), 2);  // a double click is two clicks
    // The first click deletes tok-b and clears the selection, so the second finds no row to
    // delete. Had the selection moved on to the row that came up, tok-c would be gone too.
    ASSERT_EQ(dlg->List().Count(), 2);
    EXPECT_EQ(dlg->List().Row(0).token, "tok-a");
    EXPECT_EQ(dlg->List().Row(1).token, "tok-c");
    EXPECT_EQ(dlg->List().Row(1).itemNumber, "2");
    EXPECT_EQ(dlg->Grid()->SelectedRow(), -1);
    EXPECT_FALSE(dlg->Grid()->selectionModel()->hasSelection());
    // A later click without a selection likewise does nothing.
    Click(*dlg, "btnDelete");
    EXPECT_EQ(dlg->List().Count(), 2);
}

TEST_F(SettingsDialogTest, AnEntryThatIsOnWithoutAPrinterIsNotSavedAndAStoredPrinterIsKept) {
    // The print system listed no printer when the dialog opened.
    printers.clear();
    WriteSettings({{"COUNT", "1"}, {"ITEM0", Item(1, "tok-a", "611", "Office Laser", "1")}});
    AnswerSelections();
    auto dlg = Open();
    dlg->findChild<QLineEdit*>("editAccessToken")->setText("print-token");
    // The account has two numbers, and the timer accepts them both, which is why the refusal below
    // names both.
    Add(*dlg, "tok-two");  // a new row gets no printer on a machine without one
    ASSERT_EQ(dlg->List().Count(), 2);
    boxes.shown.clear();
    const std::string before = ReadAll(settingsFile);
    Click(*dlg, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The first row is on as well and its cell shows no printer, but it has a stored one. Just the
    // new row is refused.
    EXPECT_NE(boxes.shown[0].text.find("item 2 (fax numbers 61255550101,61255550102)"), std::string::npos)
        << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Error);
    EXPECT_EQ(boxes.shown[0].caption, "Zelto");
    EXPECT_FALSE(dlg->Saved());
    EXPECT_TRUE(dlg->findChild<QPushButton*>("btnSave")->isEnabled());
    EXPECT_EQ(serviceSignals, 0);
    // The refusal comes before the list is written, so the file still has its single entry.
    auto kept = ReadFaxToPrintEntries(CIni(settingsFile), clock);
    ASSERT_EQ(kept.size(), 1u);  // the list on file is untouched
    EXPECT_EQ(kept[0].printer, "Office Laser");

    // Switched off, the entry may wait for a printer; the first keeps its stored one.
    QTest::mouseClick(dlg->Grid()->EnableCell(1)->Box(), Qt::LeftButton);
    boxes.shown.clear();
    Click(*dlg, "btnSave");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Settings have been saved");
    auto entries = ReadFaxToPrintEntries(CIni(settingsFile), clock);
    ASSERT_EQ(entries.size(), 2u);
    // The name comes from the file and survives the save, although the print system offered no
    // printer at all.
    EXPECT_EQ(entries[0].printer, "Office Laser");
    EXPECT_TRUE(entries[0].IsEnabled());
    EXPECT_EQ(entries[1].printer, "");
    EXPECT_FALSE(entries[1].IsEnabled());
    // The refused save left the list alone, while this one added a row, so the text has to differ
    // from the copy taken before.
    EXPECT_NE(before, ReadAll(settingsFile));
}

TEST_F(SettingsDialogTest, SaveKeepsTheTimeOfStoredTokensAndStartsNewOnesAtTheSave) {
    const std::string old = "2024-04-30T08%3A00%3A00";
    // Like Item(), but with a time older than the fixture's clock, so a kept time and a new one
    // can't be confused.
    auto item = [&](int n, const std::string& token, const std::string& enabled) {
        return std::to_string(n) + "|" + EncodeToken(token) + "|611|Office Laser|" + enabled + "|" + old + "|";
    };
    WriteSettings({{"COUNT", "3"},
                   {"ITEM0", item(1, "tok-a", "1")},
                   {"ITEM1", item(2, "tok-b", "1")},
                   {"ITEM2", item(3, "tok-c", "0")}});
    auto dlg = Open();
    dlg->findChild<QLineEdit*>("editAccessToken")->setText("print-token");
    // Another printer for the first, the third switched on, a new token added.
    dlg->Grid()->PrinterCell(0)->showPopup();
    QListWidget* list = dlg->Grid()->PrinterCell(0)->Popup();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(dlg->List().Row(0).printer.text, "Ink 3");
    // The third entry was stored as off. Switching it on makes it start anew, while the other two
    // stay on throughout.
    QTest::mouseClick(dlg->Grid()->EnableCell(2)->Box(), Qt::LeftButton);
    Add(*dlg, "tok-one");
    // Moved after the token was added and before the save, so the new times show that the moment
    // of saving counts, not that of adding.
    clock.Set({2024, 5, 2, 10, 0, 0, 0});
    Click(*dlg, "btnSave");
    auto entries = ReadFaxToPrintEntries(CIni(settingsFile), clock);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].savedTime, old);                        // printer changed, same token
    EXPECT_EQ(entries[1].savedTime, old);                        // unchanged
    EXPECT_EQ(entries[2].savedTime, "2024-05-02T10%3A00%3A00");  // switched on
    EXPECT_EQ(entries[3].savedTime, "2024-05-02T10%3A00%3A00");  // new

    // A later save keeps what the first one wrote.
    clock.Set({2024, 5, 3, 11, 0, 0, 0});
    // Typing a character marks a change; without one the Save button would be disabled and the
    // click would have no effect.
    QTest::keyClicks(Child(*dlg, "editEmail"), "x");
    Click(*dlg, "btnSave");
    auto again = ReadFaxToPrintEntries(CIni(settingsFile), clock);
    ASSERT_EQ(again.size(), 4u);
    // The clock is a day further on, yet all four times stay. That includes the two that began
    // with the previous save, which by now are stored entries like the others.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i].savedTime, entries[i].savedTime) << i;
}

}  // namespace
}  // namespace zelto::ui
