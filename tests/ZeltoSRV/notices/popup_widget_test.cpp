/*
 * Renders the real popup widget to images and compares them pixel by pixel. The bare skin is the
 * reference: what differs after ShowMessage is the text, which must stay within its area. The
 * fixture sets up skin, fonts and text area before each test, and a global environment supplies
 * the QApplication that widgets need.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>

#include "ZeltoSRV/notices/taskbar_notifier.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

// One application for the whole run, torn down before the process ends.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication refers to argc and argv for as long as it lives, so they are members and not
    // locals of SetUp.
    int m_argc = 1;
    char m_name[18] = "popup_widget_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

class PopupWidget : public ::testing::Test {
protected:
    PopupWidget() : popup(nullptr) {
        popup.LoadSkin(DrawZeltoSkin());
        QFont normal("Arial", 9);
        QFont hover = normal;
        hover.setUnderline(true);
        popup.SetTextFonts(normal, hover);
        popup.SetTextArea(QRect(10, 60, 260, 47));
    }

    // Pixels that differ between two renderings, and how many of them lie outside the text area.
    static std::pair<int, int> Diff(const QImage& a, const QImage& b) {
        int all = 0, outside = 0;
        // Must equal the rectangle given to SetTextArea in the constructor, or text in its proper
        // place would count as outside. It covers x 10 to 269 and y 60 to 106.
        const QRect area(10, 60, 260, 47);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    ++all;
                    if (!area.contains(x, y)) ++outside;
                }
        return {all, outside};
    }

    CTaskbarNotifier popup;
};

TEST_F(PopupWidget, SkinIsTheProductsSizeAndTextStaysInItsArea) {
    EXPECT_EQ(popup.Model().SkinWidth(), 280);
    EXPECT_EQ(popup.Model().SkinHeight(), 132);
    const QImage bare = popup.Render();
    ASSERT_EQ(bare.size(), QSize(280, 132));

    popup.ShowMessage("New Fax on:61711111111 - Printing");
    auto [drawn, outside] = Diff(bare, popup.Render());
    // A loose lower bound, because the exact pixels depend on the fonts installed.
    EXPECT_GT(drawn, 50);
    EXPECT_EQ(outside, 0);

    // Far more text than fits: wrapped and cut, still inside the area.
    popup.ShowMessage(QString("New Fax on:61711111111 - Printing ").repeated(20));
    auto [longDrawn, longOutside] = Diff(bare, popup.Render());
    EXPECT_GT(longDrawn, drawn);
    EXPECT_EQ(longOutside, 0);
}

TEST_F(PopupWidget, SnapshotIsSavedWhenShown) {
    TempDir dir;
    popup.SetSnapshotPath(QString::fromStdString(dir / "popup.png"));
    popup.ShowMessage("New Fax on:61711111111 - Printing");
    QImage saved(QString::fromStdString(dir / "popup.png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(280, 132));
    // QImage compares pixel formats too, and a loaded PNG may have another one than the rendering,
    // so both are converted first.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_ARGB32), popup.Render().convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
