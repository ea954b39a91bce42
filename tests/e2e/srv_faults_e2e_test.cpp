// Exactly-once printing under faults: the real ZeltoSRV in a temporary installation
// against the fax service sandbox, killed at chosen points, its ledger locked by
// another process, its data folder full, and the service answering late, cut short,
// oversized or one byte at a time. Every case ends with each fax printed once,
// marked in the ledger and acknowledged once.
//
// Where a case is about the print system's own record, the faxes go through the
// real Prindle and lp to a private cupsd; elsewhere a recording stand-in prints.

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "common/base64.h"
#include "common/ini.h"
#include "e2e_support.h"
#include "loopback.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// Stands where Prindle belongs. A file "hang" beside it holds it before it prints
// (its process id is in "running"); with "use-print-system" it hands the job to the
// real Prindle ("Prindle.real"), notes lp's status in "submitted" and is then held by
// "hang-after"; otherwise it records the PDF as printedN.pdf. Every wait is bounded.
constexpr const char* kPrindleStandIn = R"SH(#!/bin/sh
dir=$(cd "$(dirname "$0")" && pwd)
echo $$ > "$dir/running"
k=0
while [ -e "$dir/hang" ] && [ $k -lt 1200 ]; do sleep 0.05; k=$((k+1)); done
if [ -e "$dir/use-print-system" ]; then
  "$dir/Prindle.real" "$@"
  rc=$?
  echo $rc > "$dir/submitted"
  k=0
  while [ -e "$dir/hang-after" ] && [ $k -lt 1200 ]; do sleep 0.05; k=$((k+1)); done
  exit $rc
fi
f=""
for a in "$@"; do case "$a" in -f*) f="${a#-f}";; esac; done
f="${f#\"}"; f="${f%\"}"
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
cp "$f" "$dir/printed$n.pdf" || exit 1
echo $n > "$dir/count"
exit 0
)SH";

const std::string kToken = "tok-faults";
const std::string kTable = "tbtokfaults";
const std::string kQueue = "FaxOut";
const SandboxInboxFax kFax1{"101", "61722222222", 2, "%PDF-1.4 fax 101"};
const SandboxInboxFax kFax2{"102", "61722222222", 1, "%PDF-1.4 fax 102"};

