// The address book window's buttons and its import and export files.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "ZeltoUI/history/address_book_window.h"
#include "recording_message_boxes.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::ui;

namespace {

// Drives a CAddressBookWindow through its named buttons, over a FaxHistory kept in a file of a
// temporary folder. The fixture plays the user: the callbacks in env take the place of the entry
// editor and both file choosers. They read the fixture's fields when called, so a test sets
// answer, importFile or exportFile just before the click. Results are then read from the window's
// list, from the shared history, from the written files or from the message boxes recorded in
// boxes.
class AddressBookWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        history = std::make_unique<FaxHistory>(dir / "History.db");
        history->AddBookEntry({0, "Smith Accountants", "61730001234"});
        env.historyFile = dir / "History.db";
        // The title is recorded before the answer is looked at, so a cancelled edit would count in
        // titles too. Only name and number are copied; the first member of entry stays as the
        // window passed it.
        env.editEntry = [this](QWidget*, const QString& title, BookEntry& entry) {
            titles.push_back(title.toStdString());
            if (!answer) return false;
            entry.name = answer->name;
            entry.number = answer->number;
            return true;
        };
        env.chooseImportFile = [this](QWidget*) { return QString::fromStdString(importFile); };
        env.chooseExportFile = [this](QWidget*, bool* vCard) {
            *vCard = exportVCard;
            return QString::fromStdString(exportFile);
        };
    }

    // Gives one "name number" string per row in the order shown, so a single comparison checks
    // texts and sorting together. Each row must have both cells filled, as item() is null for an
    // empty one.
    std::vector<std::string> Names(const CAddressBookWindow& window) const {
        std::vector<std::string> names;
        for (int row = 0; row < window.List()->rowCount(); ++row)
            names.push_back(window.List()->item(row, 0)->text().toStdString() + " " +
                            window.List()->item(row, 1)->text().toStdString());
        return names;
    }

    // Looks the button up by object name. Callers use the result at once, so the name must match a
    // button of the window.
    QPushButton* Button(CAddressBookWindow& window, const char* name) {
        return window.findChild<QPushButton*>(QString::fromUtf8(name));
    }

    // Declared first and so destroyed last, after history has let go of its file in this folder.
    TempDir dir;
    std::unique_ptr<FaxHistory> history;
    HistoryEnvironment env;
    RecordingMessageBoxes boxes;
    std::vector<std::string> titles;
    // Left empty, it makes the editor behave as cancelled.
    std::optional<BookEntry> answer;
    std::string importFile;
    std::string exportFile;
    bool exportVCard = false;
};

TEST_F(AddressBookWindowTest, AddEditAndDeleteChangeTheBook) {
    CAddressBookWindow window(*history, env);
    EXPECT_EQ(window.windowTitle(), "Zelto - Address Book");
    EXPECT_EQ(Names(window), (std::vector<std::string>{"Smith Accountants 61730001234"}));
    EXPECT_FALSE(Button(window, "btnEdit")->isEnabled());

    // The new entry is added second but listed first, as the list goes by name; that puts Smith
    // Accountants in row 1 for the edit below.
    answer = BookEntry{0, "Reception", "61722222222"};
    Button(window, "btnAdd")->click();
    EXPECT_EQ(Names(window), (std::vector<std::string>{"Reception 61722222222", "Smith Accountants 61730001234"}));

    window.List()->selectRow(1);
    answer = BookEntry{0, "Smith & Partners Accountants", "61730001235"};
    Button(window, "btnEdit")->click();
    EXPECT_EQ(history->Book().at(1).name, "Smith & Partners Accountants");
    EXPECT_EQ(history->Book().at(1).number, "61730001235");

    window.List()->selectRow(0);
    Button(window, "btnDelete")->click();  // the question is answered No
    EXPECT_EQ(history->Book().size(), 2u);
    // One Yes is queued for the second click. Row 0 is not selected again, so the refused deletion
    // must have kept the selection.
    boxes.answers.push_back(MessageAnswer::Yes);
    Button(window, "btnDelete")->click();
    ASSERT_EQ(history->Book().size(), 1u);
    EXPECT_EQ(history->Book()[0].name, "Smith & Partners Accountants");
    EXPECT_EQ(titles, (std::vector<std::string>{"Add to Address Book", "Edit Address Book Entry"}));
}

