// The printer list from a private cupsd on 127.0.0.1: the queues the user may print to,
// with the suite's own printer recognisable by its queue name.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZeltoUI/settings/enum_printers.h"
#include "loopback.h"
#include "platform/printers.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";

// Starts args[0] by its full path, since posix_spawn does not search PATH, and returns the child's
// pid, or -1 if it could not be started. Input comes from /dev/null, and both output streams go to
// the file. The caller has to wait for the child: AddQueue does so at once, the fixture in
// StopCupsd.
pid_t Spawn(std::vector<std::string> args, const std::string& output, bool ownGroup) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session makes the child the leader of a process group whose id is its own pid.
    // StopCupsd relies on that when it signals -cupsd.
    if (ownGroup) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they were added, so descriptor 1 must be open before it is
    // duplicated to 2. Appending keeps the output of earlier lpadmin runs, which share one file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, the function's own copy, which must not change
    // or go away before posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, and pid has no defined value after a failure,
    // so rc decides.
    return rc == 0 ? pid : -1;
}

class PrinterList : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: cupsd runs as root";
        if (!fs::exists(kCupsd) || !fs::exists(kLpadmin)) GTEST_SKIP() << "cupsd is not installed (package cups)";
        if (!fs::exists("/usr/lib/cups/backend/ipp")) GTEST_SKIP() << "the CUPS ipp backend is missing";
        port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
        // create_directory makes one level at a time, so "spool" has to come before "spool/tmp".
        for (const char* d : {"cups", "spool", "spool/tmp", "state", "cache", "log"}) fs::create_directory(root / d);
        WriteAll(root / "cups/cups-files.conf", "RequestRoot " + root / "spool" + "\nTempDir " + root / "spool/tmp" +
                                                    "\nStateDir " + root / "state" + "\nCacheDir " + root / "cache" +
                                                    "\nErrorLog " + root / "log/error_log" + "\nAccessLog " +
                                                    root / "log/access_log" + "\nPageLog " + root / "log/page_log\n");
        // Loopback only, and no authentication on this private server.
        WriteAll(root / "cups/cupsd.conf",
                 "LogLevel warn\nListen 127.0.0.1:" + std::to_string(port) + "\nListen " + root / "state/cups.sock" +
                     "\nBrowsing No\nWebInterface No\nDefaultShared No\n"
                     "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        // With -f cupsd stays in the foreground, so the pid kept here is the server's own and not
        // that of a parent that exits at once.
        cupsd = Spawn({kCupsd, "-f", "-c", root / "cups/cupsd.conf", "-s", root / "cups/cups-files.conf"},
                      root / "log/cupsd.out", true);
        ASSERT_GT(cupsd, 0);
        // cupsd needs a moment before it listens. The loop ends on a connection or after 30
        // seconds, so the check after it asks again to tell which it was.
        auto until = std::chrono::steady_clock::now() + 30s;
        while (!AcceptsOnLoopback(port) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(AcceptsOnLoopback(port)) << ReadAll(root / "log/cupsd.out") << ReadAll(root / "log/error_log");
        // ListPrinters takes no server argument, so the CUPS library in this process is pointed at
        // the private server. lpadmin is a separate process and gets the address with -h instead.
        cupsSetServer(Server().c_str());
    }

    // Runs after a skipped or failed SetUp too. Null puts the library's default user and server
    // back, so later tests in this process do not inherit them.
    void TearDown() override {
        cupsSetUser(nullptr);
        cupsSetServer(nullptr);
        StopCupsd();
    }

    void StopCupsd() {
        // Without a started server cupsd is -1, and kill(-cupsd) would then signal process 1, as
        // root.
        if (cupsd <= 0) return;
        kill(-cupsd, SIGKILL);
        // Returns once the server is gone, so a list asked for afterwards really meets a closed
        // port.
        waitpid(cupsd, nullptr, 0);
        // Makes the second call, from TearDown, do nothing when a test has already stopped the
        // server.
        cupsd = -1;
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(port); }

    // Adds a queue that is never printed to; its device is a closed port.
    void AddQueue(const std::string& name, const std::string& description, std::vector<std::string> more = {}) {
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, while
        // before -p it would ask for encryption.
        std::vector<std::string> args = {kLpadmin, "-h",
                                         Server(), "-p",
                                         name,     "-E",
                                         "-v",     "ipp://127.0.0.1:9/ipp/print",
                                         "-P",     ZELTO_SOURCE_DIR "/printer/cups/ZeltoFaxPrinter.ppd",
                                         "-D",     description};
        // The extra options follow -p and so apply to this queue, such as "-u allow:nobody" for
        // Payroll.
        args.insert(args.end(), more.begin(), more.end());
        pid_t pid = Spawn(args, root / "lpadmin.txt", false);
        ASSERT_GT(pid, 0);
        // Waiting here means the queue exists when AddQueue returns.
        ASSERT_EQ(platform::WaitForExit(pid), 0) << ReadAll(root / "lpadmin.txt");
    }

    TempDir root;
    int port = -1;
    pid_t cupsd = -1;
};

TEST_F(PrinterList, QueuesTheUserMayPrintToWithTheOwnPrinterRecognisable) {
    AddQueue("Office_Laser", "Office Laser");
    AddQueue("Zelto_Fax_Printer", "Zelto Fax Printer");
    AddQueue("Back_Office", "Back Office");
    // Closed to everyone but another user.
    AddQueue("Payroll", "Payroll", {"-u", "allow:nobody"});

    // The server lets root print anywhere, so the lists are asked for as other users.
    cupsSetUser("alice");
    // The names come sorted, not in the order they were added: Back_Office was added third and is
    // first. Payroll is left out because alice is not on its allow list.
    EXPECT_EQ(platform::ListPrinters(), (std::vector<std::string>{"Back_Office", "Office_Laser", "Zelto_Fax_Printer"}));
    cupsSetUser("nobody");
    EXPECT_EQ(platform::ListPrinters(),
              (std::vector<std::string>{"Back_Office", "Office_Laser", "Payroll", "Zelto_Fax_Printer"}));

    cupsSetUser("alice");

    // The names are collected in the constructor, so the user has to be set before this line.
    zelto::ui::CEnumPrinters printers;  // the real lister
    ASSERT_EQ(printers.GetPrinterCount(), 3);
    std::vector<std::string> choices;
    for (int i = 0; i < printers.GetPrinterCount(); ++i)
        if (!zelto::ui::IsZeltoFaxPrinter(printers.GetPrinterName(i))) choices.push_back(printers.GetPrinterName(i));
    EXPECT_EQ(choices, (std::vector<std::string>{"Back_Office", "Office_Laser"}));
    // Three names fill positions 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(printers.GetPrinterName(3), "Error");
}

TEST_F(PrinterList, NoQueuesOrNoServerGiveAnEmptyList) {
    EXPECT_TRUE(platform::ListPrinters().empty());
    StopCupsd();
    // A server that cannot be reached gives the same empty list as one without queues, so a caller
    // cannot tell the two apart.
    EXPECT_TRUE(platform::ListPrinters().empty());
    EXPECT_EQ(zelto::ui::CEnumPrinters().GetPrinterCount(), 0);
}

}  // namespace
