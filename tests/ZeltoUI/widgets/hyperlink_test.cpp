/*
 * Checks the link label: how it fits itself to its text, what a click does and which colour it
 * shows. A click hands the URL to an opener that works off the calling thread, and the result
 * comes back on the event loop, so the tests wait for openFinished before they look at the visited
 * state or the warnings. Openers are either functions given to SetOpener or a script placed first
 * on PATH. Message boxes are caught by RecordingMessageBoxes, which has to exist before the click.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <future>

#include "ZeltoUI/widgets/hyperlink.h"
#include "ZeltoUI/widgets/hyperlink_text.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/recording_message_boxes.h"

namespace zelto::ui {
namespace {

// Which edge of the old rectangle must survive the fit. Both false means centred: the two edges
// move and the middle stays.
struct FitCase {
    const char* name;
    Qt::Alignment alignment;
    bool keepsLeft;
    bool keepsRight;
};

TEST(CHyperLink, FitKeepsTheEdgeItsAlignmentNames) {
    const FitCase cases[] = {
        {"left", Qt::AlignLeft | Qt::AlignTop, true, false},
        {"right", Qt::AlignRight | Qt::AlignTop, false, true},
        {"centre", Qt::AlignHCenter | Qt::AlignTop, false, false},
    };
    for (const auto& c : cases) {
        QWidget parent;
        // Declared after its parent so that it is destroyed first; a parent destroyed earlier
        // would delete this stack object.
        CHyperLink link(QStringLiteral("Help"), &parent);
        link.setAlignment(c.alignment);
        // Far wider than the word "Help", so the fit must move at least one edge. The rectangle
        // spans x 100 to 399: a left-aligned link still starts at 100, a right-aligned one still
        // ends at 399.
        const QRect before(100, 40, 300, 40);
        link.setGeometry(before);
        // Setting the URL is what triggers the fit, so alignment and geometry have to be in place
        // before it.
        link.SetURL(QStringLiteral("https://help.invalid/"));
        QRect after = link.geometry();
        EXPECT_EQ(after.width(), link.fontMetrics().horizontalAdvance(QStringLiteral("Help"))) << c.name;
        EXPECT_EQ(after.top(), before.top()) << c.name;
        // Comparing two truth values also proves that the other edge did move.
        EXPECT_EQ(after.left() == before.left(), c.keepsLeft) << c.name;
        EXPECT_EQ(after.right() == before.right(), c.keepsRight) << c.name;
        if (!c.keepsLeft && !c.keepsRight) {
            // An odd amount of spare width cannot be halved evenly, hence one pixel of tolerance.
            EXPECT_LE(std::abs(after.center().x() - before.center().x()), 1) << c.name;
        }
    }
}

TEST(CHyperLink, VerticalCentringAndEmptyTextTakesTheUrl) {
    QWidget parent;
    CHyperLink link(QString(), &parent);
    link.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    link.setGeometry(10, 10, 200, 60);
    // With no text of its own the link shows the URL, and the fit then uses that text. Vertically
    // it stays centred on the old rectangle, again within a pixel.
    link.SetURL(QStringLiteral("https://portal.invalid/login"));
    EXPECT_EQ(link.text(), QStringLiteral("https://portal.invalid/login"));
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://portal.invalid/login"));
    EXPECT_LE(std::abs(link.geometry().center().y() - QRect(10, 10, 200, 60).center().y()), 1);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

// Clicks and waits for the opener's answer, which comes on the event loop.
bool ClickAndWait(CHyperLink& link) {
    // The spy has to exist before the click. wait() notices only signals emitted after it starts,
    // so one that came during Click() is found by the count; without that check the test would
    // wait for a second signal.
    QSignalSpy finished(&link, &CHyperLink::openFinished);
    link.Click();
    return finished.count() > 0 || finished.wait(20000);
}

TEST(CHyperLink, ClickOpensAndTurnsVisited) {
    RecordingMessageBoxes boxes;
    CHyperLink link(QStringLiteral("here"), nullptr, 7);
    // The order is normal, visited, hover, as the colour checks of this test and the hover test
    // show.
    link.SetColours(Qt::red, Qt::green, Qt::blue);
    link.SetURL(QStringLiteral("https://portal.invalid/"));
    QStringList opened;
    // The opener runs on another thread, so the list is read only after openFinished has arrived.
    link.SetOpener([&](const QString& url) {
        opened << url;
        return kOpenSucceeded;
    });
    EXPECT_EQ(link.TextColour(), QColor(Qt::red));
    ASSERT_TRUE(ClickAndWait(link));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://portal.invalid/")});
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.TextColour(), QColor(Qt::green));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(CHyperLink, FailedOpenWarnsAndStaysUnvisited) {
    RecordingMessageBoxes boxes;
    CHyperLink link(QStringLiteral("here"));
    link.SetURL(QStringLiteral("/no/such/file.pdf"));
    ASSERT_TRUE(ClickAndWait(link));  // the real opener: a local file that does not exist
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, HyperlinkErrorMessage(kOpenFileNotFound));
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes.shown[0].caption, "Zelto");
    EXPECT_FALSE(link.Visited());

    // Code 5 is the "access denied" result. The recorder keeps the first box, so the new one is at
    // index 1.
    link.SetOpener([](const QString&) { return 5; });
    ASSERT_TRUE(ClickAndWait(link));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text,
              "Unable to open hyperlink:\n\nThe operating system denied\naccess to the specified file.");
}

// A desktop opener that answers with `status`, first on $PATH while the test runs.
class FakeOpener {
public:
    explicit FakeOpener(int status) {
        std::string script = dir / "xdg-open";
        // The script appends its first argument to the file "asked" and exits with the chosen
        // status. For status 3 it records the URL and ends with "exit 3".
        WriteAll(script,
                 "#!/bin/sh\necho \"$1\" >> \"" + (dir / "asked") + "\"\nexit " + std::to_string(status) + "\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the directory before it
    // is removed.
    ~FakeOpener() { setenv("PATH", m_oldPath.c_str(), 1); }
    // One line per call: a single line with the URL also proves that the opener ran only once.
    std::string Asked() const { return ReadAll(dir / "asked"); }

private:
    TempDir dir;
    std::string m_oldPath;
};

// One exit status and its expected result; shellCode matters only when opened is false. Status 3
// must give the text of kOpenNoAssociation, and status 4 the "Unknown Error (4)" text.
struct OpenerCase {
    const char* name;
    int status;     // the opener's exit status
    bool opened;    // turns visited, no box
    int shellCode;  // else the box for this code
};

TEST(CHyperLink, TheOpenersExitStatusDecidesBetweenVisitedAndTheWarning) {
    const OpenerCase cases[] = {
        {"opened", 0, true, 0},
        {"no method available (no browser)", 3, false, kOpenNoAssociation},
        {"file not found", 2, false, kOpenFileNotFound},
        {"action failed", 4, false, 4},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so PATH is restored before the next script is installed.
        FakeOpener opener(c.status);
        RecordingMessageBoxes boxes;
        QWidget dialog;
        CHyperLink link(QStringLiteral("Help"), &dialog);
        link.SetURL(QStringLiteral("https://help.invalid/page"));
        ASSERT_TRUE(ClickAndWait(link)) << c.name;
        EXPECT_EQ(opener.Asked(), "https://help.invalid/page\n") << c.name;
        EXPECT_EQ(link.Visited(), c.opened) << c.name;
        if (c.opened) {
            EXPECT_TRUE(boxes.shown.empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
            EXPECT_EQ(boxes.shown[0].text, HyperlinkErrorMessage(c.shellCode)) << c.name;
            EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Warning) << c.name;
        }
    }
}

TEST(CHyperLink, AClickWhileTheOpenerIsAwaitedStartsNoSecondOne) {
    RecordingMessageBoxes boxes;
    std::promise<void> release;
    // A shared_future can be copied, and so can the lambda that captures it; a plain future would
    // make the lambda move-only.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    CHyperLink link(QStringLiteral("here"));
    link.SetURL(QStringLiteral("https://portal.invalid/"));
    // Blocks until the test releases it, which holds the link in its opening state for the second
    // click. The counter is atomic because it is raised on the opener's thread.
    link.SetOpener([&calls, released](const QString&) {
        ++calls;
        released.wait();
        return kOpenNoAssociation;
    });
    QSignalSpy finished(&link, &CHyperLink::openFinished);
    link.Click();
    EXPECT_TRUE(link.Opening());
    link.Click();
    // Must come before the wait: the opener cannot finish, and the signal cannot arrive, until the
    // promise is fulfilled.
    release.set_value();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_FALSE(link.Opening());
}

TEST(CHyperLink, ClickWithoutUrlTellsTheParent) {
    // The last argument is the number the parent receives with clickedWithoutUrl, so that it can
    // tell which link was clicked.
    CHyperLink link(QStringLiteral("Check For Updates"), nullptr, 1012);
    bool opened = false;
    link.SetOpener([&](const QString&) {
        opened = true;
        return kOpenSucceeded;
    });
    QSignalSpy spy(&link, &CHyperLink::clickedWithoutUrl);
    link.resize(100, 20);
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1012);
    EXPECT_FALSE(opened);
}

TEST(CHyperLink, HoverColourWhileTheMouseIsOver) {
    CHyperLink link(QStringLiteral("Help"));
    link.SetColours(Qt::red, Qt::green, Qt::blue);
    link.resize(100, 20);
    link.show();
    QTest::mouseMove(&link, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), link.mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Delivered synchronously, so the hover state can be checked on the next line whatever the
    // platform did with the simulated move.
    QApplication::sendEvent(&link, &move);
    EXPECT_TRUE(link.Hovering());
    EXPECT_EQ(link.TextColour(), QColor(Qt::blue));
    // The timer notices the mouse has gone.
    QCursor::setPos(link.mapToGlobal(QPoint(500, 500)));
    // Polls for about one second at most and stops as soon as the link has noticed.
    for (int i = 0; i < 50 && link.Hovering(); ++i) QTest::qWait(20);
    EXPECT_FALSE(link.Hovering());
    EXPECT_EQ(link.TextColour(), QColor(Qt::red));
}

}  // namespace
}  // namespace zelto::ui
