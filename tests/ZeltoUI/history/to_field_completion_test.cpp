// The Print-to-Fax dialog's To field completing from the address book and the numbers
// recently sent to, typed into with key clicks.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "ZeltoUI/print_to_fax/to_field_completer.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "recording_message_boxes.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::ui;

namespace {

// Each test gets its own temporary folder, holding a settings file but no history. The history
// file is only named in SetUp; it comes into being when FillHistory opens it or a test writes it,
// so a test that does neither starts without one.
class ToFieldCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + "/";
        WriteAll(folder + "Settings.ini", "[Settings]\nTOKEN=ZGVtbw==\n");
        historyFile = dir / "History.db";
    }

    // The store is a local object, so it is destroyed before the dialog is given the same file.
    // One of the two numbers sent to is also in the book, under Smith Accountants; 61755556666 is
    // not, so a suggestion with it can come only from the sent faxes.
    void FillHistory() {
        FaxHistory history(historyFile);
        history.AddBookEntry({0, "Smith Accountants", "61730001234"});
        history.AddBookEntry({0, "Reception", "61722222222"});
        SentFax fax;
        fax.time = "2026-12-14 15:30:00";
        fax.documentName = "Tax return";
        fax.numbers = {"61730001234"};
        fax.outcome = SentOutcome::Accepted;
        history.AddSent(fax);
        // The same object is stored again with a new time and number; its document name and
        // outcome carry over.
        fax.time = "2026-12-14 16:00:00";
        fax.numbers = {"61755556666"};
        history.AddSent(fax);
    }

    std::unique_ptr<CZeltoUIDlg> Dialog() {
        PrintToFaxEnvironment env;
        env.programFolder = folder;
        env.defaultPrintServer = "http://127.0.0.1:1/";
        env.historyFile = historyFile;
        // ADD_FAILURE marks the test as failed but lets it run on, so the callback still has to
        // return a result.
        env.submit = [](const FaxSubmission&) {
            ADD_FAILURE() << "nothing is submitted while completing";
            return SubmissionResult{};
        };
        auto dialog = std::make_unique<CZeltoUIDlg>(env);
        dialog->SetCommandLine("-fromspooler -pages 1 \"" + folder + "Doc.pdf\" \"Doc\"");
        EXPECT_TRUE(dialog->Start());
        dialog->show();
        // Qt gives a widget the keyboard focus only while its window is active, and the tests call
        // setFocus on the field right after this.
        dialog->activateWindow();
        return dialog;
    }

    // Both lookups go by object name and give null when no such child exists.
    static QLineEdit* To(CZeltoUIDlg& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("editTo")); }
    static CToFieldCompleter* Completer(CZeltoUIDlg& dialog) {
        return dialog.findChild<CToFieldCompleter*>(QStringLiteral("toCompleter"));
    }

    TempDir dir;
    std::string folder;
    std::string historyFile;
    RecordingMessageBoxes boxes;
};

TEST_F(ToFieldCompletionTest, TypingAccOffersTheAccountantAndChoosingPutsTheNumber) {
    FillHistory();
    auto dialog = Dialog();
    QLineEdit* to = To(*dialog);
    CToFieldCompleter* completer = Completer(*dialog);
    ASSERT_NE(completer, nullptr);
    to->setFocus();
    // The letters stand at the start of the second word of "Smith Accountants" and in another
    // case, so the match may neither be tied to the start of the name nor be case-sensitive.
    QTest::keyClicks(to, QStringLiteral("acc"));
    QAbstractItemView* popup = completer->Completer()->popup();
    EXPECT_TRUE(popup->isVisible());
    ASSERT_FALSE(completer->Suggestions().isEmpty());
    // The book entry first, its name and number as the store writes them.
    const std::string first = completer->Suggestions().first().toStdString();
    EXPECT_EQ(first.rfind("Smith Accountants", 0), 0u) << first;
    EXPECT_NE(first.find("61730001234"), std::string::npos) << first;
    EXPECT_EQ(to->text(), "acc");  // nothing is put in before a choice

    // Escape closes the list, not the dialog.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    // Taking one letter away and typing it again ends at "acc" once more, but as a fresh edit,
    // which brings the closed list back.
    QTest::keyClick(to, Qt::Key_Backspace);
    QTest::keyClicks(to, QStringLiteral("c"));
    ASSERT_TRUE(popup->isVisible());

    // Down makes a row current, so that Return has something to choose.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(to->text(), "61730001234");
    EXPECT_TRUE(boxes.shown.empty());  // Return chose; it did not submit
}

TEST_F(ToFieldCompletionTest, OnlyThePieceBeingTypedIsReplaced) {
    FillHistory();
    auto dialog = Dialog();
    QLineEdit* to = To(*dialog);
    CToFieldCompleter* completer = Completer(*dialog);
    to->setFocus();
    // Only "rec" after the separator is looked up. The first number and the blank behind the
    // semicolon must survive the choice.
    QTest::keyClicks(to, QStringLiteral("61711111111; rec"));
    ASSERT_FALSE(completer->Suggestions().isEmpty());
    EXPECT_EQ(completer->Suggestions().first().toStdString().rfind("Reception", 0), 0u);
    completer->Choose(0);
    EXPECT_EQ(to->text(), "61711111111; 61722222222");
    // Recent numbers by their digits.
    QTest::keyClicks(to, QStringLiteral(";61755"));
    EXPECT_TRUE(completer->Suggestions().join('|').contains(QStringLiteral("61755556666")))
        << completer->Suggestions().join('|').toStdString();
}

TEST_F(ToFieldCompletionTest, WithoutAHistoryOrWithABrokenOneTheFieldIsAsEver) {
    // The pass without a file has to come first, since the second one leaves its broken file in
    // the shared folder.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken file" : "no file");
        // The 15 characters and the zero byte form the 16-byte header of an SQLite database, so
        // the file looks like one until the rest is read. The zero is added separately because a
        // string built from a literal would end at it.
        if (broken)
            WriteAll(historyFile, std::string("SQLite format 3") + std::string(1, '\0') + std::string(2000, 'x'));
        const std::string before = broken ? ReadAll(historyFile) : std::string();
        auto dialog = Dialog();
        QLineEdit* to = To(*dialog);
        CToFieldCompleter* completer = Completer(*dialog);
        to->setFocus();
        // Both pieces would find entries in the history that FillHistory writes.
        QTest::keyClicks(to, QStringLiteral("acc;617"));
        EXPECT_EQ(to->text(), "acc;617");
        EXPECT_FALSE(completer->Completer()->popup()->isVisible());
        EXPECT_TRUE(completer->Suggestions().isEmpty());
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(std::filesystem::exists(historyFile), broken);  // not made by typing
        if (broken) {
            EXPECT_EQ(ReadAll(historyFile), before);
        }
    }
}

}  // namespace
