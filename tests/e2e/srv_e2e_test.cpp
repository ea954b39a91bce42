// The real ZeltoSRV (and Lazaron) in a temporary installation against the fax service
// sandbox on 127.0.0.1, with the data root in a temporary folder and a recording
// stand-in for Prindle.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ZeltoUI/settings/service_signal.h"
#include "common/history/fax_history.h"
#include "common/ini.h"
#include "e2e_support.h"
#include "platform/folders.h"
#include "platform/local_signal.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Records each call (its arguments and a copy of the PDF) in its own folder. A file
// "fail" beside it makes it exit 1 without printing; "hang" makes it wait first
// (at most 30 s), with its process id in "running". A file "watch" names a folder whose
// listing is recorded with each call.
constexpr const char* kStandInPrindle = R"SH(#!/bin/sh
dir=$(cd "$(dirname "$0")" && pwd)
echo $$ > "$dir/running"
k=0
while [ -e "$dir/hang" ] && [ $k -lt 300 ]; do sleep 0.1; k=$((k+1)); done
if [ -e "$dir/fail" ]; then echo fail >> "$dir/failures"; exit 1; fi
f=""
for a in "$@"; do case "$a" in -f*) f="${a#-f}";; esac; done
f="${f#\"}"; f="${f%\"}"
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
printf '%s\n' "$@" > "$dir/call$n.args"
if [ -e "$dir/watch" ]; then ls "$(cat "$dir/watch")" > "$dir/seen$n"; fi
cp "$f" "$dir/printed$n.pdf" || exit 1
echo $n > "$dir/count"
exit 0
)SH";

const std::string kTokenA = "e2e-tok&A+/=";  // characters with a meaning in URLs
const std::string kTokenB = "tok-b";
const std::string kTokenC = "tok-c";

class SrvE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        fs::create_directories(install + "Xtra/Prindle");
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "run");
        chmod((dir / "run").c_str(), 0700);
        fs::copy_file(ZELTOSRV_PATH, install + "ZeltoSRV");
        fs::copy_file(LAZARON_PATH, install + "Lazaron");
        WriteAll(prindle + "Prindle", kStandInPrindle);
        chmod((prindle + "Prindle").c_str(), 0755);
    }

    void TearDown() override {
        for (int pid : started) e2e::Kill(pid);
    }

    void Settings(const std::string& body) { WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=1\n" + body); }
    static std::string Item(int n, const std::string& token, const std::string& numbers, const std::string& printer,
                            const std::string& enabled) {
        return "ITEM" + std::to_string(n) + "=" + std::to_string(n + 1) + "|" + EncodeToken(token) + "|" + numbers +
               "|" + printer + "|" + enabled + "|2024-01-05T08%3A00%3A00|\n";
    }

    std::vector<std::string> Env(int cycles) const {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + (dir / "run"),
                                        "ZELTO_DATA_ROOT=" + (dir / "data"), "ZELTO_API_BASE=" + sandbox.ApiBaseUrl(),
                                        "ZELTO_CYCLE_MS=" + cycleMs, "ZELTO_WATCH_MS=200",
                                        "ZELTO_POPUP_SNAPSHOT=" + (dir / "popup.png"),
                                        // No print system: none of these runs asks the machine's.
                                        "CUPS_SERVER=" + (dir / "no-print-system.sock")};
        if (cycles > 0) env.push_back("ZELTO_CYCLES=" + std::to_string(cycles));
        if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
        return env;
    }

    int Start(const std::string& program, int cycles) {
        int pid = e2e::Start({install + program}, Env(cycles), dir / "stdout.txt", dir / "stderr.txt");
        if (pid > 0) started.push_back(pid);
        return pid;
    }

    // Runs ZeltoSRV for `cycles` cycles; its exit code.
    int RunCycles(int cycles) {
        int pid = Start("ZeltoSRV", cycles);
        if (pid < 0) return -100;
        auto code = e2e::WaitFor(pid, 60s);
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
        if (!code) {
            e2e::Kill(pid);
            return -101;
        }
        return *code;
    }

    bool display = true;
    std::string cycleMs = "50";

    int Printed() const {
        std::string n = ReadAll(prindle + "count");
        return n.empty() ? 0 : std::stoi(n);
    }
    std::string PrintedPdf(int n) const { return ReadAll(prindle + "printed" + std::to_string(n) + ".pdf"); }
    std::string CallArgs(int n) const { return ReadAll(prindle + "call" + std::to_string(n) + ".args"); }

    std::string Sql(const std::string& sql) const {
        return e2e::Capture(
            {"/usr/bin/sqlite3", "-batch", "-separator", "|", dir / "data/Zelto/Database/Zelto.db", sql}, dir);
    }

    std::set<std::string> Acked() const {
        std::set<std::string> ids;
        for (const auto& a : sandbox.Acknowledgements()) ids.insert(a.token + "/" + a.id);
        return ids;
    }

    int Queries(const std::string& token) const {
        int n = 0;
        for (const auto& r : sandbox.Requests(SandboxRequest::UnretrievedFaxes)) n += r.token == token;
        return n;
    }

    std::vector<std::string> WaitingFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(dir / "data/Zelto/Files")) return names;
        for (const auto& e : fs::directory_iterator(dir / "data/Zelto/Files")) names.push_back(e.path().string());
        return names;
    }

    std::string Logs() const {
        std::string all;
        // The user's log folder, never the installation folder.
        EXPECT_FALSE(fs::exists(install + "LOG"));
        const std::string folder = dir / "data/Zelto/LOG";
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) all += ReadAll(e.path());
        return all;
    }

    TempDir dir;
    const std::string install = dir / "install/";
    const std::string prindle = dir / "install/Xtra/Prindle/";
    FaxSandbox sandbox;
    std::vector<int> started;
};

