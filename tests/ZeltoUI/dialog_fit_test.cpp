// Every dialog of ZeltoUI on a 1280x720 screen at scale factor 2 (a 640x360 work area in
// the dialogs' own units): it fits, keeps every control at its smallest size, and gives
// what it gains when enlarged to the controls that can use it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "ZeltoUI/history/address_book_window.h"
#include "ZeltoUI/history/history_window.h"
#include "ZeltoUI/print_to_fax/about_dialog.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/settings/dialog/settings_dialog.h"
#include "ZeltoUI/settings/select_fax_numbers.h"
#include "common/fax_entries.h"
#include "temp_dir.h"

namespace zelto::ui {
namespace {

// What the user must be able to reach in each dialog.
std::vector<QWidget*> Controls(QWidget& dialog) {
    std::vector<QWidget*> found;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&dialog) || w->window() != &dialog) continue;
        // The grid's cells and header scroll with the grid, which is itself checked.
        bool inView = false;
        for (QWidget* p = w->parentWidget(); p && p != &dialog; p = p->parentWidget())
            inView = inView || qobject_cast<QAbstractItemView*>(p);
        if (inView) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
            w->objectName().startsWith(QStringLiteral("link")))
            found.push_back(w);
    }
    return found;
}

// The part of `w` the user can see: within every scroll area's viewport and the dialog.
QRect VisiblePart(QWidget& dialog, QWidget* w) {
    QRect seen(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != &dialog; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
            QWidget* view = area->viewport();
            seen &= QRect(view->mapTo(&dialog, QPoint(0, 0)), view->size());
        }
    }
    return seen & dialog.rect();
}

// Scrolls `w` into view as the user would, then tells whether all of it shows.
bool Reachable(QWidget& dialog, QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && p != &dialog; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            // The whole widget (ensureWidgetVisible shows only a field's text cursor).
            QRect r(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
            area->ensureVisible(r.center().x(), r.center().y(), w->width() / 2 + 1, w->height() / 2 + 1);
        }
    QApplication::processEvents();
    return VisiblePart(dialog, w).size() == w->size();
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>(const TempDir&)> open;
    std::vector<const char*> growing;             // controls that take a share of a larger dialog
    std::vector<const char*> fixedOutsideScroll;  // never scrolled away
};

std::unique_ptr<QDialog> PrintToFax(const TempDir& dir) {
    std::ofstream(dir / "Settings.ini") << "[Settings]\nTOKEN=ZGVtbw==\n";
    PrintToFaxEnvironment env;
    env.programFolder = dir.path() + "/";
    env.defaultPrintServer = "http://127.0.0.1:1/";
    auto dlg = std::make_unique<CZeltoUIDlg>(env);
    dlg->SetCommandLine("-fromspooler -pages 1 \"" + dir.path() + "/none.pdf\" \"Quarterly report\"");
    dlg->Start();
    return dlg;
}

std::unique_ptr<QDialog> Settings(const TempDir& dir) {
    std::ofstream out(dir / "User.ini");
    out << "[Settings]\nCOUNT=3\n";
    for (int i = 0; i < 3; ++i)
        out << "ITEM" << i << "=" << i + 1 << "|" << EncodeToken("tok") << "|6125555010" << i
            << "|Office Laser|1|2024-05-01T09%3A05%3A00|\n";
    out.close();
    SettingsEnvironment env;
    env.settingsFile = dir / "User.ini";
    env.defaultPrintServer = "http://127.0.0.1:1/";
    env.listPrinters = [] { return std::vector<std::string>{"Office Laser", "Reception Ink"}; };
    env.lookup = [](const std::string&, const std::string&, const std::function<bool()>&) { return std::string(); };
    env.signalService = [] {};
    return std::make_unique<CZeltoSettingsDlg>(env);
}

std::unique_ptr<QDialog> About(const TempDir& dir) { return std::make_unique<CAboutDlg>(dir.path() + "/"); }

std::unique_ptr<QDialog> Select(const TempDir&) {
    auto dlg = std::make_unique<CSelectFaxNumbers>();
    dlg->SetAvailableNumbers({"61255550101", "61255550102", "61255550103"});
    dlg->Populate();
    return dlg;
}

std::unique_ptr<QDialog> History(const TempDir& dir) {
    HistoryEnvironment env;
    env.historyFile = dir / "History.db";
    auto dlg = std::make_unique<CHistoryWindow>(env);
    dlg->Load();
    return dlg;
}

// The book window works on a history it does not own; this one brings its own.
struct BookHistory {
    explicit BookHistory(const std::string& file) : history(file) {}
    FaxHistory history;
};
class BookWithHistory : private BookHistory, public CAddressBookWindow {
public:
    explicit BookWithHistory(const std::string& file) : BookHistory(file), CAddressBookWindow(history, {}) {}
};