TEST_F(AddressBookWindowTest, ImportsCsvAndVCardByNameOrContentOnce) {
    CAddressBookWindow window(*history, env);
    // The comma, the quotes and the non-ASCII letter make this name a hard one for both formats.
    const std::vector<BookEntry> book = {{0, "Müller, \"Hans\"", "4930123456"}, {0, "Reception", "61722222222"}};
    struct Case {
        const char* file;
        std::string text;
    };
    // The third file has no extension, so only its content can tell that it is a vCard.
    for (const Case& c : {Case{"book.csv", BookToCsv(book)}, Case{"book.vcf", BookToVCard(book)},
                          Case{"exported-contacts", BookToVCard(book)}}) {
        SCOPED_TRACE(c.file);
        WriteAll(dir / c.file, c.text);
        importFile = dir / c.file;
        // Cleared each round, so the count of one below means one box per import.
        boxes.shown.clear();
        Button(window, "btnImport")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Information);
        // The same entries from the second file on are there already.
        EXPECT_EQ(boxes.shown[0].text, std::string(c.file) == "book.csv" ? "2 entries were added to the address book."
                                                                         : "0 entries were added to the address book.");
        EXPECT_EQ(Names(window), (std::vector<std::string>{"Müller, \"Hans\" 4930123456", "Reception 61722222222",
                                                           "Smith Accountants 61730001234"}));
    }
}

TEST_F(AddressBookWindowTest, ImportErrorsAreToldWithTheReason) {
    CAddressBookWindow window(*history, env);
    // The card is never closed with END:VCARD. The parser's own reason is fetched first and then
    // looked for in the box, which leaves its wording free to change.
    WriteAll(dir / "broken.vcf", "BEGIN:VCARD\r\nFN:Nobody\r\n");
    std::string why;
    ASSERT_FALSE(BookFromVCard(ReadAll(dir / "broken.vcf"), &why).has_value());
    importFile = dir / "broken.vcf";
    Button(window, "btnImport")->click();
    importFile = dir / "missing.csv";
    Button(window, "btnImport")->click();
    // An empty path is how the chooser reports a cancel. It must show nothing, hence two boxes
    // after three clicks.
    importFile.clear();  // cancelled
    Button(window, "btnImport")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    EXPECT_NE(boxes.shown[0].text.find(why), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find("broken.vcf"), std::string::npos);
    EXPECT_NE(boxes.shown[1].text.find("missing.csv"), std::string::npos);
    EXPECT_EQ(history->Book().size(), 1u);
}

TEST_F(AddressBookWindowTest, ExportsTheKindChosenAndReadsBackTheSame) {
    history->AddBookEntry({0, "Müller, \"Hans\"", "4930123456"});
    CAddressBookWindow window(*history, env);
    for (bool vCard : {false, true}) {
        SCOPED_TRACE(vCard ? "vCard" : "CSV");
        exportVCard = vCard;
        exportFile = dir / (vCard ? "out.vcf" : "out.csv");
        Button(window, "btnExport")->click();
        std::string text = ReadAll(exportFile);
        EXPECT_EQ(text, vCard ? BookToVCard(history->Book()) : BookToCsv(history->Book()));
        std::string why;
        auto back = vCard ? BookFromVCard(text, &why) : BookFromCsv(text, &why);
        ASSERT_TRUE(back.has_value()) << why;
        ASSERT_EQ(back->size(), 2u);
        EXPECT_EQ((*back)[0].name, "Müller, \"Hans\"");
    }
    // The folder does not exist, so the file cannot be created. The single box below also proves
    // that the two exports before it showed none.
    exportFile = dir / "no-such-folder/out.csv";
    Button(window, "btnExport")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    EXPECT_NE(boxes.shown[0].text.find("no-such-folder"), std::string::npos);
}

}  // namespace
