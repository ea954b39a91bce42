// The tray: its menu, the default item, the commands, and a desktop without a
// notification area.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include <string>
#include <vector>

#include "ZeltoUI/settings/tray_addresses.h"
#include "ZeltoUI/settings/tray_dialog.h"
#include "ZeltoUI/widgets/hyperlink_text.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"

namespace {

using zelto::ui::CTrayDialog;
using zelto::ui::CZeltoTrayDlg;

// A tray on a desktop that has a notification area (the offscreen platform has none).
template <class Base>
class WithArea : public Base {
public:
    using Base::Base;
    using Base::OnTrayIconLeftDoubleClick;
    using Base::OnTrayIconLeftDown;

protected:
    // The answer is fixed so that AddIcon can succeed offscreen; the using declarations above make
    // the two click handlers public, so a test can call them without a real icon to click.
    bool NotificationAreaAvailable() const override { return true; }
};

// Separators become "---", so one vector comparison checks the labels, their order and the places
// of the dividing lines. The labels keep their "&".
std::vector<std::string> Texts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    return texts;
}

TEST(TrayDialog, MenuOffersSettingsHistoryWebsiteHelpAndExit) {
    CZeltoTrayDlg tray([] {});
    // An ASSERT, because the lines below dereference the menu.
    ASSERT_NE(tray.TrayMenu(), nullptr);
    EXPECT_EQ(Texts(tray.TrayMenu()),
              (std::vector<std::string>{"&Settings", "Fax &History", "---", "Zelto Website", "&Help", "---", "&Exit"}));
    // Ties the accessors to the positions in the menu: the other tests trigger SettingsAction()
    // and HistoryAction() and rely on these being the items a user sees.
    EXPECT_EQ(tray.TrayMenu()->actions().at(0), tray.SettingsAction());
    EXPECT_EQ(tray.TrayMenu()->actions().at(1), tray.HistoryAction());
}

TEST(TrayDialog, HistoryItemOpensTheHistoryAndNotTheSettings) {
    int settings = 0, history = 0;
    CZeltoTrayDlg tray([&] { ++settings; });
    // openHistory is still an empty std::function here, and calling one throws. The count of 1
    // below also shows that this early choice is not kept and carried out later.
    tray.HistoryAction()->trigger();  // nothing to open yet: no harm
    tray.openHistory = [&] { ++history; };
    tray.HistoryAction()->trigger();
    EXPECT_EQ(history, 1);
    EXPECT_EQ(settings, 0);
}

TEST(TrayDialog, SettingsBecomesTheDefaultItemFromTheSecondOpening) {
    CZeltoTrayDlg tray([] {});
    QMenu* menu = tray.TrayMenu();
    std::vector<QAction*> defaults;
    // The default item is sampled at the moment the menu is about to show. Three openings give
    // none, Settings, Settings.
    QObject::connect(menu, &QMenu::aboutToShow, [&] { defaults.push_back(menu->defaultAction()); });
    for (int i = 0; i < 3; ++i) {
        menu->popup(QPoint(10, 10));
        // Closing the menu makes the next popup() a new opening.
        menu->hide();
    }
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[0], nullptr);
    EXPECT_EQ(defaults[1], tray.SettingsAction());
    EXPECT_EQ(defaults[2], tray.SettingsAction());
}

TEST(TrayDialog, WithoutANotificationAreaTheTrayEndsAtOnce) {
    CZeltoTrayDlg tray([] {});
    EXPECT_FALSE(tray.AddIcon());
    EXPECT_FALSE(tray.TrayIsVisible());
    // Were a loop to run, this would end it after marking that it ran.
    bool loopRan = false;
    // A zero timer fires only once an event loop runs, so an exec() that returns at once leaves
    // loopRan false. The tray is the timer's context: destroying it cancels the pending call.
    QTimer::singleShot(0, &tray, [&] {
        loopRan = true;
        tray.ExitAction()->trigger();
    });
    EXPECT_EQ(tray.exec(), QDialog::Rejected);
    EXPECT_FALSE(loopRan);
}

TEST(TrayDialog, IconCarriesTheTooltipAndExitEndsTheRun) {
    WithArea<CZeltoTrayDlg> tray([] {});
    ASSERT_TRUE(tray.AddIcon());
    EXPECT_TRUE(tray.TrayIsVisible());
    EXPECT_EQ(tray.TrayToolTip(), "Zelto");
    // Only the icon shows; the dialog's own window stays hidden.
    EXPECT_FALSE(tray.isVisible());
    bool inLoop = false;
    // The state has to be sampled inside the loop, because the icon is already gone when exec()
    // returns.
    QTimer::singleShot(0, &tray, [&] {
        inLoop = tray.TrayIsVisible() && !tray.isVisible();
        tray.ExitAction()->trigger();
    });
    // Exit gives Accepted. Rejected is the result when there is no notification area or when the
    // tray is switched off in the settings.
    EXPECT_EQ(tray.exec(), QDialog::Accepted);
    EXPECT_TRUE(inLoop);
    EXPECT_FALSE(tray.TrayIsVisible());  // the icon goes with the run
}

