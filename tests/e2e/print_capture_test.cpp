// A text file printed with lp to the "Zelto Fax Printer" of a private cupsd on 127.0.0.1
// goes through CUPS's filters to the zelto backend as PDF, on to ZeltoSpooler, and ends
// with the client started with the captured copy.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "launch_record.h"
#include "loopback.h"
#include "platform/process.h"
#include "platform/user_session.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSystemServerBin = "/usr/lib/cups";

// Runs a program to its end with its standard output and error in `output`.
int RunCapturing(std::vector<std::string> args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? platform::WaitForExit(pid) : -1;
}

template <typename Check>
bool WaitFor(Check check, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return check();
}

class PrintCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: cupsd and the zelto backend run as root";
        if (!fs::exists(kCupsd)) GTEST_SKIP() << "cupsd is not installed (package cups)";
        for (const char* filter : {"texttopdf", "pdftopdf"})
            if (!fs::exists(std::string(kSystemServerBin) + "/filter/" + filter))
                GTEST_SKIP() << "the CUPS filter " << filter << " is missing (package cups-filters)";
        // Where logind runs, the job of "nobody" has no desktop and is held: the desktop
        // suite covers starts in sessions. Without it only test builds start the client,
        // as the spooler itself; release builds hold the job (MultiUserE2E covers that).
        if (platform::SystemSessions().Available()) GTEST_SKIP() << "logind runs here";
#ifndef ZELTO_TEST_HOOKS
        GTEST_SKIP() << "needs -DZELTO_TEST_HOOKS=ON to start the client without a session manager";
#endif
        ASSERT_FALSE(root.path().empty());
        // cupsd's filters run as lp and must reach the spool below.
        chmod(root.path().c_str(), 0755);
        MakeServerBin();
        MakeInstallation();
        StartCupsd();
    }

    void TearDown() override {
        if (cupsd > 0) {
            // The whole group: cupsd and whatever it still runs for the job.
            kill(-cupsd, SIGTERM);
            bool ended = WaitFor([&] { return waitpid(cupsd, nullptr, WNOHANG) == cupsd; }, 10s);
            if (!ended) {
                kill(-cupsd, SIGKILL);
                waitpid(cupsd, nullptr, 0);
            }
            kill(-cupsd, SIGKILL);
        }
        if (HasFailure()) {
            std::string log = ReadAll(root / "log/error_log");
            std::cerr << "--- cupsd error_log (end) ---\n"
                      << (log.size() > 6000 ? log.substr(log.size() - 6000) : log) << "\n";
        }
    }

    // CUPS runs backends and filters from ServerBin: the system's, plus our backend.
    void MakeServerBin() { e2e::LinkCupsServerBin(kSystemServerBin, serverBin); }

    void MakeInstallation() {
        fs::create_directories(install + "Xtra/Prerequisite/kbgs/kbbin/bin");
        fs::copy_file(ZELTO_SPOOLER, install + "Xtra/Prerequisite/kbgs/kbbin/bin/ZeltoSpooler");
        fs::copy_file(ZELTO_RECORD_LAUNCH, install + "ZeltoUI");
        WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=2\n");
        fs::create_directory(data);
    }

    void StartCupsd() {
        port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
        for (const char* d : {"cups", "spool", "spool/tmp", "state", "cache", "log"}) fs::create_directory(root / d);
        WriteAll(root / "cups/cups-files.conf",
                 "ServerBin " + serverBin + "\nRequestRoot " + root / "spool" + "\nTempDir " + root / "spool/tmp" +
                     "\nStateDir " + root / "state" + "\nCacheDir " + root / "cache" + "\nErrorLog " +
                     root / "log/error_log" + "\nAccessLog " + root / "log/access_log" + "\nPageLog " +
                     root / "log/page_log" + "\nSetEnv ZELTO_DATA_ROOT " + data +
                     "\nSetEnv ZELTO_SPOOLER_OWN_CONTEXT 1\n");
        // Loopback only, and no authentication on this private server.
        WriteAll(root / "cups/cupsd.conf",
                 "LogLevel debug\nListen 127.0.0.1:" + std::to_string(port) + "\nListen " + root / "state/cups.sock" +
                     "\nBrowsing No\nWebInterface No\nDefaultShared No\n"
                     "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // its own process group, stopped as one
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = root / "log/cupsd.out";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args{
            kCupsd, "-f", "-c", root / "cups/cupsd.conf", "-s", root / "cups/cups-files.conf"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&cupsd, kCupsd, &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(WaitFor([&] { return AcceptsOnLoopback(port); }, 30s))
            << ReadAll(out) << ReadAll(root / "log/error_log");
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(port); }

    // The state of the job as the private cupsd reports it.
    ipp_jstate_t JobState(int jobId) const {
        http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) return static_cast<ipp_jstate_t>(0);
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(http, &jobs, "Zelto_Fax_Printer", 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = static_cast<ipp_jstate_t>(0);
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == jobId) state = jobs[i].state;
        cupsFreeJobs(n, jobs);
        httpClose(http);
        return state;
    }

    TempDir root;
    std::string serverBin = root / "serverbin/";
    std::string install = root / "install/";
    std::string data = root / "data/";
    int port = -1;
    pid_t cupsd = -1;
};