TEST_F(SrvE2E, FaxesComeOutOnePerCycleWithLedgerRowsAndAcknowledgements) {
    Settings("COUNT=3\n" + Item(0, kTokenA, "61711111111,61711111112", "Office Laser", "1") +
             Item(1, kTokenB, "61722222222", "Back Office", "1") + Item(2, kTokenC, "61733333333", "Front Desk", "0"));
    sandbox.AddInboxFax(kTokenA, {"101", "61711111111", 2, "%PDF-1.4 fax 101"});
    sandbox.AddInboxFax(kTokenA, {"102", "61711111111", 0, "%PDF-1.4 empty"});
    sandbox.AddInboxFax(kTokenA, {"103", "61711111112", 1, "%PDF-1.4 fax 103"});
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    sandbox.AddInboxFax(kTokenC, {"301", "61733333333", 1, "%PDF-1.4 fax 301"});
    sandbox.AddInboxFax(kTokenC, {"302", "61733333333", 0, "%PDF-1.4 empty"});

    ASSERT_EQ(RunCycles(1), 0);
    ASSERT_EQ(Printed(), 1);
    EXPECT_EQ(PrintedPdf(1), "%PDF-1.4 fax 101");
    EXPECT_EQ(Acked(), (std::set<std::string>{kTokenA + "/101", kTokenA + "/102"}));
    EXPECT_EQ(Queries(kTokenB), 0);

    ASSERT_EQ(RunCycles(3), 0);
    ASSERT_EQ(Printed(), 3);
    EXPECT_EQ(PrintedPdf(2), "%PDF-1.4 fax 103");
    EXPECT_EQ(PrintedPdf(3), "%PDF-1.4 fax 201");
    // The disabled entry is queried once the others have nothing left, never printed.
    EXPECT_EQ(Queries(kTokenC), 1);
    EXPECT_EQ(Acked(), (std::set<std::string>{kTokenA + "/101", kTokenA + "/102", kTokenA + "/103", kTokenB + "/201",
                                              kTokenC + "/302"}));

    // Prindle got the file in quotes after -f and the printer in quotes after -p.
    const std::string files = dir / "data/Zelto/Files/ZeltoSpooler_";
    std::string args = CallArgs(1);
    EXPECT_EQ(args.rfind("-f\"" + files, 0), 0u) << args;
    EXPECT_NE(args.find(".pdf\"\n-p\"Office Laser\"\n"), std::string::npos) << args;
    EXPECT_NE(CallArgs(3).find("-p\"Back Office\""), std::string::npos);
    EXPECT_TRUE(WaitingFiles().empty());

    // The ledger, read by another program.
    EXPECT_EQ(Sql("select fileid, processed from \"tbe2etok&a+/=\" order by rowid;"), "101|1\n103|1\n");
    EXPECT_EQ(Sql("select fileid, processed from tbtokb;"), "201|1\n");
    EXPECT_EQ(Sql("select count(*) from tbtokc;"), "0\n");
    // One table per token, and the hand-offs to the printer, all settled.
    EXPECT_EQ(Sql("select count(*) from sqlite_master where type='table';"), "4\n");
    EXPECT_EQ(Sql("select count(*) from handoff;"), "0\n");
    EXPECT_NE(Sql("select filedate from tbtokb;").find("-"), std::string::npos);

    // The requests carried the client's headers; the popup was saved.
    auto queries = sandbox.Requests(SandboxRequest::UnretrievedFaxes);
    ASSERT_FALSE(queries.empty());
    for (const auto& q : queries) {
        EXPECT_EQ(q.Header("User-Agent").value_or(""), "My User Agent v1.0");
        EXPECT_EQ(q.Header("Vantu-Magic").value_or(""), "My Magic Header");
        EXPECT_EQ(q.Header("User-Magic").value_or(""), "User's Magic Header");
        EXPECT_EQ(q.Header("Cache-Control").value_or(""), "no-cache");
        EXPECT_NE(q.query.find("&dateFrom=2024-01-05T05%3A00%3A00&dateTo="), std::string::npos) << q.query;
    }
    for (const auto& r : sandbox.Requests(SandboxRequest::Retrieved)) EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(e2e::PngSize(ReadAll(dir / "popup.png")), std::make_pair(280, 132));

    // The log has the cycle's trace, and no token anywhere.
    std::string logs = Logs();
    EXPECT_NE(logs.find("Created row for 'FileID':101"), std::string::npos);
    for (const std::string& where : {logs, ReadAll(dir / "stderr.txt"), ReadAll(dir / "stdout.txt")})
        for (const char* part : {"tok&A", "tok&a", "tok-b", "tokb", "tok-c", "tokc"})
            EXPECT_EQ(where.find(part), std::string::npos) << part;
}

