/*
 * Drives the Print-to-Fax dialog in-process against a temporary program folder and checks what the
 * user sees, what becomes of the PDF and what is logged. Open() writes Settings.ini from the
 * settings vector, builds the dialog on Environment(), hands it a spooler command line and shows
 * it, so a test must change settings or the PDF before that call. The dialog deletes its PDF when
 * it goes away, so tests that open several dialogs write the file again in between. Messages are
 * recorded in boxes, except in the end-request test, which needs real ones with their own event
 * loops.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "ZeltoUI/print_to_fax/about_dialog.h"
#include "ZeltoUI/print_to_fax/fax_fields.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "common/ini.h"
#include "common/update/update_check.h"
#include "common/update/update_transport.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/log_files.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"

namespace zelto::ui {
namespace {

namespace fs = std::filesystem;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slash is part of the value, because file names are appended to folder directly here
        // and in the tests.
        folder = install.path() + "/";
        pdf = folder + "ZeltoSpooler_01052024-090307-000.pdf";
        WriteAll(pdf, "%PDF-1.4 test document\n%%EOF\n");
        // The token is stored in encoded form, since the settings reader decodes it; a plain one
        // would not come back as typed.
        settings = {{"TOKEN", EncodeToken("tok-123")},
                    {"DEFAULT_EMAIL", "office@example.com"},
                    {"DEFAULT_FROM_FAX_NO", "+61 7 3333 4444"}};
    }
    void WriteSettings() {
        CIni ini(folder + "Settings.ini");
        // A failed ASSERT leaves just this function, so the calling test still goes on after the
        // failure is recorded.
        ASSERT_TRUE(ini.WriteStrings(settings));
    }
    PrintToFaxEnvironment Environment() {
        PrintToFaxEnvironment env;
        env.programFolder = folder;
        env.logFolder = folder + "LOG/";
        std::filesystem::create_directories(env.logFolder);
        // Both the print server and the update source point at the local machine, so no request
        // made with this environment goes out to the network.
        env.defaultPrintServer = "http://127.0.0.1:1/";
        env.updateSource = {"http://127.0.0.1:1/version.json", ""};
        env.makeUpdateTransport = [] { return std::make_unique<CVorelUpdateTransport>(); };
        env.submit = &SubmitFax;
        return env;
    }
    // Hands back a dialog that is started and visible. It works on the fixture's folder and PDF,
    // and its destructor removes the PDF.
    std::unique_ptr<CZeltoUIDlg> Open() {
        WriteSettings();
        auto dlg = std::make_unique<CZeltoUIDlg>(Environment());
        // The path and the document name are quoted, so the blank in "Invoice 12" does not split
        // the name; PdfPath() and DocName() give both back without the quotes.
        dlg->SetCommandLine("-fromspooler -pages 2 \"" + pdf + "\" \"Invoice 12\"");
        EXPECT_TRUE(dlg->Start());
        dlg->show();
        return dlg;
    }
    template <class T>
    static T* Child(QWidget& dlg, const char* name) {
        // Finds the control by object name at any depth below the dialog. The type must match as
        // well, so a renamed control and one of another class both end in a null pointer, reported
        // under the name asked for.
        T* w = dlg.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void Type(QWidget& dlg, const char* field, const char* text) {
        // Replaces the whole text in one step without key events, so a default from the settings
        // does not remain in front of it.
        Child<QLineEdit>(dlg, field)->setText(QString::fromUtf8(text));
    }

    TempDir install;
    std::string folder, pdf;
    // Entries for Settings.ini. TOKEN has to stay first, because
    // FailedChecksKeepTheDialogAndThePdf empties and restores it as settings[0].
    std::vector<std::pair<std::string, std::string>> settings;
    RecordingMessageBoxes boxes;
};

TEST_F(DialogTest, ControlsTextsAndLimits) {
    auto dlg = Open();
    // The caption, with the document's name so that several open dialogs can be told apart.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Zelto - Print to Fax - Invoice 12"));
    QStringList labels;
    // Collects hidden labels too, which is why "Client Reference" and "Header" are found here
    // although both are checked to be invisible further down.
    for (QLabel* l : dlg->findChildren<QLabel*>()) labels << l->text();
    for (const char* text :
         {"To Fax Number(s)*      (include country code,  separate numbers with ;)  ", "From Fax Number",
          "Confirmation Email ", "Subject", "Client Reference", "Header", "Check For Updates"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

    auto* to = Child<QLineEdit>(*dlg, "editTo");
    EXPECT_EQ(to->placeholderText(), QStringLiteral("Example: 61711111111;61722222222"));
    EXPECT_EQ(Child<QLineEdit>(*dlg, "editFrom")->text(), QStringLiteral("+61 7 3333 4444"));
    EXPECT_EQ(Child<QLineEdit>(*dlg, "editEmail")->text(), QStringLiteral("office@example.com"));
    for (const char* limited : {"editEmail", "editSubject", "editReference", "editHeader"})
        EXPECT_EQ(Child<QLineEdit>(*dlg, limited)->maxLength(), 255) << limited;
    // To takes a list of numbers separated by semicolons, which the 255 characters of the other
    // fields could cut off in the middle of a number.
    EXPECT_GT(to->maxLength(), 255);
    EXPECT_GT(Child<QLineEdit>(*dlg, "editFrom")->maxLength(), 255);

    auto* reference = Child<QLineEdit>(*dlg, "editReference");
    EXPECT_EQ(reference->text(), QStringLiteral("Sent from Print Driver"));
    // Child widgets count as visible only once their window is shown, so these checks say
    // something just because Open() has already shown the dialog.
    EXPECT_FALSE(reference->isVisible());
    EXPECT_FALSE(reference->isEnabled());
    EXPECT_FALSE(Child<QLabel>(*dlg, "labelReference")->isVisible());
    EXPECT_FALSE(Child<QLineEdit>(*dlg, "editHeader")->isVisible());
    EXPECT_FALSE(Child<QLabel>(*dlg, "labelHeader")->isVisible());

    auto* hq = Child<QCheckBox>(*dlg, "chkHighQuality");
    EXPECT_EQ(hq->text(), QStringLiteral("Enable High Quality (additional cost applies)"));
    EXPECT_FALSE(hq->isChecked());
    auto* submit = Child<QPushButton>(*dlg, "btnSubmit");
    EXPECT_EQ(submit->text(), QStringLiteral("&Submit"));
    // Being the default button, it is the one that Enter presses in the dialog.
    EXPECT_TRUE(submit->isDefault());

    auto* link = Child<CHyperLink>(*dlg, "linkUpdates");
    EXPECT_EQ(link->toolTip(), QStringLiteral("Click here to check for updates"));
    EXPECT_EQ(link->TextColour(), QColor(0, 0, 255));
    // With no URL the link has no page to open; a click leads to the update question instead, as
    // the last test checks.
    EXPECT_TRUE(link->URL().isEmpty());

    // Tab order follows the template.
    std::vector<QWidget*> order;
    // The focus chain is a ring of all widgets in the window, labels and hidden fields included,
    // so the inner loop steps over whatever Tab would not stop at. Six stops are collected to
    // match the six expected ones; with fewer in the dialog the walk would come round to editTo
    // again and the comparison would fail.
    QWidget* w = to;
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()) w = w->nextInFocusChain();
        order.push_back(w);
    }
    std::vector<QWidget*> expected = {to,
                                      Child<QLineEdit>(*dlg, "editFrom"),
                                      Child<QLineEdit>(*dlg, "editEmail"),
                                      Child<QLineEdit>(*dlg, "editSubject"),
                                      hq,
                                      submit};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(dlg->PdfPath(), pdf);
    EXPECT_EQ(dlg->DocName(), "Invoice 12");
}

// Only the value "1" keeps Print to Fax on, so an empty value and "yes" switch it off just as "0"
// does. A missing entry is different: it leaves the feature on, which is why the other tests can
// do without one.
TEST_F(DialogTest, PrintToFaxSwitchedOffDeletesThePdfAndShowsNothing) {
    for (const char* value : {"0", "", "yes"}) {
        WriteAll(pdf, "%PDF");
        settings.push_back({"ISPRINTTOFAX", value});
        WriteSettings();
        CZeltoUIDlg dlg(Environment());
        dlg.SetCommandLine("-fromspooler -pages 1 \"" + pdf + "\" \"Doc\"");
        EXPECT_FALSE(dlg.Start()) << value;
        // The dialog object still exists at this point, so the file was removed by the refused
        // start and not by the destructor.
        EXPECT_FALSE(fs::exists(pdf)) << value;
        EXPECT_FALSE(dlg.isVisible());
        // Takes the entry out again so that the next round writes a single ISPRINTTOFAX line with
        // its own value.
        settings.pop_back();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// Each case must give exactly one message and leave the dialog open with its input. In "short
// number" the first number has 11 digits and passes, but 12345 has five, below the minimum of ten,
// so nothing is submitted at all.
TEST_F(DialogTest, FailedChecksKeepTheDialogAndThePdf) {
    struct Case {
        const char* name;
        bool token;
        const char* to;
        const char* email;
        const char* message;
    };
    const Case cases[] = {
        {"no token, fields empty", false, "", "", kNoTokenMessage},
        {"no number", true, "", "", kNoNumberMessage},
        {"short number", true, "61711111111;12345", "", kBadNumberMessage},
        {"bad e-mail", true, "61711111111", "a@b.cdef", kBadEmailMessage},
    };
    for (const auto& c : cases) {
        // Must happen before Open(), which writes the settings to the file that the dialog reads.
        if (!c.token) settings[0].second = "";
        WriteAll(pdf, "%PDF");  // the dialog of the previous case took its file along
        auto dlg = Open();
        Type(*dlg, "editTo", c.to);
        // Overwrites the default address from the settings even when the case has none, so that
        // the case alone decides what is checked.
        Type(*dlg, "editEmail", c.email);
        // Drops whatever was recorded while opening, so the count below covers the click alone.
        boxes.shown.clear();
        QTest::mouseClick(Child<QPushButton>(*dlg, "btnSubmit"), Qt::LeftButton);
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes.shown[0].text, c.message) << c.name;
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error) << c.name;
        EXPECT_EQ(boxes.shown[0].caption, "Zelto") << c.name;
        EXPECT_TRUE(dlg->isVisible()) << c.name;
        EXPECT_FALSE(dlg->Submitting()) << c.name;
        EXPECT_EQ(Child<QLineEdit>(*dlg, "editTo")->text(), QString::fromUtf8(c.to)) << c.name;
        EXPECT_TRUE(fs::exists(pdf)) << c.name;
        settings[0].second = EncodeToken("tok-123");
    }
}

TEST_F(DialogTest, EveryWayOfClosingDeletesThePdf) {
    {
        auto dlg = Open();
        // QDialog answers Escape with reject(), hence the Rejected result below.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(fs::exists(pdf));
    }
    WriteAll(pdf, "%PDF");
    {
        auto dlg = Open();
        EXPECT_TRUE(dlg->close());  // the close box
        EXPECT_FALSE(fs::exists(pdf));
    }
    WriteAll(pdf, "%PDF");
    {
        auto dlg = Open();
        // Shows that opening leaves the file alone, so its absence after the block is the work of
        // the destructor.
        EXPECT_TRUE(fs::exists(pdf));
    }  // the dialog goes away without being closed
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(boxes.shown.empty());
}

// A request from outside reaches the dialog while something runs its own loop on top
// of it; that goes first, then the dialog closes as a close by the user would.
TEST_F(DialogTest, AnEndRequestClosesWhatIsOpenOnTopThenTheDialog) {
    struct Case {
        const char* name;
        // The call has to block in an event loop of its own, because the end request is delivered
        // from inside that loop.
        std::function<void(CZeltoUIDlg&)> openOnTop;  // returns when what it opened has gone
    };
    // The first case relies on the To field being empty after Open(): with a token present, OnOK()
    // stops at the missing number and shows its message.
    const Case cases[] = {
        {"a failed check's message", [](CZeltoUIDlg& d) { d.OnOK(); }},
        {"the About box", [](CZeltoUIDlg& d) { d.OnSysCommand(kCommandAbout); }},
        {"the update question", [](CZeltoUIDlg& d) { d.AskAndCheckForUpdates(); }},
    };
    // The recorder opens no window and runs no loop, so with it there would be nothing on top for
    // the request to close.
    SetMessageBoxes(nullptr);  // the real boxes, each with its own loop
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(pdf, "%PDF");
        auto dlg = Open();
        QString onTop;
        // Queued now, but run only when the loop started by openOnTop handles events. By then the
        // box is up, and its class name is noted before EndRun() takes it down.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) onTop = QString::fromUtf8(w->metaObject()->className());
            dlg->EndRun("SIGTERM");
        });
        // Should the request miss what is on top, the test fails instead of hanging.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        rescue.start(20000);
        c.openOnTop(*dlg);
        // A single-shot timer is inactive once it has fired, so a timer still running means that
        // the request closed the box and not the rescue.
        EXPECT_TRUE(rescue.isActive()) << "what was on top stayed open";
        rescue.stop();

        EXPECT_FALSE(onTop.isEmpty());
        // The dialog itself could be the active modal widget, so a name alone would not prove that
        // something lay above it.
        EXPECT_NE(onTop, QStringLiteral("zelto::ui::CZeltoUIDlg"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(dlg->Ending());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_NE(ReadLogs(folder + "LOG").find("Ended by SIGTERM: no submission was under way"), std::string::npos);
        // A second request finds nothing more to do.
        dlg->EndRun("SIGHUP");
        EXPECT_EQ(ReadLogs(folder + "LOG").find("SIGHUP"), std::string::npos);
        // Without this the next case could find the "Ended by SIGTERM" line of this one.
        // Environment() creates the folder again.
        fs::remove_all(folder + "LOG");
    }
    SetMessageBoxes(&boxes);
}

// An empty command line does not stop the dialog from starting. The missing document shows up only
// after the fields have passed their checks, and the dialog then stays open.
TEST_F(DialogTest, NoDocumentOnTheCommandLine) {
    WriteSettings();
    CZeltoUIDlg dlg(Environment());
    dlg.SetCommandLine("");
    ASSERT_TRUE(dlg.Start());
    dlg.show();
    Type(dlg, "editTo", "61711111111");
    dlg.OnOK();
    // Waits up to 500 times 10 ms, about five seconds. qWait() keeps the event loop going, which a
    // plain sleep would not, so the submission can report its end.
    for (int i = 0; i < 500 && dlg.Submitting(); ++i) QTest::qWait(10);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Unable to open the Fax document.");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(DialogTest, SystemMenuEntriesAndAboutBox) {
    auto dlg = Open();
    // The menu is created without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> menu(dlg->CreateSystemMenu(nullptr));
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&About ZeltoUI..."));
    // The action's data holds the command number that OnSysCommand() expects, which ties the menu
    // entry to its handler.
    EXPECT_EQ(actions[1]->data().toInt(), kCommandAbout);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Check for updates..."));
    EXPECT_EQ(actions[3]->data().toInt(), kCommandCheckForUpdates);

    // The About box: title, version, and a package left by an earlier update is removed.
    WriteAll(folder + "ZeltoDriver.Exe", "old package");
    QString title, version;
    // Has to be queued before OnSysCommand(), which does not return while the About box is open.
    // The lambda copies the texts while the box exists and then accepts it, which lets the call
    // return.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about) return;
        title = about->windowTitle();
        version = about->VersionText();
        about->accept();
    });
    dlg->OnSysCommand(kCommandAbout);
    EXPECT_EQ(title, QStringLiteral("About ZeltoUI"));
    EXPECT_EQ(version.toStdString(), AboutVersionText(BuildVersion()));
    EXPECT_FALSE(fs::exists(folder + "ZeltoDriver.Exe"));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DialogTest, LinkIconAndMenuAllAskBeforeChecking) {
    auto dlg = Open();
    auto* link = Child<CHyperLink>(*dlg, "linkUpdates");
    // Another button on the icon or the link is no click.
    QTest::mouseClick(Child<QLabel>(*dlg, "staticIcon"), Qt::MiddleButton, {}, QPoint(2, 2));
    QTest::mouseClick(link, Qt::MiddleButton, {}, QPoint(2, 2));
    EXPECT_TRUE(boxes.shown.empty());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(Child<QLabel>(*dlg, "staticIcon"), Qt::LeftButton, {}, QPoint(2, 2));
    dlg->OnSysCommand(kCommandCheckForUpdates);
    // One question each for the link, the icon and the menu entry; the two middle clicks before
    // them add none.
    ASSERT_EQ(boxes.shown.size(), 3u);
    for (const auto& m : boxes.shown) {
        EXPECT_EQ(m.text, kAskCheckForUpdates);
        EXPECT_EQ(m.icon, MessageIcon::Question);
        EXPECT_EQ(m.buttons, MessageButtons::YesNo);
    }
    EXPECT_EQ(link->text(), QStringLiteral("Check For Updates"));
    EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
}  // namespace zelto::ui