// Another program's exclusive transaction on the ledger file: nobody else reads or
// writes it until Release.
class LedgerLock {
public:
    explicit LedgerLock(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        sqlite3_busy_timeout(m_db, 30000);
        m_held = sqlite3_exec(m_db, "begin exclusive;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LedgerLock() { Release(); }
    bool Held() const { return m_held; }
    void Release() {
        if (m_held) sqlite3_exec(m_db, "commit;", nullptr, nullptr, nullptr);
        m_held = false;
        if (m_db) sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// Rows of a query on the ledger, each as "a|b"; "<error>" when it cannot be read.
std::vector<std::string> LedgerRows(const std::string& file, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"<error>"};
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"<error>"};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const unsigned char* v = sqlite3_column_text(st, i);
            row += (i ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The printer of the private cupsd: a backend that keeps each job's document as
// "job-ID" in the folder its device URI names, so what was printed can be read back
// whether or not cupsd keeps the job's history.
constexpr const char* kRecordBackend = R"SH(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct record "Unknown" "Zelto test printer"'; exit 0; fi
dir="${DEVICE_URI#record:}"
if [ -n "$6" ]; then cat "$6" > "$dir/job-$1.tmp"; else cat > "$dir/job-$1.tmp"; fi || exit 1
mv "$dir/job-$1.tmp" "$dir/job-$1"
)SH";

// A cupsd of its own on 127.0.0.1 with one raw queue printing to the record backend.
class PrivateCupsd {
public:
    // Empty when it runs; else why not. Without `keepHistory` a finished job leaves
    // cupsd's list at once.
    std::string Start(bool keepHistory = true) {
        if (geteuid() != 0) return "needs root: cupsd runs as root";
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin") || !fs::exists("/usr/bin/lp"))
            return "cupsd, lpadmin or lp is not installed (package cups)";
        chmod(m_root.path().c_str(), 0755);
        for (const char* d : {"cups", "spool", "spool/tmp", "state", "cache", "log", "printed"})
            fs::create_directory(m_root / d);
        const std::string serverBin = m_root / "serverbin/";
        e2e::LinkCupsServerBin("/usr/lib/cups", serverBin);
        WriteAll(serverBin + "backend/record", kRecordBackend);
        chmod((serverBin + "backend/record").c_str(), 0700);  // run as root, like the system's own
        m_port = FreeLoopbackPort();
        if (m_port <= 0) return "no free port";
        WriteAll(m_root / "cups/cups-files.conf",
                 "ServerBin " + serverBin + "\nRequestRoot " + m_root / "spool" + "\nTempDir " + m_root / "spool/tmp" +
                     "\nStateDir " + m_root / "state" + "\nCacheDir " + m_root / "cache" + "\nErrorLog " +
                     m_root / "log/error_log" + "\nAccessLog " + m_root / "log/access_log" + "\nPageLog " +
                     m_root / "log/page_log" + "\n");
        WriteAll(m_root / "cups/cupsd.conf", "LogLevel warn\nListen 127.0.0.1:" + std::to_string(m_port) +
                                                 "\nBrowsing No\nWebInterface No\nDefaultShared No\n"
                                                 "PreserveJobFiles No\nPreserveJobHistory " +
                                                 (keepHistory ? "Yes" : "No") +
                                                 "\n<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                 "  </Limit>\n</Policy>\n");
        if (std::string why = Resume(); !why.empty()) return why;
        int lpadmin = Spawn(
            {"/usr/sbin/lpadmin", "-h", Server(), "-p", kQueue, "-v", "record:" + (m_root / "printed"), "-E"}, false);
        auto rc = e2e::WaitFor(lpadmin, 30s);
        if (!rc || *rc != 0) return "lpadmin failed: " + ReadAll(m_root / "log/tool.txt");
        return {};
    }

    // Starts it again after Stop, on the same port, with the jobs it kept.
    std::string Resume() {
        m_pid = Spawn(
            {"/usr/sbin/cupsd", "-f", "-c", m_root / "cups/cupsd.conf", "-s", m_root / "cups/cups-files.conf"}, true);
        if (m_pid <= 0) return "cupsd could not be started";
        if (!e2e::Eventually([&] { return AcceptsOnLoopback(m_port); }, 30s))
            return "cupsd does not listen: " + ReadAll(m_root / "log/error_log");
        return {};
    }

    // Ends cupsd; nobody can ask it anything until Resume.
    void Stop() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        if (!e2e::WaitFor(m_pid, 10s)) {
            kill(-m_pid, SIGKILL);
            e2e::WaitFor(m_pid, 10s);
        }
        m_pid = -1;
    }

    ~PrivateCupsd() { Stop(); }

    int Port() const { return m_port; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The user's jobs as cupsd lists them now; nullopt when it cannot be asked.
    std::optional<std::vector<cups_job_t>> Jobs() const {
        http_t* http = httpConnect2("127.0.0.1", m_port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) return std::nullopt;
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(http, &jobs, kQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<cups_job_t> list(jobs, jobs + std::max(n, 0));
        for (auto& j : list) j.title = j.dest = j.user = j.format = nullptr;  // freed below
        cupsFreeJobs(n, jobs);
        httpClose(http);
        return list;
    }

    // The document of every job that reached the printer, once cupsd has no job left
    // that is waiting to print or printing (a held job never prints by itself).
    std::vector<std::string> PrintedDocuments() const {
        const bool idle = e2e::Eventually(
            [&] {
                auto jobs = Jobs();
                if (!jobs) return true;  // stopped: it prints nothing either
                for (const auto& j : *jobs)
                    if (j.state == IPP_JSTATE_PENDING || j.state == IPP_JSTATE_PROCESSING) return false;
                return true;
            },
            60s);
        if (!idle) return {"<print system still busy>"};
        std::vector<std::string> docs;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(m_root / "printed", ec))
            if (e.path().filename().string().rfind("job-", 0) == 0 && e.path().extension() != ".tmp")
                docs.push_back(ReadAll(e.path()));
        return docs;
    }

private:
    pid_t Spawn(const std::vector<std::string>& args, bool ownGroup) const {
        std::vector<std::string> env;
        for (char** v = environ; *v; ++v) env.emplace_back(*v);
        const std::string out = m_root / "log/tool.txt";
        return e2e::Start(args, env, out, out, ownGroup);
    }

    TempDir m_root;
    int m_port = -1;
    pid_t m_pid = -1;
};

// Stands between lp and cupsd, passing everything on. Once armed, it stops taking in
// what a client sends after `afterBytes` of one connection, so lp is caught halfway
// through a document; Cut then closes every connection.
class PrintServerRelay {
public:
    ~PrintServerRelay() { Shut(); }

    bool Start(int targetPort) {
        m_target = targetPort;
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listen, 16) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
        return true;
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    void Arm(uint64_t afterBytes) { m_stallAfter = afterBytes; }
    bool Stalled() const { return m_stalled; }
    void Cut() { m_cut = true; }
    void Shut() {
        m_cut = m_stop = true;
        if (m_acceptor.joinable()) m_acceptor.join();
        for (auto& t : m_relays) t.join();
        m_relays.clear();
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
    }

private:
    // Every wait is a poll of 100 ms; the whole relay ends after 10 minutes at most.
    static constexpr int kMaxRounds = 6000;

    void Accept() {
        for (int round = 0; round < kMaxRounds && !m_stop; ++round) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int client = accept(m_listen, nullptr, nullptr);
            if (client < 0) continue;
            m_relays.emplace_back([this, client] { Relay(client); });
        }
    }

    void Relay(int client) {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_target));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            uint64_t sent = 0;
            char buf[16384];
            for (int round = 0; round < kMaxRounds && !m_cut; ++round) {
                const bool stall = m_stallAfter > 0 && sent >= m_stallAfter;
                if (stall) m_stalled = true;
                // Stalled, the client is not even watched: its end must not pass on.
                pollfd p[2] = {{stall ? -1 : client, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(p, 2, 100) <= 0) continue;
                if (!stall && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                    ssize_t n = read(client, buf, sizeof buf);
                    if (n <= 0 || write(server, buf, n) != n) break;
                    sent += static_cast<uint64_t>(n);
                }
                if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = read(server, buf, sizeof buf);
                    if (n <= 0 || write(client, buf, n) != n) break;
                }
            }
        }
        close(server);
        close(client);
    }

    int m_listen = -1;
    int m_port = -1;
    int m_target = -1;
    std::atomic<uint64_t> m_stallAfter{0};
    std::atomic<bool> m_stalled{false}, m_cut{false}, m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;  // touched by the accepting thread only, until it has ended
};

