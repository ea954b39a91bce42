// Local signals between programs of one user, and the service signal on top of them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZeltoUI/settings/service_signal.h"
#include "platform/local_signal.h"
#include "temp_dir.h"

namespace {

using platform::LocalSignalListener;
using platform::SendLocalSignal;

// Points the runtime folder at a fresh private folder for one test.
class LocalSignal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // The signal code refuses a folder that others can enter, so the tests depend on this
        // mode.
        chmod(dir.path().c_str(), 0700);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // The text is copied because the setenv below may invalidate the pointer from getenv.
        saved = old ? old : "";
        // Keeps an unset variable apart from an empty one; saved is "" for both, and TearDown has
        // to restore the right one.
        hadOld = old != nullptr;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    TempDir dir;
    std::string saved;
    bool hadOld = false;
};

TEST_F(LocalSignal, NobodyListeningIsAFailedSendThatDoesNotBlock) {
    EXPECT_FALSE(SendLocalSignal("ZeltoService", "133"));
    // This call returns nothing to check; the test is that it comes back with no listener there.
    zelto::ui::SignalFaxToPrintService();  // quietly nothing
}

TEST_F(LocalSignal, ListenerGetsEveryMessageInOrderWithoutBlocking) {
    LocalSignalListener listener("ZeltoService");
    ASSERT_TRUE(listener.IsListening());
    EXPECT_GE(listener.NativeHandle(), 0);
    EXPECT_TRUE(listener.ReceiveAll().empty());  // nothing waits: returns at once

    // Messages wait in the socket until they are read, so all three can be sent before the single
    // ReceiveAll. The empty one counts as a message of its own, and the service signal sends the
    // same "133" as the first line.
    EXPECT_TRUE(SendLocalSignal("ZeltoService", "133"));
    EXPECT_TRUE(SendLocalSignal("ZeltoService", ""));
    zelto::ui::SignalFaxToPrintService();
    EXPECT_EQ(listener.ReceiveAll(), (std::vector<std::string>{"133", "", "133"}));
    EXPECT_TRUE(listener.ReceiveAll().empty());

    // Other names do not reach it.
    EXPECT_FALSE(SendLocalSignal("Zelto Settings", "raise"));
    EXPECT_TRUE(listener.ReceiveAll().empty());
}

TEST_F(LocalSignal, SecondListenerIsRefusedAndTheNameIsFreeAgainAfterTheFirst) {
    {
        LocalSignalListener first("Zelto Settings");
        ASSERT_TRUE(first.IsListening());
        // The name belongs to the first listener as long as it lives. The refused one is still
        // usable as an object, with handle -1 and no messages, and does not disturb the first,
        // which gets the next signal.
        LocalSignalListener second("Zelto Settings");
        EXPECT_FALSE(second.IsListening());
        EXPECT_EQ(second.NativeHandle(), -1);
        EXPECT_TRUE(second.ReceiveAll().empty());
        EXPECT_TRUE(SendLocalSignal("Zelto Settings", "raise"));
        EXPECT_EQ(first.ReceiveAll(), std::vector<std::string>{"raise"});
    }
    // The block has ended and destroyed the first listener, so nobody answers until a new one
    // takes the name.
    EXPECT_FALSE(SendLocalSignal("Zelto Settings", "raise"));
    LocalSignalListener again("Zelto Settings");
    EXPECT_TRUE(again.IsListening());
}

TEST_F(LocalSignal, SocketLeftByADeadListenerIsReplaced) {
    // What a killed listener leaves behind: a socket file nobody reads.
    {
        LocalSignalListener dead("ZeltoService");
        ASSERT_TRUE(dead.IsListening());
    }
    WriteAll(dir / "ZeltoService.signal", "stale");
    // A file at the listener's path is not taken for a listener: the send fails, and the next
    // listener replaces the file.
    EXPECT_FALSE(SendLocalSignal("ZeltoService", "133"));
    LocalSignalListener listener("ZeltoService");
    ASSERT_TRUE(listener.IsListening());
    EXPECT_TRUE(SendLocalSignal("ZeltoService", "133"));
    EXPECT_EQ(listener.ReceiveAll(), std::vector<std::string>{"133"});
}

TEST_F(LocalSignal, FolderOthersCanEnterIsRefused) {
    // A shared folder could hold a socket someone else planted.
    chmod(dir.path().c_str(), 0755);
    // Mode 0755 lets group and others in. Both ends check the folder, so the sender refuses it as
    // well as the listener.
    LocalSignalListener listener("ZeltoService");
    EXPECT_FALSE(listener.IsListening());
    EXPECT_FALSE(SendLocalSignal("ZeltoService", "133"));
}

TEST_F(LocalSignal, SocketIsOpenOnlyToTheUser) {
    LocalSignalListener listener("ZeltoService");
    ASSERT_TRUE(listener.IsListening());
    struct stat st {};
    // The socket lies in the runtime folder under the signal's name with ".signal" added.
    ASSERT_EQ(stat((dir / "ZeltoService.signal").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask 077 keeps the group and other bits: 0700 would give 0, while 0755 would give 055
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(LocalSignal, OverlongMessageIsNotSent) {
    LocalSignalListener listener("ZeltoService");
    ASSERT_TRUE(listener.IsListening());
    // An overlong message is refused as a whole and not cut: 5000 bytes fail and leave nothing in
    // the queue, while 4096 arrive complete. That is why exactly one message waits below.
    EXPECT_FALSE(SendLocalSignal("ZeltoService", std::string(5000, 'x')));
    EXPECT_TRUE(SendLocalSignal("ZeltoService", std::string(4096, 'y')));
    auto got = listener.ReceiveAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(4096, 'y'));
}

}  // namespace
