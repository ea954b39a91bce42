// The fax history window against a real history file in a scratch folder.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <mutex>

#include "ZeltoUI/history/history_window.h"
#include "ZeltoUI/widgets/hyperlink_text.h"
#include "recording_message_boxes.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::ui;

namespace {

// Runs a CHistoryWindow over a real history file that the fixture fills with sent and received
// faxes and one book entry. Each test builds the window from env, calls Load and then acts through
// its buttons, tabs and search field. Callbacks in env replace the program that opens a kept fax
// and the entry editor, and the window's own polling is put off so that tests decide when it looks
// at the file. Results are read from the models, the clipboard, the recorded message boxes or a
// fresh FaxHistory on the same file.
SentFax Sent(const char* time, const char* document, std::vector<std::string> numbers, const char* subject,
             SentOutcome outcome = SentOutcome::Accepted, const char* detail = "") {
    SentFax fax;
    fax.time = time;
    fax.documentName = document;
    fax.pages = 2;
    fax.numbers = std::move(numbers);
    fax.subject = subject;
    fax.outcome = outcome;
    fax.detail = detail;
    fax.source = "dialog";
    return fax;
}

// An empty kept path means a fax that was only printed, shown as "Printed"; with a path it reads
// "Printed and kept".
ReceivedFax Received(const char* time, const char* faxId, const char* number, std::string kept = {}) {
    ReceivedFax fax;
    fax.time = time;
    fax.faxId = faxId;
    fax.number = number;
    fax.printer = "Office Laser";
    fax.printed = true;
    fax.keptPath = std::move(kept);
    return fax;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    // The FaxHistory here is local, so its connection is closed before a test opens the window on
    // the same file.
    void SetUp() override {
        file = dir / "History.db";
        FaxHistory history(file);
        history.AddBookEntry({0, "Smith Accountants", "61730001234"});
        history.AddSent(Sent("2026-12-13 09:00:00", "Old offer", {"61799990000"}, "Offer"));
        history.AddSent(Sent("2026-12-14 15:30:00", "Tax return", {"61730001234"}, "Quarter 3", SentOutcome::Accepted,
                             "Fax ID 4711"));
        // Added after the 15:30 fax though it is earlier in the day, so the expected order comes
        // out only when sorting by time, not by insertion.
        history.AddSent(Sent("2026-12-14 08:10:00", "Invoice 1042", {"61711111111", "61722222222"}, "Invoice",
                             SentOutcome::Refused, "Insufficient credit"));
        history.AddReceived(Received("2026-12-14 10:00:00", "900001", "61255550101"));
        history.AddReceived(Received("2026-12-15 07:45:00", "900002", "61255550102"));
        env.historyFile = file;
        // One hour, far longer than a test takes; a poll in between would change the rows behind a
        // test's back.
        env.pollMs = 3600 * 1000;  // the tests poll themselves
        // The lock lets this run on another thread than the test's. A test changes openResult only
        // while no opening is under way.
        env.openFile = [this](const QString& path) {
            std::lock_guard<std::mutex> lock(openedMutex);
            opened.push_back(path.toStdString());
            return openResult;
        };
        // The entry is stored before the answer is given, so offered shows what the window
        // proposed even when the edit is cancelled. The number is left as proposed; only the name
        // is replaced.
        env.editEntry = [this](QWidget*, const QString&, BookEntry& entry) {
            offered = entry;
            if (!nameToGive) return false;
            entry.name = nameToGive;
            return true;
        };
    }

    // Reads the display text of a column from top to bottom, which is what the user sees, so one
    // comparison covers content and order.
    static std::vector<std::string> Column(const QAbstractItemModel& model, int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.push_back(model.index(row, column).data().toString().toStdString());
        return texts;
    }

    TempDir dir;
    std::string file;
    HistoryEnvironment env;
    RecordingMessageBoxes boxes;
    std::mutex openedMutex;
    std::vector<std::string> opened;
    int openResult = kOpenSucceeded;
    BookEntry offered;
    const char* nameToGive = nullptr;
};

TEST_F(HistoryWindowTest, ListsSentAndReceivedNewestFirstWithBookNames) {
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    EXPECT_EQ(window.windowTitle(), "Zelto - Fax History");
    EXPECT_EQ(window.Tabs()->tabText(0), "Sent");
    EXPECT_EQ(window.Tabs()->tabText(1), "Received");
    const auto& sent = window.SentModel();
    EXPECT_EQ(Column(sent, SentFaxModel::Time),
              (std::vector<std::string>{"2026-12-14 15:30:00", "2026-12-14 08:10:00", "2026-12-13 09:00:00"}));
    EXPECT_EQ(Column(sent, SentFaxModel::Document),
              (std::vector<std::string>{"Tax return", "Invoice 1042", "Old offer"}));
    // Only a number found in the book gets a name in brackets, and several recipients are joined
    // with "; ".
    EXPECT_EQ(Column(sent, SentFaxModel::Numbers),
              (std::vector<std::string>{"61730001234 (Smith Accountants)", "61711111111; 61722222222", "61799990000"}));
    EXPECT_EQ(Column(sent, SentFaxModel::Outcome),
              (std::vector<std::string>{"Accepted: Fax ID 4711", "Refused: Insufficient credit", "Accepted"}));
    EXPECT_EQ(Column(sent, SentFaxModel::Pages)[0], "2");
    const auto& received = window.ReceivedModel();
    EXPECT_EQ(Column(received, ReceivedFaxModel::FaxId), (std::vector<std::string>{"900002", "900001"}));
    EXPECT_EQ(Column(received, ReceivedFaxModel::Handling), (std::vector<std::string>{"Printed", "Printed"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HistoryWindowTest, SearchFindsByNumberBookNameOrSubject) {
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    struct Case {
        const char* search;
        std::vector<std::string> documents;
    };
    // "acc" reaches Tax return only through the book name Smith Accountants. Old offer is not
    // found although its outcome reads "Accepted", so the outcome text takes no part in the
    // search. The last case empties the field, which brings back all three faxes.
    for (const Case& c :
         {Case{"acc", {"Tax return"}}, Case{"invoice", {"Invoice 1042"}}, Case{"61722222222", {"Invoice 1042"}},
          Case{"nothing like it", {}}, Case{"", {"Tax return", "Invoice 1042", "Old offer"}}}) {
        window.SearchField()->setText(QString::fromUtf8(c.search));
        window.SearchNow();
        EXPECT_EQ(Column(window.SentModel(), SentFaxModel::Document), c.documents) << c.search;
    }
    // Typed, it waits for the pause in typing.
    QTest::keyClicks(window.SearchField(), QStringLiteral("Smith"));
    // Still the three rows of the empty search: the keys alone have not filtered yet. SearchNow
    // then applies the text without waiting for the pause.
    EXPECT_EQ(window.SentModel().rowCount(), 3);
    window.SearchNow();
    EXPECT_EQ(Column(window.SentModel(), SentFaxModel::Document), (std::vector<std::string>{"Tax return"}));
}

TEST_F(HistoryWindowTest, UpdatesWhenAnotherConnectionWritesKeepingTheSelection) {
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    // The selection has to follow the fax, not the row number: one newer fax arrives on top, so
    // row 1 becomes row 2 below.
    window.SentView()->selectRow(1);  // Invoice 1042
    window.PollNow();                 // nothing changed
    EXPECT_EQ(window.SentModel().rowCount(), 3);

    // A second connection to the same file, open beside the window's own; its writes reach the
    // models only at PollNow.
    FaxHistory other(file);  // zelto-send, say
    other.AddSent(Sent("2026-12-15 09:00:00", "Delivery note", {"61744445555"}, "Delivery"));
    other.AddReceived(Received("2026-12-15 09:05:00", "900003", "61255550101"));
    window.PollNow();
    EXPECT_EQ(Column(window.SentModel(), SentFaxModel::Document),
              (std::vector<std::string>{"Delivery note", "Tax return", "Invoice 1042", "Old offer"}));
    EXPECT_EQ(Column(window.ReceivedModel(), ReceivedFaxModel::FaxId)[0], "900003");
    auto rows = window.SentView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), 2);  // still Invoice 1042

    // Only the book changes this time, with no new fax, and the poll must still refresh the names
    // beside the numbers. This number belongs to Delivery note, now in row 0.
    other.AddBookEntry({0, "Warehouse", "61744445555"});
    window.PollNow();
    EXPECT_EQ(Column(window.SentModel(), SentFaxModel::Numbers)[0], "61744445555 (Warehouse)");
}

TEST_F(HistoryWindowTest, OpensAKeptFaxAndWarnsWhenNothingOpensIt) {
    const std::string kept = dir / "2026-12-15 074500 61255550102.pdf";
    WriteAll(kept, "%PDF-1.4\n");
    {
        FaxHistory history(file);
        // The first of these two has its file on disk, while gone.pdf is never written. Both carry
        // a kept path, so the button's state has to depend on the file itself.
        history.AddReceived(Received("2026-12-15 08:00:00", "900003", "61255550103", kept));
        history.AddReceived(Received("2026-12-15 08:30:00", "900004", "61255550104", dir / "gone.pdf"));
    }
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    window.Tabs()->setCurrentIndex(1);
    ASSERT_EQ(Column(window.ReceivedModel(), ReceivedFaxModel::FaxId),
              (std::vector<std::string>{"900004", "900003", "900002", "900001"}));
    EXPECT_EQ(Column(window.ReceivedModel(), ReceivedFaxModel::Handling)[1], "Printed and kept");

    window.ReceivedView()->selectRow(0);  // kept, but the file is gone
    EXPECT_FALSE(window.OpenButton()->isEnabled());
    window.ReceivedView()->selectRow(2);  // not kept
    EXPECT_FALSE(window.OpenButton()->isEnabled());
    // Switching tabs must update the button as well: it stays off for a sent fax and comes on
    // again for the kept fax in row 1.
    window.Tabs()->setCurrentIndex(0);
    window.SentView()->selectRow(0);
    EXPECT_FALSE(window.OpenButton()->isEnabled());
    window.Tabs()->setCurrentIndex(1);
    window.ReceivedView()->selectRow(1);
    ASSERT_TRUE(window.OpenButton()->isEnabled());

    // The spy is connected before the click, as the result arrives later through openFinished.
    // Each wait runs the event loop for up to ten seconds until it does.
    QSignalSpy finished(&window, &CHistoryWindow::openFinished);
    window.OpenButton()->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), kOpenSucceeded);
    EXPECT_TRUE(boxes.shown.empty());