// Helpers are public: the case tables below drive a run through them.
class SrvFaults : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        fs::create_directories(prindle);
        fs::create_directories(data);
        fs::create_directories(dir / "run");
        chmod((dir / "run").c_str(), 0700);
        fs::copy_file(ZELTOSRV_PATH, install + "ZeltoSRV");
        fs::copy_file(PRINDLE_PATH, prindle + "Prindle.real");
        WriteAll(prindle + "Prindle", kPrindleStandIn);
        chmod((prindle + "Prindle").c_str(), 0755);
        sandbox.AddInboxFax(kToken, fax1);
        sandbox.AddInboxFax(kToken, kFax2);
        Settings("Back Office");
    }

    void TearDown() override {
        ledgerLock.reset();
        for (int pid : started) e2e::Kill(pid);
        KillPrindle();
        if (mounted) umount2(data.c_str(), MNT_DETACH);
        if (HasFailure()) std::cerr << "--- ZeltoSRV log ---\n" << Logs() << ReadAll(dir / "stderr.txt") << "\n";
    }

    void Settings(const std::string& printer) {
        WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=1\nNOTIFY=0\nCOUNT=1\nITEM0=1|" +
                                               zelto::EncodeToken(kToken) + "|61722222222|" + printer +
                                               "|1|2024-01-05T08%3A00%3A00|\n");
    }

    // Prints go through the real Prindle to a private cupsd from here on.
    void UsePrintSystem(bool keepHistory = true) {
        std::string why = cupsd.Start(keepHistory);
        if (!why.empty()) GTEST_SKIP() << why;
        WriteAll(prindle + "use-print-system", "");
        Settings(kQueue);
    }

    std::vector<std::string> Env(int cycles, const std::string& runtimeFolder) const {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + dir.path(),
            "QT_QPA_PLATFORM=offscreen",
            "XDG_RUNTIME_DIR=" + runtimeFolder,
            "ZELTO_DATA_ROOT=" + data,
            "ZELTO_API_BASE=" + sandbox.ApiBaseUrl(),
            "ZELTO_CYCLE_MS=50",
            // Small limits, so that a bad answer is over in seconds.
            "ZELTO_HTTP_TOTAL_TIMEOUT=" + std::to_string(httpTotalSeconds),
            "ZELTO_HTTP_MAX_ANSWER_BYTES=" + std::to_string(maxAnswerBytes),
            "ZELTO_LEDGER_BUSY_MS=" + std::to_string(ledgerBusyMs),
            // Without a print system of its own a run asks nobody.
            "CUPS_SERVER=" + (!printServer.empty() ? printServer
                              : cupsdUsed()        ? cupsd.Server()
                                                   : dir / "no-print-system.sock"),
        };
        if (cycles > 0) env.push_back("ZELTO_CYCLES=" + std::to_string(cycles));
        return env;
    }
    bool cupsdUsed() const { return fs::exists(prindle + "use-print-system"); }

    int StartSrv(int cycles, const std::string& runtimeFolder = {}) {
        int pid = e2e::Start({install + "ZeltoSRV"}, Env(cycles, runtimeFolder.empty() ? dir / "run" : runtimeFolder),
                             dir / "stdout.txt", dir / "stderr.txt");
        if (pid > 0) started.push_back(pid);
        return pid;
    }

    // Runs ZeltoSRV for `cycles` cycles; its exit code. The time limit only keeps a
    // broken run from hanging the suite.
    int RunCycles(int cycles) {
        int pid = StartSrv(cycles);
        if (pid < 0) return -100;
        auto code = e2e::WaitFor(pid, 90s);
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
        if (!code) {
            e2e::Kill(pid);
            return -101;
        }
        return *code;
    }

    void KillSrv(int pid) {
        e2e::Kill(pid);
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
    }

    // The stand-in for Prindle, killed with ZeltoSRV as the real one would be. Only a
    // process that still runs the stand-in's script is touched.
    void KillPrindle() {
        std::string text = ReadAll(prindle + "running");
        if (text.empty() || text.find_first_not_of("0123456789\n") != std::string::npos) return;
        int pid = std::stoi(text);
        std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
        if (pid > 1 && cmdline.find(prindle + "Prindle") != std::string::npos) kill(pid, SIGKILL);
    }

    bool Exists(const std::string& name) const { return fs::exists(prindle + name); }
    void Remove(const std::string& name) const { fs::remove(prindle + name); }
    void Touch(const std::string& name) const { WriteAll(prindle + name, ""); }

    // How often each document was printed.
    std::map<std::string, int> Prints() const {
        std::map<std::string, int> counts;
        if (cupsdUsed()) {
            for (const auto& doc : cupsd.PrintedDocuments()) ++counts[doc];
            return counts;
        }
        std::string n = ReadAll(prindle + "count");
        for (int i = 1; !n.empty() && i <= std::stoi(n); ++i)
            ++counts[ReadAll(prindle + "printed" + std::to_string(i) + ".pdf")];
        return counts;
    }
    int PrintCount() const {
        int n = 0;
        for (const auto& [doc, times] : Prints()) n += times;
        return n;
    }

    const std::string LedgerFile() const { return data + "Zelto/Database/Zelto.db"; }
    std::vector<std::string> Ledger(const std::string& sql) const { return LedgerRows(LedgerFile(), sql); }

    SandboxInboxFax InboxFax(const std::string& id) const {
        for (const auto& f : sandbox.Inbox(kToken))
            if (f.id == id) return f;
        return {};
    }
    int Acknowledged(const std::string& id) const { return InboxFax(id).acknowledgements; }
    int Queries() const { return sandbox.RequestCount(SandboxRequest::UnretrievedFaxes); }

    std::vector<std::string> Downloads() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data + "Zelto/Files", ec)) names.push_back(e.path().string());
        return names;
    }

    std::string Logs() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data + "Zelto/LOG", ec)) all += ReadAll(e.path());
        return all;
    }
    bool Logged(const std::string& text) const { return Logs().find(text) != std::string::npos; }

    // Waits until every fax has been printed and acknowledged, then for two more cycles,
    // in which nothing more may happen; then ends the run.
    void FinishRun(int pid) {
        ASSERT_TRUE(e2e::Eventually([&] { return Acknowledged("101") >= 1 && Acknowledged("102") >= 1; }, 60s))
            << "acknowledged 101: " << Acknowledged("101") << ", 102: " << Acknowledged("102");
        const int seen = Queries();
        ASSERT_TRUE(e2e::Eventually([&] { return Queries() >= seen + 2; }, 30s));
        KillSrv(pid);
    }

    // Each fax printed once, every ledger row of it marked, nothing handed over and not
    // settled, acknowledged once, and no download left.
    void ExpectEachFaxPrintedOnce() {
        EXPECT_EQ(Prints(), (std::map<std::string, int>{{fax1.pdf, 1}, {kFax2.pdf, 1}}));
        EXPECT_EQ(Ledger("select fileid, min(processed), max(processed) from \"" + kTable +
                         "\" group by fileid order by fileid;"),
                  (std::vector<std::string>{"101|1|1", "102|1|1"}));
        EXPECT_EQ(Ledger("select count(*) from handoff;"), std::vector<std::string>{"0"});
        for (const auto& f : sandbox.Inbox(kToken)) {
            EXPECT_TRUE(f.retrieved) << f.id;
            EXPECT_EQ(f.acknowledgements, 1) << f.id;
        }
        EXPECT_TRUE(Downloads().empty());
    }

    // A tmpfs of its own for the data folder; false when it cannot be mounted here.
    bool MountSmallDataFolder(std::string& why) {
        if (geteuid() != 0) {
            why = "needs root to mount a small file system for the data folder";
            return false;
        }
        if (mount("tmpfs", data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
            why = std::string("cannot mount a tmpfs for the data folder: ") + std::strerror(errno);
            return false;
        }
        mounted = true;
        return true;
    }
    // Fills the data folder's file system to the last byte.
    void FillDataFolder() {
        const std::string filler = data + "filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'x');
        int written = 0;
        for (int i = 0; i < 1024; ++i) {  // 4 MiB at most, past the 1 MiB file system
            ssize_t n = write(fd, block.data(), block.size());
            if (n <= 0) break;
            ++written;
        }
        // Whatever is left below a block.
        for (int i = 0; i < 8192 && write(fd, "x", 1) == 1; ++i) {
        }
        close(fd);
        ASSERT_GT(written, 0);
        fd = open(filler.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const bool full = write(fd, "x", 1) == -1;
        close(fd);  // an open file would keep its blocks after the removal
        ASSERT_TRUE(full);
    }
    void FreeDataFolder() { fs::remove(data + "filler"); }

    // Kills ZeltoSRV after Prindle handed fax 101 to the print system and before the
    // ledger mark: the mark waits for a lock on the ledger.
    void KillAfterPrindleBeforeTheMark(int pid) {
        Touch("hang");
        ASSERT_TRUE(e2e::Eventually([&] { return Exists("running"); }, 60s));
        LedgerLock lock(LedgerFile());
        ASSERT_TRUE(lock.Held());
        Remove("hang");
        ASSERT_TRUE(e2e::Eventually([&] { return Exists("submitted"); }, 60s));
        ASSERT_EQ(ReadAll(prindle + "submitted"), "0\n");
        KillSrv(pid);
    }
    // With a private cupsd, lets lp hand fax 101 over, then kills ZeltoSRV before the mark.
    // False when the case cannot go on (skipped, or a check failed).
    bool PrintedThenKilledBeforeTheMark(bool keepHistory = true) {
        UsePrintSystem(keepHistory);
        if (::testing::Test::IsSkipped()) return false;
        ledgerBusyMs = 20000;
        const int pid = StartSrv(0);
        EXPECT_GT(pid, 0);
        if (pid <= 0) return false;
        KillAfterPrindleBeforeTheMark(pid);
        return !::testing::Test::HasFatalFailure();
    }
    // Starts ZeltoSRV again once the ledger answers promptly; 0 when it did not start.
    int Restart() {
        ledgerBusyMs = 300;
        const int pid = StartSrv(0);
        EXPECT_GT(pid, 0);
        return pid > 0 ? pid : 0;
    }
    // Kills ZeltoSRV while Prindle waits to hand fax 101 over: nothing reached the print system.
    void KillBeforeTheJobReachedThePrintSystem(int pid) {
        Touch("hang");
        ASSERT_TRUE(e2e::Eventually([&] { return Exists("running"); }, 60s));
        KillSrv(pid);
        KillPrindle();
        Remove("hang");
    }
    // Lets a running ZeltoSRV go through `n` more cycles.
    void WaitCycles(int n) {
        const int seen = Queries();
        ASSERT_TRUE(e2e::Eventually([&] { return Queries() >= seen + n; }, 60s));
    }

    TempDir dir;
    const std::string install = dir / "install/";
    const std::string prindle = dir / "install/Xtra/Prindle/";
    const std::string data = dir / "data/";
    FaxSandbox sandbox;
    PrivateCupsd cupsd;
    std::vector<int> started;
    int ledgerBusyMs = 300;
    uint64_t maxAnswerBytes = 1 << 20;
    int httpTotalSeconds = 2;
    std::string printServer;  // where lp and ZeltoSRV reach the print system, when not cupsd itself
    SandboxInboxFax fax1 = kFax1;
    bool mounted = false;
    std::unique_ptr<LedgerLock> ledgerLock;
};

// ---------------------------------------------------------------------------------
// The service answers badly once: nothing is printed from that answer, and the fax is
// printed once when the service behaves again. A late or dripping answer ends at the
// total-time limit, so the cycle that met it ends too.

struct AnswerFault {
    const char* name;
    SandboxRequest request;
    SandboxBehaviour behaviour;
    const char* trace;  // what the run writes of the failure
};

// Test names from the cases' own names.
struct {
    template <typename Info>
    std::string operator()(const Info& c) const {
        return c.param.name;
    }
} CaseName;

void PrintTo(const AnswerFault& c, std::ostream* os) { *os << c.name; }

class SrvAnswerFault : public SrvFaults, public ::testing::WithParamInterface<AnswerFault> {};

TEST_P(SrvAnswerFault, NothingPrintedFromTheBadAnswerAndTheFaxOnceLater) {
    const AnswerFault& c = GetParam();
    sandbox.SetBehaviour(kToken, SandboxBehaviour(c.behaviour).Times(1), c.request);

    // With an answer that never ends, this run ends only because the GET gave up.
    ASSERT_EQ(RunCycles(1), 0);
    ASSERT_GE(sandbox.RequestCount(c.request), 1);
    EXPECT_TRUE(Logged(c.trace)) << c.trace;
    EXPECT_EQ(Prints().count(kFax1.pdf), 0u);
    EXPECT_EQ(InboxFax("101").acknowledgements, 0);
    EXPECT_TRUE(Downloads().empty());
    if (c.request == SandboxRequest::Document) {
        EXPECT_TRUE(Logged("ERROR:Fax data download failed for Fax ID:101"));
        // The cycle went on with the next fax, as after any failed download.
        EXPECT_EQ(Prints(), (std::map<std::string, int>{{kFax2.pdf, 1}}));
        EXPECT_EQ(Ledger("select fileid, processed from \"" + kTable + "\" order by rowid;"),
                  (std::vector<std::string>{"101|0", "102|1"}));
    } else {
        EXPECT_EQ(PrintCount(), 0);
        EXPECT_EQ(sandbox.RequestCount(SandboxRequest::Document), 0);
    }

    ASSERT_EQ(RunCycles(3), 0);
    ExpectEachFaxPrintedOnce();
}

const AnswerFault kAnswerFaults[] = {
    {"late_query", SandboxRequest::UnretrievedFaxes, SandboxBehaviour::Late(5000), "Timeout was reached"},
    {"late_document", SandboxRequest::Document, SandboxBehaviour::Late(5000), "Timeout was reached"},
    {"query_cut_short", SandboxRequest::UnretrievedFaxes, SandboxBehaviour::CutShort(), "partial file"},
    {"document_cut_short", SandboxRequest::Document, SandboxBehaviour::CutShort(), "partial file"},
    {"oversized_query", SandboxRequest::UnretrievedFaxes, SandboxBehaviour::Oversized(4 << 20),
     "Failed : Answer larger than allowed"},
    {"oversized_document_without_length", SandboxRequest::Document, SandboxBehaviour::Oversized(4 << 20).Chunked(),
     "Failed : Answer larger than allowed"},
    {"dripping_query", SandboxRequest::UnretrievedFaxes, SandboxBehaviour::Drip(50, 1'000'000), "Timeout was reached"},
    {"dripping_document", SandboxRequest::Document, SandboxBehaviour::Drip(50, 1'000'000), "Timeout was reached"},
    {"empty_document", SandboxRequest::Document,
     SandboxBehaviour::Status(200, R"({"Success":true,"Message":"","Response":""})"),
     "ERROR:Fax data download failed for Fax ID:101"},
    // An error page in the answer's "Response" is no fax.
    {"error_page_document_404", SandboxRequest::Document, SandboxBehaviour::ErrorPageDocument(404),
     "Fax document answer has HTTP status 404"},
    {"error_page_document_500", SandboxRequest::Document, SandboxBehaviour::ErrorPageDocument(500),
     "Fax document answer has HTTP status 500"},
    {"document_not_a_pdf", SandboxRequest::Document,
     SandboxBehaviour::Status(200, R"({"Success":true,"Message":"","Response":")" +
                                       zelto::Base64Encode("<html><body>Maintenance</body></html>") + "\"}"),
     "Fax document is not a PDF"},
};