// One fax per cycle, yet a backlog does not wait for the timer: a cycle that printed
// starts the next at once. With a ten-minute period the three faxes could otherwise
// not be printed within the run's bound.
TEST_F(SrvE2E, BacklogIsPrintedWithoutWaitingForTheTimer) {
    cycleMs = "600000";
    Settings("COUNT=2\n" + Item(0, kTokenA, "61711111111", "Office Laser", "1") +
             Item(1, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenA, {"101", "61711111111", 1, "%PDF-1.4 fax 101"});
    sandbox.AddInboxFax(kTokenA, {"102", "61711111111", 1, "%PDF-1.4 fax 102"});
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    ASSERT_EQ(RunCycles(3), 0) << ReadAll(dir / "stderr.txt");
    ASSERT_EQ(Printed(), 3);
    EXPECT_EQ(PrintedPdf(1), "%PDF-1.4 fax 101");
    EXPECT_EQ(PrintedPdf(2), "%PDF-1.4 fax 102");
    EXPECT_EQ(PrintedPdf(3), "%PDF-1.4 fax 201");
    EXPECT_EQ(Acked(), (std::set<std::string>{kTokenA + "/101", kTokenA + "/102", kTokenB + "/201"}));
}

TEST_F(SrvE2E, WithoutADisplayFaxesStillPrintWithoutThePopup) {
    display = false;
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    sandbox.AddInboxFax(kTokenB, {"202", "61722222222", 1, "%PDF-1.4 fax 202"});
    ASSERT_EQ(RunCycles(2), 0) << ReadAll(dir / "stderr.txt");
    EXPECT_EQ(Printed(), 2);
    EXPECT_EQ(PrintedPdf(2), "%PDF-1.4 fax 202");
    EXPECT_FALSE(fs::exists(dir / "popup.png"));
    std::string errors = ReadAll(dir / "stderr.txt");
    const std::string note = "ZeltoSRV: no display; received faxes are printed without the popup";
    ASSERT_NE(errors.find(note), std::string::npos) << errors;
    EXPECT_EQ(errors.find(note, errors.find(note) + 1), std::string::npos) << "said once";
}

TEST_F(SrvE2E, DownloadsAndTheLedgerAreTheUsersAlone) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    WriteAll(prindle + "fail", "");
    ASSERT_EQ(RunCycles(1), 0);
    auto files = WaitingFiles();
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    for (const std::string& folder : {dir / "data/Zelto", dir / "data/Zelto/Files", dir / "data/Zelto/Database"}) {
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    // The kept fax lies in the private folder, so nobody else can reach it.
    EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(dir / "data/Zelto/Files"));
}