TEST(TrayDialog, SettingsRunsTheDialogAndTrayOffEndsTheRun) {
    struct Case {
        const char* name;
        std::vector<bool> trayAfter;  // TRAY after each settings dialog
        int settingsRuns;
    };
    for (const Case& c : {Case{"StaysOnThenOff", {true, true, false}, 3}, Case{"OffAtOnce", {false}, 1}}) {
        int runs = 0;
        size_t asked = 0;
        // Each question takes the next planned answer, and at() throws if the tray asks once too
        // often. With {true, true, false} the first two choices keep the tray and the third ends
        // it, so runs and asked both reach 3.
        WithArea<CZeltoTrayDlg> tray([&] { ++runs; }, nullptr, [&] { return c.trayAfter.at(asked++); });
        ASSERT_TRUE(tray.AddIcon());
        // Choose "&Settings" until the tray ends; at most once per planned answer.
        for (size_t i = 0; i < c.trayAfter.size(); ++i)
            QTimer::singleShot(0, &tray, [&] { tray.SettingsAction()->trigger(); });
        EXPECT_EQ(tray.exec(), QDialog::Rejected) << c.name;
        EXPECT_EQ(runs, c.settingsRuns) << c.name;
        EXPECT_EQ(asked, c.trayAfter.size()) << c.name;
        EXPECT_FALSE(tray.TrayIsVisible()) << c.name;
    }
}

TEST(TrayDialog, WebsiteAndHelpOpenTheBuiltInAddresses) {
    CZeltoTrayDlg tray([] {});
    std::vector<std::string> opened;
    // Replacing openUrl records the address instead of starting a browser.
    tray.openUrl = [&](const QString& url) { opened.push_back(url.toStdString()); };
    tray.WebsiteAction()->trigger();
    tray.HelpAction()->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], zelto::ui::BuiltInPortalUrl());
    EXPECT_EQ(opened[1], zelto::ui::BuiltInHelpUrl());
    // The two comparisons above would also hold if both built-in addresses were the same or empty.
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_FALSE(opened[0].empty());
}

// With no browser the desktop's opener exits 3: the menu item says so instead of
// doing nothing.
TEST(TrayDialog, WebsiteThatCannotOpenWarns) {
    TempDir dir;
    std::string opener = dir / "xdg-open";
    WriteAll(opener, "#!/bin/sh\nexit 3\n");
    // The script must be executable, or the search along PATH passes over it.
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    // Copied into a string, since setenv may invalidate the pointer getenv returned.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    zelto::ui::RecordingMessageBoxes boxes;
    {
        CZeltoTrayDlg tray([] {});
        tray.WebsiteAction()->trigger();
        // The opener's answer arrives through the event loop, so the test keeps events running,
        // for at most 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 20000));
    }
    // PATH is put back before the next ASSERT: a failing ASSERT leaves the test at once, and later
    // tests would inherit the fake opener.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, zelto::ui::HyperlinkErrorMessage(zelto::ui::kOpenNoAssociation));
    EXPECT_EQ(boxes.shown[0].icon, zelto::MessageIcon::Warning);
}

TEST(TrayDialog, LeftClicksDoNothing) {
    // The settings callback itself reports the failure, so a click that opens the settings is
    // caught at whichever handler causes it.
    WithArea<CZeltoTrayDlg> tray([] { ADD_FAILURE() << "no settings on a left click"; });
    ASSERT_TRUE(tray.AddIcon());
    tray.OnTrayIconLeftDown(QPoint(1, 1));
    tray.OnTrayIconLeftDoubleClick(QPoint(1, 1));
    EXPECT_TRUE(tray.TrayIsVisible());
    EXPECT_FALSE(tray.isVisible());
}

TEST(TrayDialog, BaseDialogComesBackFromTheTrayOnDoubleClick) {
    // The base class alone, whose double click differs from that of CZeltoTrayDlg: it brings the
    // dialog back and removes the icon.
    WithArea<CTrayDialog> dlg;
    dlg.show();
    dlg.showMinimized();
    // Lets events still queued by the minimizing be handled before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.TrayIsVisible());
    EXPECT_FALSE(dlg.isVisible());
    dlg.OnTrayIconLeftDoubleClick(QPoint(1, 1));
    EXPECT_FALSE(dlg.TrayIsVisible());
    EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
