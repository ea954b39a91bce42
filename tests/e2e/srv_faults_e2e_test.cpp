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
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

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

// A cupsd of its own on 127.0.0.1 with one raw queue that keeps every job's file, so
// that what was printed can be read back.
class PrivateCupsd {
public:
    // Empty when it runs; else why not.
    std::string Start() {
        if (geteuid() != 0) return "needs root: cupsd runs as root";
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin") || !fs::exists("/usr/bin/lp"))
            return "cupsd, lpadmin or lp is not installed (package cups)";
        chmod(m_root.path().c_str(), 0755);
        for (const char* d : {"cups", "spool", "spool/tmp", "state", "cache", "log"}) fs::create_directory(m_root / d);
        m_port = FreeLoopbackPort();
        if (m_port <= 0) return "no free port";
        WriteAll(m_root / "cups/cups-files.conf",
                 "ServerBin /usr/lib/cups\nRequestRoot " + m_root / "spool" + "\nTempDir " + m_root / "spool/tmp" +
                     "\nStateDir " + m_root / "state" + "\nCacheDir " + m_root / "cache" + "\nErrorLog " +
                     m_root / "log/error_log" + "\nAccessLog " + m_root / "log/access_log" + "\nPageLog " +
                     m_root / "log/page_log" + "\nFileDevice Yes\n");
        WriteAll(m_root / "cups/cupsd.conf", "LogLevel warn\nListen 127.0.0.1:" + std::to_string(m_port) +
                                                 "\nBrowsing No\nWebInterface No\nDefaultShared No\n"
                                                 "PreserveJobFiles Yes\nPreserveJobHistory Yes\n"
                                                 "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                 "  </Limit>\n</Policy>\n");
        m_pid = Spawn(
            {"/usr/sbin/cupsd", "-f", "-c", m_root / "cups/cupsd.conf", "-s", m_root / "cups/cups-files.conf"}, true);
        if (m_pid <= 0) return "cupsd could not be started";
        if (!e2e::Eventually([&] { return AcceptsOnLoopback(m_port); }, 30s))
            return "cupsd does not listen: " + ReadAll(m_root / "log/error_log");
        int lpadmin = Spawn({"/usr/sbin/lpadmin", "-h", Server(), "-p", kQueue, "-v", "file:///dev/null", "-E"}, false);
        auto rc = e2e::WaitFor(lpadmin, 30s);
        if (!rc || *rc != 0) return "lpadmin failed: " + ReadAll(m_root / "log/tool.txt");
        return {};
    }

    ~PrivateCupsd() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        if (!e2e::WaitFor(m_pid, 10s)) {
            kill(-m_pid, SIGKILL);
            e2e::WaitFor(m_pid, 10s);
        }
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The document of every job the queue holds or held that was not canceled.
    std::vector<std::string> PrintedDocuments() const {
        std::vector<std::string> docs;
        http_t* http = httpConnect2("127.0.0.1", m_port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) return {"<print system unreachable>"};
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(http, &jobs, kQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i) {
            if (jobs[i].state == IPP_JSTATE_CANCELED || jobs[i].state == IPP_JSTATE_ABORTED) continue;
            char name[32];
            std::snprintf(name, sizeof name, "spool/d%05d-001", jobs[i].id);
            docs.push_back(ReadAll(m_root / name));
        }
        cupsFreeJobs(n, jobs);
        httpClose(http);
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
        sandbox.AddInboxFax(kToken, kFax1);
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
    void UsePrintSystem() {
        std::string why = cupsd.Start();
        if (!why.empty()) GTEST_SKIP() << why;
        WriteAll(prindle + "use-print-system", "");
        Settings(kQueue);
    }

    std::vector<std::string> Env(int cycles) const {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + dir.path(),
            "QT_QPA_PLATFORM=offscreen",
            "XDG_RUNTIME_DIR=" + (dir / "run"),
            "ZELTO_DATA_ROOT=" + data,
            "ZELTO_API_BASE=" + sandbox.ApiBaseUrl(),
            "ZELTO_CYCLE_MS=50",
            // Small limits, so that a bad answer is over in seconds.
            "ZELTO_HTTP_TOTAL_TIMEOUT=2",
            "ZELTO_HTTP_MAX_ANSWER_BYTES=1048576",
            "ZELTO_LEDGER_BUSY_MS=" + std::to_string(ledgerBusyMs),
            // Without a print system of its own a run asks nobody.
            "CUPS_SERVER=" + (cupsdUsed() ? cupsd.Server() : dir / "no-print-system.sock"),
        };
        if (cycles > 0) env.push_back("ZELTO_CYCLES=" + std::to_string(cycles));
        return env;
    }
    bool cupsdUsed() const { return fs::exists(prindle + "use-print-system"); }

    int StartSrv(int cycles) {
        int pid = e2e::Start({install + "ZeltoSRV"}, Env(cycles), dir / "stdout.txt", dir / "stderr.txt");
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
        EXPECT_EQ(Prints(), (std::map<std::string, int>{{kFax1.pdf, 1}, {kFax2.pdf, 1}}));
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

    TempDir dir;
    const std::string install = dir / "install/";
    const std::string prindle = dir / "install/Xtra/Prindle/";
    const std::string data = dir / "data/";
    FaxSandbox sandbox;
    PrivateCupsd cupsd;
    std::vector<int> started;
    int ledgerBusyMs = 300;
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

}  // namespace