TEST_F(SrvE2E, PrindleFailureKeepsTheFaxForTheNextCycle) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    WriteAll(prindle + "fail", "");

    ASSERT_EQ(RunCycles(2), 0);
    EXPECT_EQ(Printed(), 0);
    EXPECT_TRUE(Acked().empty());
    EXPECT_EQ(WaitingFiles().size(), 1u);  // the newest download is kept, not one per attempt
    EXPECT_EQ(Sql("select fileid, processed from tbtokb;"), "201|0\n201|0\n");

    fs::remove(prindle + "fail");
    ASSERT_EQ(RunCycles(1), 0);
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(PrintedPdf(1), "%PDF-1.4 fax 201");
    EXPECT_EQ(Acked(), std::set<std::string>{kTokenB + "/201"});
    EXPECT_EQ(Sql("select processed, count(*) from tbtokb group by processed;"), "1|3\n");
    // The earlier run's kept file is removed when the next run starts.
    EXPECT_TRUE(WaitingFiles().empty());
}

TEST_F(SrvE2E, FailedAcknowledgementIsSentAgainWithoutPrintingTwice) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    sandbox.SetBehaviour(kTokenB, SandboxBehaviour::Status(500).Times(1), SandboxRequest::Retrieved);

    ASSERT_EQ(RunCycles(3), 0);
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(sandbox.Requests(SandboxRequest::Retrieved).size(), 2u);
    EXPECT_TRUE(sandbox.Inbox(kTokenB).at(0).retrieved);
    EXPECT_EQ(Sql("select fileid, processed from tbtokb;"), "201|1\n");
}

// Two faxes whose IDs differ only in a '%' escape: each is fetched, printed and
// acknowledged under its own ID, once.
TEST_F(SrvE2E, IdsThatLookEscapedArePrintedAndAcknowledgedOnceEach) {
    Settings("COUNT=1\n" + Item(0, kTokenA, "61711111111", "Office Laser", "1"));
    sandbox.AddInboxFax(kTokenA, {"a%2Fb", "61711111111", 1, "%PDF-1.4 fax escaped"});
    sandbox.AddInboxFax(kTokenA, {"a/b", "61711111111", 1, "%PDF-1.4 fax slash"});

    ASSERT_EQ(RunCycles(3), 0);
    ASSERT_EQ(Printed(), 2);
    EXPECT_EQ(std::set<std::string>({PrintedPdf(1), PrintedPdf(2)}),
              (std::set<std::string>{"%PDF-1.4 fax escaped", "%PDF-1.4 fax slash"}));
    auto acks = sandbox.Acknowledgements();
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(Acked(), (std::set<std::string>{kTokenA + "/a%2Fb", kTokenA + "/a/b"}));
    for (const auto& a : acks) EXPECT_TRUE(a.known) << a.id;
    for (const auto& fax : sandbox.Inbox(kTokenA)) EXPECT_TRUE(fax.retrieved) << fax.id;
}