std::unique_ptr<QDialog> Book(const TempDir& dir) { return std::make_unique<BookWithHistory>(dir / "History.db"); }

const Case kCases[] = {
    {"Print to Fax", PrintToFax, {"editTo", "editSubject"}, {}},
    {"Settings", Settings, {"grid", "editAccessToken"}, {"btnSave", "btnClose", "linkHelp"}},
    {"About", About, {}, {}},
    {"Select fax numbers", Select, {}, {}},
    {"Fax history", History, {"listSent", "editSearch"}, {}},
    {"Address book", Book, {"listBook"}, {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DialogFit : public ::testing::TestWithParam<Case> {};
class DialogGrowth : public ::testing::TestWithParam<Case> {};

TEST(DialogFitScreen, IsA1280x720ScreenAtScale2) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->devicePixelRatio(), 2.0);
    EXPECT_EQ(screen->availableGeometry().size(), QSize(640, 360));
}

TEST_P(DialogFit, FitsTheWorkAreaAndKeepsEveryControlReachable) {
    const Case& c = GetParam();
    TempDir dir;
    auto dlg = c.open(dir);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QRect area = dlg->screen()->availableGeometry();

    EXPECT_TRUE(area.contains(dlg->frameGeometry()))
        << c.name << ": frame " << dlg->frameGeometry().width() << "x" << dlg->frameGeometry().height();
    QSize frame = dlg->frameGeometry().size() - dlg->size();
    EXPECT_LE(dlg->minimumWidth() + frame.width(), area.width()) << c.name;
    EXPECT_LE(dlg->minimumHeight() + frame.height(), area.height()) << c.name;

    // At the first size and at the smallest the user can make it.
    for (QSize size : {dlg->size(), dlg->minimumSize()}) {
        dlg->resize(size);
        QApplication::processEvents();
        std::vector<QWidget*> controls = Controls(*dlg);
        ASSERT_FALSE(controls.empty()) << c.name;
        for (QWidget* w : controls) {
            EXPECT_TRUE(Reachable(*dlg, w))
                << c.name << " at " << size.width() << "x" << size.height() << ": " << w->objectName().toStdString()
                << " " << w->metaObject()->className() << " seen " << VisiblePart(*dlg, w).width() << "x"
                << VisiblePart(*dlg, w).height() << " of " << w->width() << "x" << w->height();
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << c.name << ": " << w->objectName().toStdString();
        }
        for (const char* name : c.fixedOutsideScroll) {
            auto* w = dlg->findChild<QWidget*>(QString::fromUtf8(name));
            ASSERT_NE(w, nullptr) << name;
            // Seen without scrolling anything.
            EXPECT_EQ(VisiblePart(*dlg, w).size(), w->size()) << c.name << ": " << name;
        }
    }
}

// About and the fax number selection are small fixed dialogs; these two grow.
TEST_P(DialogGrowth, GivesTheRoomItGainsToItsFields) {
    const Case& c = GetParam();
    TempDir dir;
    auto dlg = c.open(dir);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->resize(dlg->minimumSize());
    QApplication::processEvents();
    std::vector<QSize> before;
    for (const char* name : c.growing) {
        auto* w = dlg->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr) << name;
        before.push_back(w->size());
    }
    // A larger screen lets the user make the dialog larger than the 640x360 area.
    dlg->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dlg->resize(dlg->minimumSize() + QSize(200, 200));
    QApplication::processEvents();
    for (size_t i = 0; i < c.growing.size(); ++i) {
        auto* w = dlg->findChild<QWidget*>(QString::fromUtf8(c.growing[i]));
        EXPECT_GT(w->width(), before[i].width()) << c.name << ": " << c.growing[i];
    }
    // Controls do not overlap where they show, however the dialog is sized.
    std::vector<QWidget*> controls = Controls(*dlg);
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
            QRect a = VisiblePart(*dlg, controls[i]);
            QRect b = VisiblePart(*dlg, controls[j]);
            EXPECT_FALSE(a.intersects(b)) << c.name << ": " << controls[i]->objectName().toStdString() << " and "
                                          << controls[j]->objectName().toStdString();
        }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* p = param.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(AtScale2, DialogFit, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(AtScale2, DialogGrowth, ::testing::Values(kCases[0], kCases[1], kCases[4], kCases[5]),
                         CaseName);

TEST(DialogFitTitle, NamesTheDocumentInThePrintToFaxTitle) {
    TempDir dir;
    auto dlg = PrintToFax(dir);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Zelto - Print to Fax - Quarterly report");
}

}  // namespace
}  // namespace zelto::ui

// A 1280x720 screen at scale factor 2, set before Qt starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempDir config;
    std::ofstream(config / "screen.json")
        << R"({"screens":[{"name":"small","x":0,"y":0,"width":1280,"height":720,"logicalDpi":96}]})";
    std::string platform = "offscreen:configfile=" + (config / "screen.json");
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return RUN_ALL_TESTS();
}