INSTANTIATE_TEST_SUITE_P(SrvFaultsE2E, SrvAnswerFault, ::testing::ValuesIn(kAnswerFaults), CaseName);

// ---------------------------------------------------------------------------------
// ZeltoSRV killed with SIGKILL at a point of fax 101's road, then started again.

struct KillPoint {
    const char* name;
    bool printSystem;  // through the real Prindle to the private cupsd
    // Brings the running ZeltoSRV `pid` to the point and kills it.
    std::function<void(SrvFaults&, int pid)> reachAndKill;
    // What holds right after the kill.
    std::function<void(SrvFaults&)> expectAfterKill;
};

void PrintTo(const KillPoint& c, std::ostream* os) { *os << c.name; }

class SrvKillPoint : public SrvFaults, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(SrvKillPoint, RestartNeitherReprintsNorLosesAFax) {
    const KillPoint& c = GetParam();
    if (c.printSystem) {
        UsePrintSystem();
        if (IsSkipped()) return;
    }
    // Wide enough that a kill meant for a wait on the ledger lands in it.
    ledgerBusyMs = 20000;
    int pid = StartSrv(0);
    ASSERT_GT(pid, 0);
    c.reachAndKill(*this, pid);
    if (HasFatalFailure()) return;
    c.expectAfterKill(*this);
    EXPECT_EQ(Acknowledged("101"), 0);