TEST_F(SrvE2E, KilledWhilePrindleRunsNeitherLosesNorGuessesWithoutAPrintSystem) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    WriteAll(prindle + "hang", "");

    int srv = Start("ZeltoSRV", 0);
    ASSERT_GT(srv, 0);
    ASSERT_TRUE(e2e::Eventually([&] { return fs::exists(prindle + "running"); }, 30s));
    e2e::Kill(srv);
    // The print job dies with it, before anything came out.
    e2e::Kill(std::stoi(ReadAll(prindle + "running")));
    EXPECT_EQ(Printed(), 0);
    EXPECT_TRUE(Acked().empty());
    EXPECT_EQ(Sql("select fileid, processed from tbtokb;"), "201|0\n");

    fs::remove(prindle + "hang");
    // The lock died with the killed process. No print system can tell whether the job
    // reached it: the fax is neither printed again nor acknowledged, and stays waiting
    // with its hand-off until one answers (SrvFaultsE2E settles it with a cupsd).
    ASSERT_EQ(RunCycles(2), 0);
    EXPECT_EQ(Printed(), 0);
    EXPECT_TRUE(Acked().empty());
    EXPECT_EQ(Sql("select fileid from handoff;"), "201\n");
    EXPECT_EQ(Sql("select processed, count(*) from tbtokb group by processed;"), "0|1\n");
    EXPECT_NE(Logs().find("Print system cannot tell whether the fax was printed, nothing printed until it can, "
                          "Fax ID:201"),
              std::string::npos);
}

TEST_F(SrvE2E, SecondStartEndsAtOnceWithoutARequest) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    int first = Start("ZeltoSRV", 0);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(e2e::Eventually([&] { return Queries(kTokenB) >= 1; }, 30s));
    // Long enough for the second start to have done anything it would do.
    int second = e2e::Start({install + "ZeltoSRV"}, Env(1), dir / "second.out", dir / "second.err");
    ASSERT_GT(second, 0);
    auto code = e2e::WaitFor(second, 30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(ReadAll(dir / "second.err"), "");
    EXPECT_TRUE(e2e::WaitFor(first, 0ms) == std::nullopt);  // the first one runs on
}

// Lazaron's check is per user: another ZeltoSRV of this user would keep it from
// starting ours, so this test steps aside when one is running.
TEST_F(SrvE2E, LazaronStartsZeltoSrvAgainAfterItIsKilled) {
    for (const auto& p : platform::ListProcesses())
        if (p.name == "ZeltoSRV" && p.userId == platform::CurrentUserId())
            GTEST_SKIP() << "another ZeltoSRV runs on this machine (pid " << p.pid << ")";
    Settings("COUNT=0\n");
    const std::string exe = install + "ZeltoSRV";

    int lazaron = Start("Lazaron", 0);
    ASSERT_GT(lazaron, 0);
    std::vector<int> running;
    ASSERT_TRUE(e2e::Eventually([&] { return !(running = e2e::ProcessesOf(exe)).empty(); }, 20s));
    ASSERT_EQ(running.size(), 1u);
    const int first = running[0];

    // A second Lazaron of the same user ends at once.
    int again = e2e::Start({install + "Lazaron"}, Env(0), dir / "again.out", dir / "again.err");
    auto code = e2e::WaitFor(again, 30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);

    kill(first, SIGKILL);
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            running = e2e::ProcessesOf(exe);
            return running.size() == 1 && running[0] != first;
        },
        20s));
    const int second = running[0];

    e2e::Kill(lazaron);
    kill(second, SIGKILL);
    EXPECT_TRUE(e2e::Eventually([&] { return e2e::ProcessesOf(exe).empty(); }, 10s));
}