    openResult = kOpenNoAssociation;  // no program for PDF files
    // The same fax is opened again with a failing result; the one box counted below belongs to
    // this click, since the first left boxes empty.
    window.OpenButton()->click();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, HyperlinkErrorMessage(kOpenNoAssociation));
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Warning);
    std::lock_guard<std::mutex> lock(openedMutex);
    EXPECT_EQ(opened, (std::vector<std::string>{kept, kept}));
}

TEST_F(HistoryWindowTest, CopiesTheNumbersOfTheSelectedFax) {
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    EXPECT_FALSE(window.CopyButton()->isEnabled());  // nothing selected
    // A known text beforehand, so that a copy that does nothing cannot pass for a good one.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window.SentView()->selectRow(1);
    ASSERT_TRUE(window.CopyButton()->isEnabled());
    window.CopyButton()->click();
    // Joined with a bare semicolon and without book names, unlike the column, which shows "; "
    // between numbers.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "61711111111;61722222222");  // as the To field takes them
    window.Tabs()->setCurrentIndex(1);
    // The button follows the tab in front: the sent fax is still selected in the other view, yet
    // the received number is copied.
    window.ReceivedView()->selectRow(0);
    window.CopyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "61255550102");
}

TEST_F(HistoryWindowTest, AddsTheSelectedNumberToTheBookUnderTheNameGiven) {
    CHistoryWindow window(env);
    ASSERT_TRUE(window.Load());
    window.SentView()->selectRow(2);    // Old offer to 61799990000
    // nameToGive is still null, so the editor reports a cancel. The number is offered with an
    // empty name, and the book on disk keeps its one entry.
    window.AddToBookButton()->click();  // cancelled
    EXPECT_EQ(offered.number, "61799990000");
    EXPECT_EQ(offered.name, "");
    EXPECT_EQ(FaxHistory(file).Book().size(), 1u);

    nameToGive = "Offers Desk";
    window.AddToBookButton()->click();
    // Read through a new connection, which proves that the entry reached the file. It comes first
    // because the book is sorted by name.
    auto book = FaxHistory(file).Book();
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].name, "Offers Desk");
    EXPECT_EQ(book[0].number, "61799990000");
    // The window shows the new name at once, without a PollNow.
    EXPECT_EQ(Column(window.SentModel(), SentFaxModel::Numbers)[2], "61799990000 (Offers Desk)");
}

TEST_F(HistoryWindowTest, BrokenFileIsToldAndLeftAsItIs) {
    const std::string broken = dir / "Broken.db";
    // The first 16 bytes are the proper SQLite header, 15 characters and a zero byte, but 3000
    // bytes of x follow. The file thus passes for a database at first sight and fails only when
    // more of it is read.
    const std::string garbage = std::string("SQLite format 3") + std::string(1, '\0') + std::string(3000, 'x');
    WriteAll(broken, garbage);
    env.historyFile = broken;
    CHistoryWindow window(env);
    EXPECT_FALSE(window.Load());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    std::string expected;
    // Opening the same file directly gives the message the box must show, so the wording is not
    // fixed here. Were nothing thrown, expected would stay empty and the check after the block
    // would fail.
    try {
        FaxHistory again(broken);
    } catch (const HistoryError& e) {
        expected = e.what();
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(boxes.shown[0].text, expected);
    // Neither the window nor the second opening may have repaired, replaced or cut the file; it
    // must match byte for byte.
    EXPECT_EQ(ReadAll(broken), garbage);
    EXPECT_FALSE(window.AddToBookButton()->isEnabled());
}

}  // namespace