    ledgerBusyMs = 300;
    int again = StartSrv(0);  // the instance lock died with the killed run
    ASSERT_GT(again, 0);
    FinishRun(again);
    ExpectEachFaxPrintedOnce();
}

const KillPoint kKillPoints[] = {
    {"after_the_download", false,
     [](SrvFaults& s, int pid) {
         // The document answer waits until the ledger is locked: the file is written,
         // and the hand-off cannot be recorded before the kill.
         s.sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::Document);
         ASSERT_TRUE(e2e::Eventually([&] { return s.sandbox.RequestCount(SandboxRequest::Document) == 1; }, 60s));
         LedgerLock lock(s.LedgerFile());
         ASSERT_TRUE(lock.Held());
         s.sandbox.ReleaseStalled();
         ASSERT_TRUE(e2e::Eventually([&] { return !s.Downloads().empty(); }, 60s));
         s.KillSrv(pid);
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 0);
         EXPECT_EQ(s.Downloads().size(), 1u);  // left behind, removed by the next start
         EXPECT_EQ(s.Ledger("select count(*) from handoff;"), std::vector<std::string>{"0"});
     }},
    {"during_prindle_before_the_job_reached_the_print_system", true,
     [](SrvFaults& s, int pid) {
         s.Touch("hang");
         ASSERT_TRUE(e2e::Eventually([&] { return s.Exists("running"); }, 60s));
         s.KillSrv(pid);
         s.KillPrindle();
         s.Remove("hang");
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 0);
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});
     }},
    {"during_prindle_after_the_job_reached_the_print_system", true,
     [](SrvFaults& s, int pid) {
         s.Touch("hang-after");
         ASSERT_TRUE(e2e::Eventually([&] { return s.Exists("submitted"); }, 60s));
         s.KillSrv(pid);
         s.KillPrindle();
         s.Remove("hang-after");
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 1);
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});
         EXPECT_EQ(s.Ledger("select processed from \"" + kTable + "\";"), std::vector<std::string>{"0"});
     }},
    {"after_prindle_before_the_mark", true,
     [](SrvFaults& s, int pid) {
         // Locked while Prindle runs: the print goes out, the mark waits for the lock.
         s.Touch("hang");
         ASSERT_TRUE(e2e::Eventually([&] { return s.Exists("running"); }, 60s));
         LedgerLock lock(s.LedgerFile());
         ASSERT_TRUE(lock.Held());
         s.Remove("hang");
         ASSERT_TRUE(e2e::Eventually([&] { return s.Exists("submitted"); }, 60s));
         s.KillSrv(pid);
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 1);
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});
         EXPECT_EQ(s.Ledger("select processed from \"" + kTable + "\";"), std::vector<std::string>{"0"});
     }},
    {"after_the_mark_before_the_acknowledgement", false,
     [](SrvFaults& s, int pid) {
         // The acknowledgement is taken in and never answered nor applied.
         s.sandbox.SetBehaviour(kToken, SandboxBehaviour::Stall().Times(1), SandboxRequest::Retrieved);
         ASSERT_TRUE(e2e::Eventually([&] { return s.sandbox.RequestCount(SandboxRequest::Retrieved) == 1; }, 60s));
         s.KillSrv(pid);
         s.sandbox.ReleaseStalled();
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 1);
         EXPECT_EQ(s.Ledger("select fileid, processed from \"" + kTable + "\";"), std::vector<std::string>{"101|1"});
         EXPECT_EQ(s.Ledger("select count(*) from handoff;"), std::vector<std::string>{"0"});
     }},
};