TEST_F(PrintCapture, APrintedTextFileReachesTheClientAsACapturedPdf) {
    // The installer registers the queue with the private cupsd.
    std::string installLog = root / "install-printer.txt";
    ASSERT_EQ(
        RunCapturing({ZELTO_SOURCE_DIR "/scripts/install-printer", "--server", Server(), "--install-folder", install,
                      "--backend", ZELTO_BACKEND, "--backend-folder", serverBin + "backend", "--data-root", data},
                     installLog),
        0)
        << ReadAll(installLog);
    struct stat st {};
    ASSERT_EQ(stat((serverBin + "backend/zelto").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "only so does CUPS run the backend as root";

    std::string queueInfo = root / "lpstat.txt";
    ASSERT_EQ(RunCapturing({"/usr/bin/lpstat", "-h", Server(), "-l", "-p", "Zelto_Fax_Printer"}, queueInfo), 0);
    EXPECT_NE(ReadAll(queueInfo).find("Description: Zelto Fax Printer"), std::string::npos) << ReadAll(queueInfo);
    std::string options = root / "lpoptions.txt";
    ASSERT_EQ(RunCapturing({"/usr/bin/lpoptions", "-h", Server(), "-p", "Zelto_Fax_Printer"}, options), 0);
    EXPECT_NE(ReadAll(options).find("printer-is-shared=false"), std::string::npos) << ReadAll(options);
    EXPECT_NE(ReadAll(options).find("device-uri=zelto:" + install), std::string::npos) << ReadAll(options);

    // Printed by another user than the spooler's, with a title CUPS keeps as it is.
    WriteAll(root / "letter.txt", "Dear customer,\n\nplease find the invoice attached.\n");
    std::string lpOut = root / "lp.txt";
    ASSERT_EQ(RunCapturing({"/usr/bin/lp", "-h", Server(), "-d", "Zelto_Fax_Printer", "-t", "Report*1", "-U", "nobody",
                            root / "letter.txt"},
                           lpOut),
              0)
        << ReadAll(lpOut);
    std::string lpText = ReadAll(lpOut);
    auto idAt = lpText.find("Zelto_Fax_Printer-");
    ASSERT_NE(idAt, std::string::npos) << lpText;
    idAt += std::string("Zelto_Fax_Printer-").size();
    std::string jobId = lpText.substr(idAt, lpText.find_first_not_of("0123456789", idAt) - idAt);
    ASSERT_FALSE(jobId.empty()) << lpText;

    std::string recordPath = install + "launch-record.txt";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(recordPath); }, 120s)) << "the client was not started";
    ASSERT_TRUE(WaitFor([&] { return JobState(std::stoi(jobId)) == IPP_JSTATE_COMPLETED; }, 60s))
        << "the job did not complete: the backend or the spooler failed";

    // The backend kept the PDF only until the spooler had copied it.
    EXPECT_FALSE(fs::exists(install + "Xtra/SampleOut.pdf"));

    // The client got the exact Print-to-Fax line: the job's page count, the copy, and no
    // title: that lies beside the copy, without "*", for the client's user alone.
    auto record = ReadLaunchRecord(recordPath);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->args.size(), 2u);
    EXPECT_EQ(record->args[0], install + "ZeltoUI");
    const std::string head = "-fromspooler -pages 1 \"";
    const std::string tail = "\" \"\"";
    const std::string& line = record->args[1];
    ASSERT_TRUE(line.size() > head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line;
    std::string copy = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_TRUE(e2e::MatchesPattern(fs::path(copy).filename().string(), "ZeltoSpooler_########-######-###.pdf"))
        << copy;
    // The copy lies in a private folder of the account that runs the client: without
    // logind that is the spooler's own (root), else the printing user's.
    const std::string clientUser = "root";
    EXPECT_EQ(fs::path(copy).parent_path().string() + "/", data + "spool/" + clientUser + "/");
    EXPECT_EQ(copy.substr(0, data.size()), data);
    EXPECT_EQ(record->Item("cwd") + "/", install);
    // Nothing of the print server's: a client holding its pipes would keep the job printing.
    EXPECT_EQ(record->Item("stdio"), "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(record->Item("fds"), "");
    // No logind here: started in the spooler's own context (test builds only).
    EXPECT_EQ(record->Item("uid"), "0");
    EXPECT_EQ(record->Env("ZELTO_DATA_ROOT"), data);

    // The copy and its folder belong to that account, and to nobody else.
    passwd* owner = getpwnam(clientUser.c_str());
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(stat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(st.st_uid, owner->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(fs::path(copy).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadAll(copy).substr(0, 5), "%PDF-");
    EXPECT_EQ(ReadAll(copy + ".title"), "Report1");
    ASSERT_EQ(stat((copy + ".title").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // DEBUG "2": the queue inspection logged the user and the job.
    std::string logText;
    for (const auto& entry : fs::directory_iterator(data + "ZeltoSpooler/LOG"))
        if (e2e::MatchesPattern(entry.path().filename().string(), "Zelto-spool_########.log"))
            logText += ReadAll(entry.path());
    EXPECT_EQ(logText.rfind("DATE\tTIME\tMODULE\tPROCEDURE\tDESCRIPTION\r\n", 0), 0u) << logText;
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tPrinted File username :nobody\r\n"), std::string::npos) << logText;
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tJob ID :" + jobId + "\r\n"), std::string::npos) << logText;
}

}  // namespace