// Asked for the desktop's notifications where no notification service can be reached,
// ZeltoSRV still tells the user: with its own popup.
TEST_F(SrvE2E, WithoutANotificationServiceTheNoticeFallsBackToThePopup) {
    Settings("NOTIFYSTYLE=1\nCOUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    std::vector<std::string> env = Env(0);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus"));
    int srv = e2e::Start({install + "ZeltoSRV"}, env, dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_GT(srv, 0);
    started.push_back(srv);
    // The popup comes from the event loop once the notification has failed.
    // (Until the picture is whole: the test may look while it is being written.)
    ASSERT_TRUE(
        e2e::Eventually([&] { return e2e::PngSize(ReadAll(dir / "popup.png")) == std::make_pair(280, 132); }, 30s))
        << ReadAll(dir / "stderr.txt");
    EXPECT_NE(ReadAll(dir / "stderr.txt").find("The desktop took no notification (no session bus"), std::string::npos);
    EXPECT_EQ(Printed(), 1);
}

// Kept faxes land in the documents folder's "Faxes" before Prindle is called (and so
// before the acknowledgement), the user's alone; each handled fax is in the history.
TEST_F(SrvE2E, KeptFaxIsOnDiskBeforeThePrintAndInTheHistory) {
    Settings("KEEPFAXES=1\nCOUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    const std::string faxes = dir / "data/Documents/Faxes/";
    WriteAll(prindle + "watch", faxes);
    ASSERT_EQ(RunCycles(2), 0);
    ASSERT_EQ(Printed(), 1);
    EXPECT_EQ(Acked(), std::set<std::string>{kTokenB + "/201"});

    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(faxes)) kept.push_back(e.path().filename().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadAll(prindle + "seen1"), kept[0] + "\n");  // there when Prindle ran
    // "YYYY-MM-DD HH.MM.SS +number.pdf"
    EXPECT_EQ(kept[0].size(), 19 + 13 + 4) << kept[0];
    EXPECT_EQ(kept[0].substr(10), std::string(kept[0].substr(10, 9)) + " +61722222222.pdf");
    EXPECT_EQ(kept[0][13], '.');
    EXPECT_EQ(ReadAll(faxes + kept[0]), "%PDF-1.4 fax 201");
    struct stat st {};
    ASSERT_EQ(lstat((faxes + kept[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(faxes.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    FaxHistory history(dir / "data/Zelto/History.db");
    auto received = history.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].faxId, "201");
    EXPECT_EQ(received[0].number, "61722222222");
    EXPECT_EQ(received[0].printer, "Back Office");
    EXPECT_TRUE(received[0].printed);
    EXPECT_EQ(received[0].keptPath, faxes + kept[0]);
    EXPECT_EQ(received[0].time, Sql("select filedate from tbtokb;").substr(0, 19));
}

// A history file that is not one (damaged, or another program's) is left as it is,
// logged once, and stops neither printing nor acknowledging.
TEST_F(SrvE2E, BrokenHistoryNeverStopsPrinting) {
    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    sandbox.AddInboxFax(kTokenB, {"202", "61722222222", 1, "%PDF-1.4 fax 202"});
    fs::create_directories(dir / "data/Zelto");
    const std::string garbage(4096, 'x');
    WriteAll(dir / "data/Zelto/History.db", garbage);
    ASSERT_EQ(RunCycles(3), 0);
    EXPECT_EQ(Printed(), 2);
    EXPECT_EQ(Acked(), (std::set<std::string>{kTokenB + "/201", kTokenB + "/202"}));
    EXPECT_EQ(ReadAll(dir / "data/Zelto/History.db"), garbage);
    const std::string logs = Logs();
    const std::string line = "Received fax not added to the fax history: ";
    ASSERT_NE(logs.find(line), std::string::npos) << logs;
    EXPECT_EQ(logs.find(line, logs.find(line) + 1), std::string::npos);
}

// A full disk under the kept folder (a small tmpfs; needs root): the fax is neither
// printed nor acknowledged and the log says so once; with room, it is kept, printed and
// acknowledged once.
TEST_F(SrvE2E, FullDiskKeepsTheFaxUnacknowledgedUntilThereIsRoom) {
    const std::string faxes = dir / "data/Documents/Faxes/";
    fs::create_directories(faxes);
    if (geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=64k,mode=0700 zelto-e2e '" + faxes + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    struct Unmount {
        std::string path;
        ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
    } unmount{faxes};
    std::string pdf = "%PDF-1.4\n";
    while (pdf.size() < 200000) pdf += "0123456789abcdef";
    Settings("KEEPFAXES=1\nCOUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, pdf});

    ASSERT_EQ(RunCycles(3), 0);
    EXPECT_EQ(Printed(), 0);
    EXPECT_TRUE(Acked().empty());
    EXPECT_TRUE(fs::is_empty(faxes));
    EXPECT_TRUE(WaitingFiles().empty());
    EXPECT_EQ(Sql("select count(*) from tbtokb where processed<>0;"), "0\n");
    const std::string logs = Logs();
    const std::string line = "Could not keep the received fax as a PDF file (No space left on device";
    ASSERT_NE(logs.find(line), std::string::npos) << logs;
    EXPECT_EQ(logs.find(line, logs.find(line) + 1), std::string::npos);

    ASSERT_EQ(std::system(("mount -o remount,size=1m '" + faxes + "'").c_str()), 0);
    ASSERT_EQ(RunCycles(3), 0);
    ASSERT_EQ(Printed(), 1);
    EXPECT_EQ(PrintedPdf(1), pdf);
    EXPECT_EQ(Acked(), std::set<std::string>{kTokenB + "/201"});
    EXPECT_EQ(sandbox.Requests(SandboxRequest::Retrieved).size(), 1u);
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(faxes)) kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadAll(kept[0]), pdf);
    EXPECT_EQ(FaxHistory(dir / "data/Zelto/History.db").Received().size(), 1u);
}

// A save in the settings dialog sends "133"; ZeltoSRV polls at once instead of at its
// next tick, which here lies ten minutes away. With a display or without one.
class SrvE2ESignal : public SrvE2E, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Display, SrvE2ESignal, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "WithDisplay" : "WithoutDisplay"; });