INSTANTIATE_TEST_SUITE_P(SrvFaultsE2E, SrvKillPoint, ::testing::ValuesIn(kKillPoints), CaseName);

// ---------------------------------------------------------------------------------
// The ledger locked by another process, or its folder full, while ZeltoSRV runs. The
// fault lasts over further cycles, in which nothing may be printed again; once it is
// gone every fax is printed once and acknowledged only after its mark landed.

struct LedgerFault {
    const char* name;
    bool smallDataFolder;  // the data folder on a file system of its own, 1 MiB
    // Before the run that meets the fault.
    std::function<void(SrvFaults&)> before;
    // Brings the fault on while ZeltoSRV runs; returns once the run has met it.
    std::function<void(SrvFaults&)> bringOn;
    // What holds while it lasts.
    std::function<void(SrvFaults&)> expectDuring;
    std::function<void(SrvFaults&)> clear;
};

void PrintTo(const LedgerFault& c, std::ostream* os) { *os << c.name; }

class SrvLedgerFault : public SrvFaults, public ::testing::WithParamInterface<LedgerFault> {};

TEST_P(SrvLedgerFault, FaxPrintedOnceAndAcknowledgedAfterItsMark) {
    const LedgerFault& c = GetParam();
    if (c.smallDataFolder) {
        std::string why;
        if (!MountSmallDataFolder(why)) GTEST_SKIP() << why;
    }
    if (c.before) c.before(*this);
    if (HasFatalFailure()) return;
    int pid = StartSrv(0);
    ASSERT_GT(pid, 0);
    c.bringOn(*this);
    if (HasFatalFailure()) return;
    c.expectDuring(*this);
    const int seen = Queries();
    ASSERT_TRUE(e2e::Eventually([&] { return Queries() >= seen + 2; }, 60s));
    c.expectDuring(*this);
    c.clear(*this);
    FinishRun(pid);
    ExpectEachFaxPrintedOnce();
}

void ReleaseLedger(SrvFaults& s) { s.ledgerLock.reset(); }

void LockLedger(SrvFaults& s) {
    s.ledgerLock = std::make_unique<LedgerLock>(s.LedgerFile());
    ASSERT_TRUE(s.ledgerLock->Held());
}

