#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "ZeltoUI/settings/dialog/fax_to_print_grid.h"

// How the grid's cells show their values and the keyboard focus.
namespace zelto::ui {
namespace {

TEST(PrinterCell, ALongNameEndsInAnEllipsisAndTheWholeNameIsItsTooltip) {
    const std::string longName = "Second floor colour laser by the east window (duplex, A3)";
    CCellComboBox cell;
    cell.SetChoice(PrinterChoice::Parse(longName + "\n" + longName + "\nOffice Laser"));
    cell.resize(120, cell.sizeHint().height());
    QString shown = cell.ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), static_cast<int>(longName.size()));
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(cell.toolTip().toStdString(), longName);

    // A name that fits is shown whole.
    cell.setCurrentIndex(1);
    cell.resize(400, cell.height());
    EXPECT_EQ(cell.ShownText(), QStringLiteral("Office Laser"));
}

// The focused cell on a selected row: its frame must stand out from the row's highlight.
TEST(EnableCell, FocusShowsAFrameThatStandsOutOnAHighlightedRow) {
    QWidget row;
    row.setAutoFillBackground(true);
    QPalette p = row.palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    row.setPalette(p);
    row.resize(60, 30);
    auto* cell = new CCellCheckBox(&row);
    cell->SetText("1");
    cell->setGeometry(row.rect());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QColor highlight = p.color(QPalette::Highlight);
    auto framePixels = [&] {
        QImage image = row.grab().toImage();
        int differing = 0;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, 0) != highlight) ++differing;
        return differing;
    };
    EXPECT_EQ(framePixels(), 0);  // no focus: the row's highlight only
    row.activateWindow();
    cell->Box()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell->Box()->hasFocus(); }));
    EXPECT_EQ(framePixels(), row.width());
}

}  // namespace
}  // namespace zelto::ui