TEST_P(SrvE2ESignal, SettingsSignalStartsACycleAtOnce) {
    display = GetParam();
    Settings("COUNT=0\n");
    std::vector<std::string> env = Env(0);
    for (auto& v : env)
        if (v.rfind("ZELTO_CYCLE_MS=", 0) == 0) v = "ZELTO_CYCLE_MS=600000";
    int srv = e2e::Start({install + "ZeltoSRV"}, env, dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_GT(srv, 0);
    started.push_back(srv);
    // The socket appears after the first cycle.
    const std::string socket = dir / "run/ZeltoService.signal";
    ASSERT_TRUE(e2e::Eventually([&] { return fs::exists(socket); }, 30s)) << ReadAll(dir / "stderr.txt");
    EXPECT_TRUE(sandbox.Requests(SandboxRequest::UnretrievedFaxes).empty());

    Settings("COUNT=1\n" + Item(0, kTokenB, "61722222222", "Back Office", "1"));
    sandbox.AddInboxFax(kTokenB, {"201", "61722222222", 1, "%PDF-1.4 fax 201"});
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    zelto::ui::SignalFaxToPrintService();
    ASSERT_TRUE(e2e::Eventually([&] { return Printed() == 1 && !Acked().empty(); }, 30s));
    EXPECT_EQ(PrintedPdf(1), "%PDF-1.4 fax 201");
    EXPECT_EQ(Queries(kTokenB), 1);

    // Each signal is one more cycle; nothing is printed twice.
    zelto::ui::SignalFaxToPrintService();
    ASSERT_TRUE(e2e::Eventually([&] { return Queries(kTokenB) == 2; }, 30s));
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(Acked(), std::set<std::string>{kTokenB + "/201"});

    // A killed ZeltoSRV leaves its socket file behind; a signal to it fails quietly.
    e2e::Kill(srv);
    started.clear();
    EXPECT_TRUE(fs::exists(socket));
    EXPECT_FALSE(platform::SendLocalSignal(zelto::kServiceSignalName, zelto::kServiceSignalReload));
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