// Prindle is held while `fault` comes on, then prints; the mark after it fails.
void FaultWhilePrinting(SrvFaults& s, const std::function<void(SrvFaults&)>& fault) {
    s.Touch("hang");
    ASSERT_TRUE(e2e::Eventually([&] { return s.Exists("running"); }, 60s));
    fault(s);
    if (::testing::Test::HasFatalFailure()) return;
    s.Remove("hang");
    ASSERT_TRUE(e2e::Eventually([&] { return s.Logged("Error marking fax as processed"); }, 60s));
}

void ExpectPrintedNotAcknowledged(SrvFaults& s) {
    EXPECT_EQ(s.Prints(), (std::map<std::string, int>{{kFax1.pdf, 1}}));
    EXPECT_EQ(s.sandbox.RequestCount(SandboxRequest::Retrieved), 0);
}

const LedgerFault kLedgerFaults[] = {
    {"locked_during_the_mark", false, nullptr, [](SrvFaults& s) { FaultWhilePrinting(s, LockLedger); },
     ExpectPrintedNotAcknowledged, ReleaseLedger},
    {"locked_during_the_printed_check", false,
     [](SrvFaults& s) {
         // Printed and marked, but the service did not take the acknowledgement.
         s.sandbox.SetBehaviour(kToken, SandboxBehaviour::FailAcknowledgement().Times(1), SandboxRequest::Retrieved);
         ASSERT_EQ(s.RunCycles(1), 0);
         ASSERT_EQ(s.InboxFax("101").failedAcknowledgements, 1);
         ASSERT_EQ(s.Ledger("select fileid, processed from \"" + kTable + "\";"), std::vector<std::string>{"101|1"});
         // The next run's query waits, so that the lock comes after the hand-offs were
         // settled and before the fax is checked.
         s.sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::UnretrievedFaxes);
     },
     [](SrvFaults& s) {
         ASSERT_TRUE(e2e::Eventually([&] { return s.Queries() >= 2; }, 60s));
         LockLedger(s);
         if (::testing::Test::HasFatalFailure()) return;
         s.sandbox.ReleaseStalled();
         ASSERT_TRUE(e2e::Eventually([&] { return s.Queries() >= 3; }, 60s));
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.Prints(), (std::map<std::string, int>{{kFax1.pdf, 1}}));
         EXPECT_EQ(s.Acknowledged("101"), 0);
     },
     ReleaseLedger},
    {"data_folder_full_during_the_print", true, nullptr,
     [](SrvFaults& s) { FaultWhilePrinting(s, [](SrvFaults& f) { f.FillDataFolder(); }); },
     ExpectPrintedNotAcknowledged, [](SrvFaults& s) { s.FreeDataFolder(); }},
    {"data_folder_full_at_the_download", true,
     [](SrvFaults& s) { s.sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::Document); },
     [](SrvFaults& s) {
         ASSERT_TRUE(e2e::Eventually([&] { return s.sandbox.RequestCount(SandboxRequest::Document) == 1; }, 60s));
         s.FillDataFolder();
         if (::testing::Test::HasFatalFailure()) return;
         s.sandbox.ReleaseStalled();
         ASSERT_TRUE(e2e::Eventually([&] { return s.Logged("ERROR:Fax data download failed for Fax ID:101"); }, 60s));
     },
     [](SrvFaults& s) {
         EXPECT_EQ(s.PrintCount(), 0);
         EXPECT_TRUE(s.Downloads().empty());
         EXPECT_EQ(s.sandbox.RequestCount(SandboxRequest::Retrieved), 0);
     },
     [](SrvFaults& s) { s.FreeDataFolder(); }},
};

INSTANTIATE_TEST_SUITE_P(SrvFaultsE2E, SrvLedgerFault, ::testing::ValuesIn(kLedgerFaults), CaseName);

// ---------------------------------------------------------------------------------
// What the print system can and cannot tell after a kill: a job gone from its list, a
// print system that does not answer at the restart, a job whose document never
// arrived whole; and two runs of one user beside each other. Each ends with every fax
// printed once and acknowledged once.

struct PrintSystemCase {
    const char* name;
    bool largeFax;  // fax 101 is 5 MB
    std::function<void(SrvFaults&)> run;
};

void PrintTo(const PrintSystemCase& c, std::ostream* os) { *os << c.name; }

class SrvPrintSystemCase : public SrvFaults, public ::testing::WithParamInterface<PrintSystemCase> {
public:
    void SetUp() override {
        if (GetParam().largeFax) {
            fax1.pdf = "%PDF-1.4 fax 101\n";
            for (uint64_t i = 0; fax1.pdf.size() < (5u << 20); ++i) fax1.pdf += std::to_string(i * 7919) + "\n";
            maxAnswerBytes = 16u << 20;
            httpTotalSeconds = 60;  // a slow (sanitizer) build still takes the whole answer in
        }
        SrvFaults::SetUp();
    }
};

TEST_P(SrvPrintSystemCase, EveryFaxPrintedOnceAndAcknowledgedOnce) {
    GetParam().run(*this);
    if (HasFatalFailure() || IsSkipped()) return;
    ExpectEachFaxPrintedOnce();
}

