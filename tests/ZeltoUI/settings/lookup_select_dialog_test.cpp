// The "Select FaxNumbers" dialog driven like a user: clicks, arrow keys, OK and Esc.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "ZeltoUI/settings/select_fax_numbers.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"

namespace {

using zelto::ui::CSelectFaxNumbers;

const std::vector<std::string> kThree = {"61255550101", "61255550102", "61255550103"};

// One character for each row, with "Select All" first: "..x." means that just the second number is
// checked.
std::string Marks(QListWidget* list) {
    std::string m;
    for (int i = 0; i < list->count(); ++i) m += list->item(i)->checkState() == Qt::Checked ? 'x' : '.';
    return m;
}

QPushButton* Ok(CSelectFaxNumbers& dlg) { return dlg.findChild<QPushButton*>(QStringLiteral("buttonOk")); }

TEST(SelectFaxNumbersDialog, ShowsTheNumbersCheckedAndBoxesDoNotToggleByThemselves) {
    CSelectFaxNumbers dlg;
    dlg.SetAvailableNumbers(kThree);
    // Needed when the dialog is not run with exec(), which fills the list itself.
    dlg.Populate();
    QListWidget* list = dlg.List();
    // Three numbers and the "Select All" row.
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "Select All");
    EXPECT_EQ(list->item(3)->text(), "61255550103");
    EXPECT_EQ(Marks(list), "xxxx");
    EXPECT_EQ(dlg.windowTitle(), "Select FaxNumbers");
    // Without this flag Qt does not toggle a box on a click, so a check changes through the
    // selection alone and a click on the box cannot count twice.
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->flags() & Qt::ItemIsUserCheckable);
    ASSERT_NE(Ok(dlg), nullptr);
    EXPECT_TRUE(Ok(dlg)->isDefault());
}

TEST(SelectFaxNumbersDialog, ClicksAndArrowKeysToggleWhereTheSelectionLands) {
    CSelectFaxNumbers dlg;
    dlg.SetAvailableNumbers(kThree);
    dlg.Populate();
    dlg.show();
    QListWidget* list = dlg.List();
    list->setFocus();
    // Focus alone makes no selection and toggles nothing.
    EXPECT_EQ(Marks(list), "xxxx");

    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list. Unchecking the first number also unchecks "Select All", hence two dots.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(Marks(list), "..xx");
    // The same item again: the selection does not change, nor does the check.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(Marks(list), "..xx");

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Marks(list), "...x");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Marks(list), "....");
    // Going up from row 3 lands on row 2, which was unchecked on the way down and is now checked
    // again.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(Marks(list), "..x.");
    // Home jumps from row 2 to row 0 without landing on row 1, so just "Select All" reacts.
    QTest::keyClick(list, Qt::Key_Home);  // "Select All" checks everything again
    EXPECT_EQ(Marks(list), "xxxx");
}

TEST(SelectFaxNumbersDialog, OkWithNothingCheckedComplainsAndStaysOpen) {
    zelto::ui::RecordingMessageBoxes boxes;
    CSelectFaxNumbers dlg;
    dlg.SetAvailableNumbers(kThree);
    dlg.SetPreselection("61255550102");
    dlg.Populate();
    dlg.show();
    EXPECT_EQ(Marks(dlg.List()), "..x.");
    dlg.List()->setCurrentRow(2);  // unchecks the only checked number
    EXPECT_EQ(Marks(dlg.List()), "....");

    QTest::mouseClick(Ok(dlg), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Atleast one fax number must be selected.");
    EXPECT_EQ(boxes.shown[0].caption, "Zelto");
    EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Error);
    EXPECT_TRUE(dlg.isVisible());
    // A refused OK must not leave a partial result behind.
    EXPECT_EQ(dlg.Result(), "");

    // From "...." row 3 gives "...x" and row 1 then gives ".x.x". The result below follows the
    // list and not the order of selection, so the number ending in 101 comes first.
    dlg.List()->setCurrentRow(3);
    dlg.List()->setCurrentRow(1);
    QTest::mouseClick(Ok(dlg), Qt::LeftButton);
    // Still the one message from before: this time OK does not complain.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Result(), "61255550101,61255550103");
}

TEST(SelectFaxNumbersDialog, EscapeLeavesTheResultEmpty) {
    CSelectFaxNumbers dlg;
    dlg.SetAvailableNumbers(kThree);
    dlg.SetPreselection("61255550101,61255550103");
    std::string seen;
    // exec() blocks in its own event loop, so the key press is queued beforehand and runs once
    // that loop has started. The marks are read there, while the dialog is still open.
    QTimer::singleShot(0, &dlg, [&] {
        seen = Marks(dlg.List());
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(seen, ".x.x");  // exec() filled the list from the preselection
    // Two numbers were checked, but leaving with Escape discards them.
    EXPECT_EQ(dlg.Result(), "");
}

TEST(SelectFaxNumbersDialog, ExecWithOkReturnsTheCheckedNumbers) {
    CSelectFaxNumbers dlg;
    dlg.SetAvailableNumbers(kThree);
    QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(Ok(dlg), Qt::LeftButton); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // Without a preselection every number starts checked. The "Select All" row is checked too but
    // adds nothing to the text.
    EXPECT_EQ(dlg.Result(), "61255550101,61255550102,61255550103");
}

}  // namespace