const PrintSystemCase kPrintSystemCases[] = {
    {"job_gone_from_the_print_system_list_after_lp_before_the_mark", false,
     [](SrvFaults& s) {
         if (!s.PrintedThenKilledBeforeTheMark(/*keepHistory=*/false)) return;
         EXPECT_EQ(s.PrintCount(), 1);
         // Printed and finished: cupsd keeps no record of it.
         auto jobs = s.cupsd.Jobs();
         ASSERT_TRUE(jobs.has_value());
         EXPECT_TRUE(jobs->empty());
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});

         const int again = s.Restart();
         if (!again) return;
         s.FinishRun(again);
         EXPECT_TRUE(s.Logged("Fax handed to the printer before the service stopped, print job"));
     }},
    {"job_purged_with_cancel_x_after_lp_before_the_mark", false,
     [](SrvFaults& s) {
         if (!s.PrintedThenKilledBeforeTheMark()) return;
         EXPECT_EQ(s.PrintCount(), 1);
         // An administrator purges the queue's history.
         const int purge = e2e::Start({"/usr/bin/cancel", "-h", s.cupsd.Server(), "-a", "-x", kQueue},
                                      {"PATH=/usr/bin:/bin"}, s.dir / "cancel.txt", s.dir / "cancel.txt");
         auto rc = e2e::WaitFor(purge, 30s);
         ASSERT_TRUE(rc && *rc == 0) << ReadAll(s.dir / "cancel.txt");
         auto jobs = s.cupsd.Jobs();
         ASSERT_TRUE(jobs.has_value());
         EXPECT_TRUE(jobs->empty());

         const int again = s.Restart();
         if (!again) return;
         s.FinishRun(again);
     }},
    {"print_system_down_at_the_restart_after_lp_before_the_mark", false,
     [](SrvFaults& s) {
         if (!s.PrintedThenKilledBeforeTheMark()) return;
         s.cupsd.Stop();

         const int again = s.Restart();
         if (!again) return;
         // lp's answer settles it without asking anyone; fax 102 waits for the printer.
         ASSERT_TRUE(e2e::Eventually([&] { return s.Acknowledged("101") == 1; }, 60s));
         s.WaitCycles(2);
         EXPECT_EQ(s.Acknowledged("102"), 0);
         ASSERT_EQ(s.cupsd.Resume(), "");
         s.FinishRun(again);
     }},
    {"print_system_down_at_the_restart_before_the_job_reached_it", false,
     [](SrvFaults& s) {
         s.UsePrintSystem();
         if (::testing::Test::IsSkipped()) return;
         int pid = s.StartSrv(0);
         ASSERT_GT(pid, 0);
         s.KillBeforeTheJobReachedThePrintSystem(pid);
         if (::testing::Test::HasFatalFailure()) return;
         s.cupsd.Stop();

         int again = s.StartSrv(0);
         ASSERT_GT(again, 0);
         // Nobody can tell whether 101 printed: nothing new is printed meanwhile.
         s.WaitCycles(3);
         EXPECT_TRUE(s.Logged("Print system cannot tell whether the fax was printed"));
         EXPECT_EQ(s.PrintCount(), 0);
         EXPECT_EQ(s.sandbox.RequestCount(SandboxRequest::Retrieved), 0);
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});
         ASSERT_EQ(s.cupsd.Resume(), "");
         s.FinishRun(again);
         EXPECT_TRUE(s.Logged("Fax not printed before the service stopped, printing it again, Fax ID:101"));
     }},
    {"killed_while_lp_sends_a_large_document", true,
     [](SrvFaults& s) {
         s.UsePrintSystem();
         if (::testing::Test::IsSkipped()) return;
         PrintServerRelay relay;
         ASSERT_TRUE(relay.Start(s.cupsd.Port()));
         relay.Arm(1 << 20);
         s.printServer = relay.Server();
         int pid = s.StartSrv(0);
         ASSERT_GT(pid, 0);
         ASSERT_TRUE(e2e::Eventually([&] { return relay.Stalled(); }, 60s));
         // cupsd has the job, without its document.
         ASSERT_TRUE(e2e::Eventually(
             [&] {
                 auto jobs = s.cupsd.Jobs();
                 return jobs && jobs->size() == 1 && (*jobs)[0].state == IPP_JSTATE_HELD;
             },
             30s));
         s.KillSrv(pid);
         s.KillPrindle();
         relay.Cut();
         relay.Shut();
         EXPECT_EQ(s.Ledger("select fileid from handoff;"), std::vector<std::string>{"101"});
         EXPECT_FALSE(s.Exists("submitted"));

         s.printServer.clear();
         int again = s.StartSrv(0);
         ASSERT_GT(again, 0);
         s.FinishRun(again);
         EXPECT_TRUE(s.Logged("Fax was still going to the print system when the service stopped"));
         // The job left behind was canceled rather than left for cupsd to abort.
         auto jobs = s.cupsd.Jobs();
         ASSERT_TRUE(jobs.has_value());
         EXPECT_EQ(std::count_if(jobs->begin(), jobs->end(),
                                 [](const cups_job_t& j) { return j.state == IPP_JSTATE_CANCELED; }),
                   1);
     }},
    {"two_runs_of_one_user_with_different_runtime_folders", false,
     [](SrvFaults& s) {
         // One started where the session set no runtime folder, one where it did.
         const std::string other = s.dir / "run-other";
         fs::create_directories(other);
         chmod(other.c_str(), 0700);
         int first = s.StartSrv(0);
         int second = s.StartSrv(0, other);
         ASSERT_GT(first, 0);
         ASSERT_GT(second, 0);
         // One of them ends at once: the ledger is in use.
         int ended = -1;
         ASSERT_TRUE(e2e::Eventually(
             [&] {
                 for (int pid : {first, second})
                     if (auto code = e2e::WaitFor(pid, 0ms)) {
                         EXPECT_EQ(*code, 0);
                         ended = pid;
                         return true;
                     }
                 return false;
             },
             60s));
         s.started.erase(std::remove(s.started.begin(), s.started.end(), ended), s.started.end());
         const int survivor = ended == first ? second : first;
         s.FinishRun(survivor);
     }},
};

INSTANTIATE_TEST_SUITE_P(SrvFaultsE2E, SrvPrintSystemCase, ::testing::ValuesIn(kPrintSystemCases), CaseName);

}  // namespace
