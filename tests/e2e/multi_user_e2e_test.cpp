// The installed suite on a machine with two ordinary users: installed with install-suite
// and install-printer into a root-owned folder, then ZeltoSRV, Lazaron, zelto-send,
// ZeltoUI and print jobs run as two temporary accounts against the fax sandbox and a
// private cupsd that listens on its own domain socket only. Needs root (accounts,
// cupsd, the backend) and skips itself otherwise.
#include <cups/cups.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "common/ini.h"
#include "e2e_support.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSystemServerBin = "/usr/lib/cups";
// The name is also the prefix of the job ids that lp prints, which JobIdOf relies on.
constexpr const char* kQueue = "Zelto_Fax_Printer";

// Prindle's stand-in records each call in the calling user's home, with the account
// it ran as; it fails for the printer "Jammed".
constexpr const char* kStandInPrindle = R"SH(#!/bin/sh
dir="$HOME/prindle"
mkdir -p "$dir" || exit 1
f=""
p=""
for a in "$@"; do case "$a" in -f*) f="${a#-f}";; -p*) p="${a#-p}";; esac; done
f="${f#\"}"; f="${f%\"}"; p="${p#\"}"; p="${p%\"}"
[ "$p" = Jammed ] && exit 1
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
id -u > "$dir/uid$n"
printf '%s' "$p" > "$dir/printer$n"
cp "$f" "$dir/printed$n.pdf" || exit 1
echo $n > "$dir/count"
exit 0
)SH";

struct Account {
    std::string name;
    std::string token;
    std::string printer;
    std::string fax;  // the PDF of the one fax waiting for the account
    // Stays 0 until the account has been looked up; TearDown treats 0 as unknown, so root's
    // processes are left alone.
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;  // ends in "/"
};

// Runs `argv` as root to its end (at most 60 s); exit code, output in `out`.
int RunAsRoot(const std::vector<std::string>& argv, const std::string& out) {
    // Start opens its output files for appending, so an older run's text would otherwise stay in
    // front.
    fs::remove(out);
    int pid = e2e::Start(argv, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, out, out);
    // The results -100 (not started) and -101 (timed out) lie outside the range 0 to 255 of real
    // exit codes, so a caller can tell them apart.
    if (pid < 0) return -100;
    auto code = e2e::WaitFor(pid, 60s);
    if (!code) {
        e2e::Kill(pid);
        return -101;
    }
    return *code;
}

// Everything the cases share: the accounts, the installation, the sandbox and cupsd.
struct World {
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir root;
    std::string install = root / "opt/zelto/";
    std::string serverBin = root / "serverbin/";
    std::string spoolerData = root / "data/";
    std::string out = root / "out/";
    // A domain socket path has to fit into 108 bytes on Linux, so the temporary root must not be
    // nested too deeply.
    std::string socket = root / "cups/state/cups.sock";
    FaxSandbox sandbox;
    std::vector<Account> accounts;
    pid_t cupsd = -1;
    std::string cupsdConf;  // as written before install-printer
    std::string problem;    // why the set-up failed

    // Returns false so that a step can store its reason and give up in one statement.
    bool Fail(const std::string& why) {
        problem = why;
        return false;
    }

    bool SetUp() {
        if (root.path().empty()) return Fail("no temporary folder");
        // Folders below the root are reached by the test accounts and by cupsd's filters (lp).
        chmod(root.path().c_str(), 0755);
        // Comes before the steps below because they write the output of their commands here.
        fs::create_directories(out);
        // The sandbox has to run first: the accounts get their waiting faxes in it, and its
        // address goes into the installed settings.
        if (!sandbox.Start()) return Fail("sandbox: " + sandbox.Error());
        // The chain stops at the first step that fails. InstallPrinter comes last because it needs
        // the installed folder and a cupsd that answers.
        return MakeAccounts() && Install() && StartCupsd() && InstallPrinter();
    }

    bool MakeAccounts() {
        // Keeps the names short and different between runs at the same time: process 1234567 gives
        // the tag 34567 and the account zmua34567.
        const std::string tag = std::to_string(getpid() % 100000);
        const std::vector<std::array<std::string, 4>> wanted = {
            {"zmua" + tag, "tok-a-" + tag, "Printer A", "%PDF-1.4 fax for a"},
            {"zmub" + tag, "tok-b-" + tag, "Printer B", "%PDF-1.4 fax for b"}};
        fs::create_directory(root / "home");
        chmod((root / "home").c_str(), 0755);
        for (const auto& [name, token, printer, fax] : wanted) {
            // An existing account is refused, not reused, because TearDown deletes the accounts in
            // the list. It is not in the list yet at this point.
            if (getpwnam(name.c_str())) return Fail("an account " + name + " exists already");
            Account a;
            a.name = name;
            a.token = token;
            a.printer = printer;
            a.fax = fax;
            a.home = root / ("home/" + name + "/");
            // With -M no home is created, since it is made below with the right owner and mode.
            // With -U the account gets a group of its own name, which As passes to setpriv.
            if (RunAsRoot({"/usr/sbin/useradd", "-M", "-U", "-d", a.home, "-s", "/usr/sbin/nologin", name},
                          out + "useradd.txt") != 0)
                return Fail("useradd " + name + ": " + ReadAll(out + "useradd.txt"));
            accounts.push_back(a);  // removed at the end from here on
            // getpwnam returns static storage that a later call may overwrite, so the ids are
            // copied at once.
            passwd* pw = getpwnam(name.c_str());
            if (!pw) return Fail("no account " + name + " after useradd");
            accounts.back().uid = pw->pw_uid;
            accounts.back().gid = pw->pw_gid;
            fs::create_directories(a.home);
            // Mode 0700 is what keeps the other account out of everything below this home.
            if (chown(a.home.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chmod(a.home.c_str(), 0700) != 0)
                return Fail("home of " + name);
            // Both accounts' faxes get the same id, for example 1345 for the tag 34567. An id
            // alone does not tell whose fax it is, so checks have to pair it with the token.
            sandbox.AddInboxFax(token, {"1" + tag.substr(0, 3), "61711111111", 1, fax});
        }
        return true;
    }

    bool Install() {
        if (RunAsRoot({ZELTO_SOURCE_DIR "/scripts/install-suite", "--build-dir", ZELTO_BINARY_DIR, install},
                      out + "install-suite.txt") != 0)
            return Fail("install-suite: " + ReadAll(out + "install-suite.txt"));
        const std::string prindle = install + "Xtra/Prindle/Prindle";
        WriteAll(prindle, kStandInPrindle);
        chmod(prindle.c_str(), 0755);
        // Machine-wide defaults: a fax service of the sandbox, the spooler's trace.
        WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=2\nHTTP_PRINT_SERVER=" + sandbox.BaseUrl() + "\n");
        return true;
    }

    bool StartCupsd() {
        // The private ServerBin has its own backend folder, so install-printer can add the backend
        // without touching the system's.
        e2e::LinkCupsServerBin(kSystemServerBin, serverBin);
        const std::string c = root / "cups/";
        // The empty name creates the cups folder itself before its subfolders.
        for (const char* d : {"", "spool", "spool/tmp", "state", "cache", "log"}) fs::create_directories(c + d);
        WriteAll(c + "cups-files.conf", "ServerBin " + serverBin + "\nRequestRoot " + c + "spool\nTempDir " + c +
                                            "spool/tmp\nStateDir " + c + "state\nCacheDir " + c + "cache\nErrorLog " +
                                            c + "log/error_log\nAccessLog " + c + "log/access_log\nPageLog " + c +
                                            "log/page_log\nSetEnv ZELTO_DATA_ROOT " + spoolerData +
                                            // Administrators as Debian has them.
                                            "\nSystemGroup root lpadmin\n");
        // The domain socket only: the users' jobs carry their peer credentials.
        cupsdConf = "LogLevel debug\nListen " + socket +
                    "\nBrowsing No\nWebInterface No\nDefaultShared No\n"
                    "<Location />\n  Order allow,deny\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        // The same text stays in cupsdConf, because install-printer changes the file and a test
        // later compares it with what stood there before.
        WriteAll(c + "cupsd.conf", cupsdConf);
        std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        // setsid: its own process group, stopped as one.
        cupsd = e2e::Start({"/usr/bin/setsid", kCupsd, "-f", "-c", c + "cupsd.conf", "-s", c + "cups-files.conf"}, env,
                           c + "log/cupsd.out", c + "log/cupsd.out");
        // With -f cupsd stays in the foreground, so the pid that Start returned is the one
        // TearDown can signal and wait for.
        if (cupsd < 0) return Fail("cupsd not started");
        // Both the socket and the pid file must exist before install-printer and the tests may use
        // the server.
        if (!e2e::Eventually([&] { return fs::exists(socket) && fs::exists(c + "state/cupsd.pid"); }, 30s))
            return Fail("cupsd did not start: " + ReadAll(c + "log/cupsd.out"));
        return true;
    }

    // install-printer against the private cupsd; its exit code, its output in `output`.
    int RunInstallPrinter(const std::string& output) {
        // Every path is passed explicitly, so the script works on the private server, its
        // configuration and its backend folder, not on the machine's own.
        return RunAsRoot({ZELTO_SOURCE_DIR "/scripts/install-printer", "--server", socket, "--cupsd-conf",
                          root / "cups/cupsd.conf", "--install-folder", install, "--backend", ZELTO_BACKEND,
                          "--backend-folder", serverBin + "backend", "--data-root", spoolerData},
                         output);
    }

    bool InstallPrinter() {
        if (RunInstallPrinter(out + "install-printer.txt") != 0)
            return Fail("install-printer: " + ReadAll(out + "install-printer.txt"));
        return true;
    }

    void TearDown() {
        // The guard matters: with cupsd still at -1, the negated pid would be 1 and the signal
        // would go to the init process.
        if (cupsd > 0) {
            // setsid made cupsd (same pid) the leader of its group: stop it and what it runs.
            kill(-cupsd, SIGTERM);
            // The server gets ten seconds to end by itself before it is killed, and is waited for
            // again so that no zombie remains.
            if (!e2e::WaitFor(cupsd, 10s)) {
                kill(-cupsd, SIGKILL);
                e2e::WaitFor(cupsd, 10s);
            }
            // Filters or backends can outlive their leader in the group. When none is left the
            // call just fails.
            kill(-cupsd, SIGKILL);
        }
        // Runs over the accounts that were really created, so it also cleans up after a set-up
        // that stopped halfway. The test for uid 0 below skips the killing for an account whose
        // lookup failed.
        for (const auto& a : accounts) {
            // Whatever still runs as the account, then the account and its lock folder.
            for (const auto& p : platform::ListProcesses())
                if (p.userId == a.uid && a.uid != 0) kill(p.pid, SIGKILL);
            // userdel refuses an account that still has running processes, so they are killed
            // first. The home folders lie below the temporary root and are not removed here.
            RunAsRoot({"/usr/sbin/userdel", a.name}, out + "userdel.txt");
            std::error_code ec;
            fs::remove_all("/tmp/zelto-" + std::to_string(a.uid), ec);
        }
    }
};

// Every test builds a complete World and takes it down again, so accounts, queue, jobs and logs
// start fresh. The helpers fall into two groups: those that run programs as an account, and those
// that read what the server, the spooler or the sandbox recorded.
class MultiUserE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs and then
        // finds no World.
        if (geteuid() != 0) GTEST_SKIP() << "needs root: test accounts, cupsd and the zelto backend";
        for (const char* tool : {kCupsd, "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/bin/setpriv"})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
        for (const char* filter : {"texttopdf", "pdftopdf"})
            if (!fs::exists(std::string(kSystemServerBin) + "/filter/" + filter))
                GTEST_SKIP() << "the CUPS filter " << filter << " is missing (package cups-filters)";
        // Stored before its set-up runs, so TearDown can clean up a World that was only partly
        // built.
        s_world = std::make_unique<World>();
        ASSERT_TRUE(s_world->SetUp()) << s_world->problem;
    }

    void TearDown() override {
        // The tests' own programs are stopped before the accounts they run as are deleted.
        for (int pid : m_started) e2e::Kill(pid);
        if (!s_world) return;
        if (HasFailure()) {
            // Read before the World goes away, because the log lies in its temporary folder. At
            // most the last 4000 bytes are printed.
            std::string log = ReadAll(w().root / "cups/log/error_log");
            std::cerr << "--- cupsd error_log (end) ---\n"
                      << (log.size() > 4000 ? log.substr(log.size() - 4000) : log) << "\n";
        }
        s_world->TearDown();
        s_world.reset();
    }

    // Valid only between SetUp and TearDown; outside of that there is no World to refer to.
    static World& w() { return *s_world; }
    static const Account& A() { return w().accounts.at(0); }
    static const Account& B() { return w().accounts.at(1); }
    // Compares addresses, so the argument must be a reference to an element of the accounts list.
    // A copy of the first account would be taken for the second one.
    static const Account& Other(const Account& a) { return &a == &A() ? B() : A(); }

    // A desktop-less login environment of `a`: no display, no $XDG_RUNTIME_DIR.
    std::vector<std::string> Env(const Account& a, std::vector<std::string> more = {}) const {
        // The program gets just this environment and nothing from the test process. CUPS_SERVER
        // sends its print commands to the private server.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + a.home, "USER=" + a.name, "LOGNAME=" + a.name,
                                        "CUPS_SERVER=" + w().socket};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    static std::vector<std::string> As(const Account& a, std::vector<std::string> argv) {
        // Drops root for the account's user, group and supplementary groups. The "--" ends
        // setpriv's own options, so those in argv reach the program unchanged.
        std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=" + a.name, "--regid=" + a.name, "--init-groups",
                                        "--"};
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }

    // Starts `argv` as `a` (with setsid: no terminal to ask a password on).
    int StartAs(const Account& a, std::vector<std::string> argv, const std::string& name,
                std::vector<std::string> more = {}) {
        // The command becomes setpriv, then setsid, then the program. Each replaces the one
        // before, since the new process is no group leader and setsid need not fork, so the pid
        // returned is the program's own.
        argv.insert(argv.begin(), "/usr/bin/setsid");
        // The output files are opened while the process is still root, so the account needs no
        // right to write in that folder.
        int pid = e2e::Start(As(a, argv), Env(a, more), w().out + name + ".out", w().out + name + ".err");
        // Remembered so that TearDown stops the program even when the test ends early.
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }

    // Runs `argv` as `a` to its end (at most 60 s): the exit code.
    int RunAs(const Account& a, std::vector<std::string> argv, const std::string& name,
              std::vector<std::string> more = {}) {
        // The files are opened for appending, so the output of an earlier run under the same name
        // has to go first.
        fs::remove(w().out + name + ".out");
        fs::remove(w().out + name + ".err");
        int pid = StartAs(a, std::move(argv), name, std::move(more));
        if (pid < 0) return -100;
        auto code = e2e::WaitFor(pid, 60s);
        // The pid is handled here from now on: either it has ended and its number may be reused,
        // or it is killed below.
        m_started.erase(std::remove(m_started.begin(), m_started.end(), pid), m_started.end());
        if (!code) {
            e2e::Kill(pid);
            return -101;
        }
        return *code;
    }
    std::string Output(const std::string& name) const { return ReadAll(w().out + name + ".out"); }
    std::string Errors(const std::string& name) const { return ReadAll(w().out + name + ".err"); }

    // The user's own settings file, written as the settings dialog would leave it.
    void UserSettings(const Account& a, const std::string& body) {
        // The parent comes first in the list. Root creates both folders, so each one has to be
        // given to the account, or its programs could not write there.
        for (const std::string& d : {a.home + ".config", a.home + ".config/zelto"}) {
            fs::create_directories(d);
            ASSERT_EQ(chown(d.c_str(), a.uid, a.gid), 0);
            chmod(d.c_str(), 0700);
        }
        const std::string file = a.home + ".config/zelto/Settings.ini";
        // Replaces the whole file: settings from an earlier call in the same test are gone unless
        // they are passed again.
        WriteAll(file, "[Settings]\n" + body);
        ASSERT_EQ(chown(file.c_str(), a.uid, a.gid), 0);
        chmod(file.c_str(), 0600);
    }

    // The account's one Fax-to-Print entry, plus a second one on a jammed printer whose
    // fax is kept in the download folder.
    void FaxToPrintSettings(const Account& a) {
        // Entry names count from 0 and the first field from 1, so item(0, ...) begins with
        // "ITEM0=1|" and item(1, ...) with "ITEM1=2|".
        auto item = [](int n, const std::string& token, const std::string& printer) {
            return "ITEM" + std::to_string(n) + "=" + std::to_string(n + 1) + "|" + zelto::EncodeToken(token) +
                   "|61711111111|" + printer + "|1|2024-01-05T08%3A00%3A00|\n";
        };
        // The jammed fax lies in an inbox of its own, under the token with "-jam" appended, so its
        // state can be checked apart from the normal one.
        w().sandbox.AddInboxFax(a.token + "-jam", {"99", "61711111111", 1, "%PDF-1.4 jammed for " + a.name});
        // COUNT has to agree with the number of ITEM lines that follow it.
        UserSettings(a, "DEBUG=1\nCOUNT=2\n" + item(0, a.token, a.printer) + item(1, a.token + "-jam", "Jammed"));
    }

    // Both accounts' ZeltoSRV, two cycles each, at the same time, without a display.
    void RunZeltoSrvOfBoth() {
        std::vector<int> pids;
        // Both programs are started before either is waited for, so that their work can overlap.
        for (const Account* a : {&A(), &B()}) {
            FaxToPrintSettings(*a);
            pids.push_back(
                StartAs(*a, {w().install + "ZeltoSRV"}, "srv-" + a->name,
                        {"ZELTO_API_BASE=" + w().sandbox.ApiBaseUrl(), "ZELTO_CYCLE_MS=50", "ZELTO_CYCLES=2"}));
        }
        for (int pid : pids) {
            ASSERT_GT(pid, 0);
            auto code = e2e::WaitFor(pid, 60s);
            ASSERT_TRUE(code.has_value()) << "ZeltoSRV did not end";
            EXPECT_EQ(*code, 0);
        }
    }

    // Submits `file` with lp as `a`, claiming `claimed` when not empty; lp's exit code.
    int Print(const Account& a, const std::string& claimed, const std::string& name, std::vector<std::string> more = {},
              const std::string& title = "Letter") {
        std::vector<std::string> argv = {"/usr/bin/lp", "-h", w().socket, "-d", kQueue, "-t", title};
        // With -U lp names a user other than the one that runs it, which is how a false claim is
        // made.
        if (!claimed.empty()) argv.insert(argv.end(), {"-U", claimed});
        argv.insert(argv.end(), more.begin(), more.end());
        const std::string doc = w().root / "letter.txt";
        // Root writes the document outside the homes and makes it readable, so either account can
        // submit it.
        WriteAll(doc, "Dear customer,\n");
        chmod(doc.c_str(), 0644);
        // The document goes last, after every option.
        argv.push_back(doc);
        return RunAs(a, argv, name);
    }

    struct Job {
        int id = 0;
        std::string user;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
    };
    static std::vector<Job> Jobs() {
        std::vector<Job> all;
        // Connects through the domain socket, whose path stands in the place of a host name.
        http_t* http = httpConnect2(w().socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        // A server that can't be reached looks the same as a queue without jobs.
        if (!http) return all;
        cups_job_t* jobs = nullptr;
        // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones, so
        // a job that was refused or completed is still found.
        int n = cupsGetJobs2(http, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
        // The user name is copied into a std::string because the list is freed right after. A
        // failed query returns -1 and adds nothing.
        for (int i = 0; i < n; ++i) all.push_back({jobs[i].id, jobs[i].user ? jobs[i].user : "", jobs[i].state});
        cupsFreeJobs(n, jobs);
        httpClose(http);
        return all;
    }

    // The job id lp reported in its output `name`; 0 when none.
    int JobIdOf(const std::string& name) const {
        const std::string text = Output(name);
        const std::string head = std::string(kQueue) + "-";
        size_t at = text.find(head);
        // From "request id is Zelto_Fax_Printer-12 (1 file(s))" the number after the dash is read;
        // atoi stops at the blank and gives 12.
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + head.size());
    }

    static ipp_jstate_t StateOf(int id) {
        for (const auto& j : Jobs())
            if (j.id == id) return j.state;
        // IPP job states start at 3, so 0 matches none of them and a wait for a state simply goes
        // on.
        return static_cast<ipp_jstate_t>(0);
    }

    static std::string SpoolerLog() {
        std::string text;
        const std::string folder = w().spoolerData + "ZeltoSpooler/LOG";
        // Before the spooler has written anything the folder may be missing, and the text stays
        // empty. Names that match hold eight digits; all such logs are joined in the order the
        // folder lists them.
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (e2e::MatchesPattern(entry.path().filename().string(), "Zelto-spool_########.log"))
                    text += ReadAll(entry.path());
        return text;
    }

    // Whether `reader` can open `path` for reading.
    bool CanRead(const Account& reader, const std::string& path) {
        // Opens the file as the account itself, so the modes of all parent folders count too. A
        // missing file also gives false, so callers first make sure that the path exists.
        return RunAs(reader, {"/usr/bin/head", "-c", "1", path}, "read") == 0;
    }

    static std::vector<std::string> FilesBelow(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code ec;
        // With the error code a missing folder gives an empty list instead of an exception, which
        // the checks for "nothing left" depend on.
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path().string());
        return files;
    }

    std::vector<int> m_started;
    static std::unique_ptr<World> s_world;
};

std::unique_ptr<World> MultiUserE2E::s_world;

TEST_F(MultiUserE2E, EachUsersFaxesPrintAsThatUserOnTheirOwnPrinter) {
    RunZeltoSrvOfBoth();
    for (const Account* a : {&A(), &B()}) {
        SCOPED_TRACE(a->name);
        const std::string dir = a->home + "prindle/";
        ASSERT_EQ(ReadAll(dir + "count"), "1\n") << Errors("srv-" + a->name);
        EXPECT_EQ(ReadAll(dir + "uid1"), std::to_string(a->uid) + "\n");
        EXPECT_EQ(ReadAll(dir + "printer1"), a->printer);
        EXPECT_EQ(ReadAll(dir + "printed1.pdf"), a->fax);
        EXPECT_TRUE(w().sandbox.Inbox(a->token).at(0).retrieved);
        // The printer failed, so the fax must stay unretrieved at the service and can be fetched
        // again.
        EXPECT_FALSE(w().sandbox.Inbox(a->token + "-jam").at(0).retrieved);
        // No display: said once, and the polling went on.
        const std::string note = "ZeltoSRV: no display; received faxes are printed without the popup";
        std::string errors = Errors("srv-" + a->name);
        // An ASSERT, because the next line searches on from the place found here.
        ASSERT_NE(errors.find(note), std::string::npos) << errors;
        EXPECT_EQ(errors.find(note, errors.find(note) + 1), std::string::npos) << "said once";
    }
    // Each printed fax acknowledged once, for its own account; the jammed ones not at all.
    std::multiset<std::string> acked;
    // A multiset keeps duplicates, so a fax acknowledged twice would make the comparison fail. The
    // token is part of the entry because the ids of both accounts are equal.
    for (const auto& ack : w().sandbox.Acknowledgements()) acked.insert(ack.token + "/" + ack.id);
    EXPECT_EQ(acked, (std::multiset<std::string>{A().token + "/" + w().sandbox.Inbox(A().token).at(0).id,
                                                 B().token + "/" + w().sandbox.Inbox(B().token).at(0).id}));
    // Nothing of theirs in the installation folder.
    EXPECT_FALSE(fs::exists(w().install + "LOG"));
}

TEST_F(MultiUserE2E, EachUsersFilesAreTheirsAloneAndHiddenFromTheOther) {
    RunZeltoSrvOfBoth();
    struct Expected {
        std::string path;  // below the home folder
        unsigned mode;
    };
    const std::vector<Expected> folders = {
        {".config/zelto", 0700},
        {".local/state/zelto/LOG", 0700},
        {".local/share/zelto", 0700},
        {".local/share/zelto/Files", 0700},
        {".local/share/zelto/Database", 0700},
    };
    for (const Account* a : {&A(), &B()}) {
        SCOPED_TRACE(a->name);
        struct stat st {};
        for (const auto& [path, mode] : folders) {
            // lstat does not follow links, so a link in place of the folder would fail the
            // directory check.
            ASSERT_EQ(lstat((a->home + path).c_str(), &st), 0) << path;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
            EXPECT_EQ(st.st_uid, a->uid) << path;
            // The mask keeps the set-id and sticky bits as well, so the mode has to match exactly.
            EXPECT_EQ(st.st_mode & 07777, mode) << path;
        }
        // The files the programs made: the ledger, the logs, the kept fax of the jammed printer.
        auto logs = FilesBelow(a->home + ".local/state/zelto/LOG");
        auto kept = FilesBelow(a->home + ".local/share/zelto/Files");
        ASSERT_FALSE(logs.empty());
        // One file only: the jammed fax is kept, and no copy remains of the fax that was printed.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadAll(kept[0]), "%PDF-1.4 jammed for " + a->name);
        ASSERT_EQ(lstat(kept[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << kept[0];
        std::vector<std::string> files = {a->home + ".config/zelto/Settings.ini",
                                          a->home + ".local/share/zelto/Database/Zelto.db", kept[0]};
        files.insert(files.end(), logs.begin(), logs.end());
        for (const auto& file : files) {
            ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_uid, a->uid) << file;
            // The owner's successful read shows that the path and the helper work, so the failure
            // on the next line means access was refused.
            EXPECT_TRUE(CanRead(*a, file)) << file;
            EXPECT_FALSE(CanRead(Other(*a), file)) << file << " is readable by " << Other(*a).name;
        }
        // The lock folder outside $XDG_RUNTIME_DIR: in the user's home, private.
        const std::string lock = a->home + ".local/state/zelto/run";
        ASSERT_EQ(lstat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, a->uid);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

TEST_F(MultiUserE2E, ALockFolderPlantedByTheOtherUserLeavesTheUsersProgramsWorking) {
    // The name the lock folder once had without $XDG_RUNTIME_DIR, taken first by bob.
    const std::string planted = "/tmp/zelto-" + std::to_string(A().uid);
    ASSERT_FALSE(fs::exists(planted));
    // Created by the second account with mode 0700, so the first account can neither enter nor
    // replace it.
    ASSERT_EQ(RunAs(B(), {"/bin/mkdir", "-m", "0700", planted}, "plant"), 0) << Errors("plant");
    FaxToPrintSettings(A());
    const std::vector<std::string> hooks = {"ZELTO_API_BASE=" + w().sandbox.ApiBaseUrl(), "ZELTO_CYCLE_MS=50"};
    // Counts only requests with the first account's token; each match adds 1.
    auto queries = [&] {
        int n = 0;
        for (const auto& r : w().sandbox.Requests(SandboxRequest::UnretrievedFaxes)) n += r.token == A().token;
        return n;
    };
    std::vector<std::string> once = hooks;
    once.push_back("ZELTO_CYCLES=1");
    EXPECT_EQ(RunAs(A(), {w().install + "ZeltoSRV"}, "srv-planted", once), 0) << Errors("srv-planted");
    EXPECT_GE(queries(), 1) << "ZeltoSRV polled for alice";
    EXPECT_EQ(Errors("srv-planted").find("lock folder"), std::string::npos) << Errors("srv-planted");

    // Lazaron keeps running and starts her ZeltoSRV, which polls again.
    const int before = queries();
    std::vector<std::string> watch = hooks;
    watch.push_back("ZELTO_WATCH_MS=200");
    int lazaron = StartAs(A(), {w().install + "Lazaron"}, "lazaron-planted", watch);
    ASSERT_GT(lazaron, 0);
    EXPECT_TRUE(e2e::Eventually([&] { return queries() > before; }, 30s)) << Errors("lazaron-planted");
    // A limit of 0 ms checks the process once without waiting; no value means it is still running.
    EXPECT_FALSE(e2e::WaitFor(lazaron, 0ms).has_value()) << "Lazaron ended: " << Errors("lazaron-planted");

    // Bob's folder is left to him, untouched.
    struct stat st {};
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, B().uid);
    // Still empty, so the first account's programs put no lock or log there.
    EXPECT_TRUE(fs::is_empty(planted));
    fs::remove_all(planted);
}

TEST_F(MultiUserE2E, ALockFolderThatIsNotTheUsersOwnIsSaidInTheUsersLog) {
    // A broken set-up (a link where the lock folder belongs): the programs cannot take
    // their lock, end, and say so where the user looks.
    const std::string state = A().home + ".local/state/zelto/";
    // Each level is listed, parents first, because root creates them and the account must own
    // every one to write its log below.
    for (const std::string& d : {A().home + ".local", A().home + ".local/state", state}) {
        fs::create_directories(d);
        ASSERT_EQ(chown(d.c_str(), A().uid, A().gid), 0);
        chmod(d.c_str(), 0700);
    }
    const std::string elsewhere = w().root / "elsewhere";
    fs::create_directories(elsewhere);
    // The target exists and is a folder, so the refusal rests on the lock folder being a link to a
    // place that is not the user's own.
    fs::create_directory_symlink(elsewhere, state + "run");
    for (const char* program : {"ZeltoSRV", "Lazaron"}) {
        SCOPED_TRACE(program);
        // The program ends with 0 although it did no work, so the exit code does not show the
        // refusal and the log has to be read.
        EXPECT_EQ(RunAs(A(), {w().install + program}, std::string("refused-") + program), 0);
        std::string log;
        for (const auto& f : FilesBelow(state + "LOG")) log += ReadAll(f);
        // Both programs log below the same folder. The expected text ends with the program's name,
        // so the line written by ZeltoSRV can't satisfy the pass for Lazaron.
        EXPECT_NE(log.find("The lock folder " + state +
                           "run/ is not a private folder of this user; no lock can be "
                           "taken. " +
                           program + " ended without doing its work."),
                  std::string::npos)
            << log;
    }
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(MultiUserE2E, APrintJobIsTakenOnlyUnderTheSendersOwnName) {
    // The queue carries the policy install-printer added.
    EXPECT_NE(ReadAll(w().out + "install-printer.txt").find("Zelto_Fax_Printer uses the operation policy"),
              std::string::npos);
    EXPECT_NE(ReadAll(w().root / "cups/cupsd.conf").find("<Policy zelto-authenticated>"), std::string::npos);

    struct Case {
        const Account* sender;
        const Account* claimed;  // nullptr: no name claimed
        bool taken;
    };
    // Each account claims the other's name once and is refused; the last row claims no name and is
    // accepted. The loop below therefore ends with taken at 1.
    const std::vector<Case> cases = {{&A(), &B(), false}, {&B(), &A(), false}, {&A(), nullptr, true}};
    std::set<int> before;
    // The ids that exist beforehand are set aside, so that only jobs made by these cases are
    // judged.
    for (const auto& j : Jobs()) before.insert(j.id);
    int taken = 0;
    for (const auto& c : cases) {
        std::string label = c.sender->name + (c.claimed ? " as " + c.claimed->name : "");
        SCOPED_TRACE(label);
        int code = Print(*c.sender, c.claimed ? c.claimed->name : "", "lp");
        if (!c.taken) {
            EXPECT_NE(code, 0) << Output("lp");
            continue;
        }
        ASSERT_EQ(code, 0) << Output("lp") << Errors("lp");
        ++taken;
    }
    // Only the sender's own job exists, recorded under the sender's name, and it went
    // through the backend and the spooler under that name alone.
    std::vector<Job> jobs;
    for (const auto& j : Jobs())
        if (!before.count(j.id)) jobs.push_back(j);
    ASSERT_EQ(jobs.size(), static_cast<size_t>(taken));
    // Stated as a number as well, so the check does not depend on the count kept in the loop.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].user, A().name);
    // Completed where a desktop of the user showed the dialog, else held for the user.
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            auto state = StateOf(jobs[0].id);
            return state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_HELD;
        },
        120s))
        << "the job was neither completed nor kept for its user";
    std::string log = SpoolerLog();
    // The line end is part of the search, so a longer name that merely starts with this one would
    // not match.
    EXPECT_NE(log.find("Printed File username :" + A().name + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("username :" + B().name), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(w().spoolerData + "spool/" + B().name));
}

// bob names alice as the job's user. cupsd authenticated bob; the job reaches nobody.
TEST_F(MultiUserE2E, AJobWithAForgedOwnerReachesNobody) {
    const std::string title = "URGENT from IT";
    // lp succeeds: the server takes the job from the authenticated sender, and the refusal comes
    // later, when the job is processed.
    ASSERT_EQ(Print(B(), "", "lp-forged", {"-o", "job-originating-user-name=" + A().name}, title), 0)
        << Output("lp-forged") << Errors("lp-forged");
    const int id = JobIdOf("lp-forged");
    ASSERT_GT(id, 0) << Output("lp-forged");
    // The states from stopped upwards are 6 to 9 and include canceled, aborted and completed. An
    // unknown job counts as 0 and keeps the wait going.
    ASSERT_TRUE(e2e::Eventually([&] { return StateOf(id) >= IPP_JSTATE_STOPPED; }, 120s)) << "the job never ended";
    EXPECT_EQ(StateOf(id), IPP_JSTATE_ABORTED) << "failed, not kept and not completed";

    const std::string log = SpoolerLog();
    // Both names are in the record; cupsd's own comes first.
    EXPECT_NE(log.find("Refused job " + std::to_string(id) + ": the job names two users, " + B().name + " and " +
                       A().name + ", so whose it is cannot be told; it is opened for nobody"),
              std::string::npos)
        << log;
    // The spooler's usual line for a printed job must not appear under the name that was claimed.
    EXPECT_EQ(log.find("username :" + A().name), std::string::npos) << log;
    // Bob's document is in nobody's folder, least of all alice's, and not kept by the printer.
    EXPECT_TRUE(FilesBelow(w().spoolerData + "spool").empty());
    EXPECT_FALSE(fs::exists(w().install + "Xtra/SampleOut.pdf"));
    // The backend said so in the job's record.
    std::string errorLog = ReadAll(w().root / "cups/log/error_log");
    EXPECT_NE(errorLog.find("Print to Fax refused the job"), std::string::npos);
}

// This build machine runs no logind: nothing tells which desktop is the user's.
TEST_F(MultiUserE2E, WithoutASessionManagerTheJobIsHeldForItsUserAndNothingRunsAsRoot) {
    // As the spooler decides it: booted with systemd, and logind keeping seats.
    if (fs::exists("/run/systemd/system/") && fs::exists("/run/systemd/seats/"))
        GTEST_SKIP() << "logind runs here: the desktop lab covers this machine";
    ASSERT_EQ(Print(A(), "", "lp-held"), 0) << Output("lp-held") << Errors("lp-held");
    const int id = JobIdOf("lp-held");
    ASSERT_GT(id, 0) << Output("lp-held");
    ASSERT_TRUE(e2e::Eventually([&] { return StateOf(id) == IPP_JSTATE_HELD; }, 120s))
        << "the job was not held; state " << StateOf(id);

    // The user reads why in lpstat -l.
    ASSERT_EQ(RunAs(A(), {"/usr/bin/lpstat", "-h", w().socket, "-l", "-o", kQueue}, "lpstat-held"), 0)
        << Errors("lpstat-held");
    const std::string held =
        "Status: Held: no desktop session of the job's user to open Print to Fax in. Once "
        "logged on, release it with: lp -i " +
        std::to_string(id) + " -H resume";
    // The explanation has to name the real job id, because the user is meant to copy the release
    // command from it.
    EXPECT_NE(Output("lpstat-held").find(held), std::string::npos) << Output("lpstat-held");

    // Nothing was started, least of all as root: no copy for anyone, no client home in
    // the print service's folders, no document left with the printer.
    EXPECT_TRUE(FilesBelow(w().spoolerData + "spool").empty());
    EXPECT_FALSE(fs::exists(w().root / "cups/spool/tmp/.config"));
    EXPECT_FALSE(fs::exists(w().install + "Xtra/SampleOut.pdf"));
    // Compares the program file of every running process, so a client started under any account
    // would be found.
    EXPECT_TRUE(e2e::ProcessesOf(w().install + "ZeltoUI").empty());
    const std::string kept = "Kept job " + std::to_string(id) + " for " + A().name;
    EXPECT_NE(SpoolerLog().find(kept), std::string::npos) << SpoolerLog();

    // She may release it herself; still without a desktop, it is held again, not lost.
    ASSERT_EQ(RunAs(A(), {"/usr/bin/lp", "-h", w().socket, "-i", std::to_string(id), "-H", "resume"}, "release"), 0)
        << Output("release") << Errors("release");
    // The state alone is not enough, since it could still be the old hold just after the release.
    // A second "Kept job" line proves that the job went through the spooler again.
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            std::string log = SpoolerLog();
            return log.find(kept, log.find(kept) + 1) != std::string::npos && StateOf(id) == IPP_JSTATE_HELD;
        },
        120s))
        << SpoolerLog();
    EXPECT_TRUE(FilesBelow(w().spoolerData + "spool").empty());
}

TEST_F(MultiUserE2E, TheDocumentTitleIsHiddenFromOtherAccountsWhileTheDialogIsOpen) {
    // The copy and its title as the spooler leaves them in the user's folder.
    UserSettings(A(), "ISPRINTTOFAX=1\n");
    const std::string folder = A().home + "spool/";
    fs::create_directories(folder);
    const std::string copy = folder + "ZeltoSpooler_07032024-140509-042.pdf";
    const std::string title = "Alice Salary Review 2027";
    WriteAll(copy, "%PDF-1.4 captured");
    WriteAll(copy + ".title", title);
    // Root made these files, so they are handed to the account; the folder gets 0700 and the two
    // files 0600.
    for (const std::string& f : {folder, copy, copy + ".title"}) {
        ASSERT_EQ(chown(f.c_str(), A().uid, A().gid), 0);
        chmod(f.c_str(), f == folder ? 0700 : 0600);
    }
    const std::string ready = w().out + "dialog-ready.txt";
    fs::remove(ready);
    // The account may not create files in the output folder, so the file is made beforehand and
    // then given to it. The program only has to write into it.
    WriteAll(ready, "");
    ASSERT_EQ(chown(ready.c_str(), A().uid, A().gid), 0);
    // Everything after the program name is passed as one single argument, with quotes inside it
    // around the path and an empty title.
    int ui = StartAs(A(), {w().install + "ZeltoUI", "-fromspooler -pages 1 \"" + copy + "\" \"\""}, "ui-title",
                     {"QT_QPA_PLATFORM=offscreen", "ZELTO_DIALOG_READY=" + ready});
    ASSERT_GT(ui, 0);
    // Waits for the program's own report that the dialog is open, so the process list is taken
    // while it is on show.
    ASSERT_TRUE(e2e::Eventually([&] { return ReadAll(ready).find("open") != std::string::npos; }, 60s))
        << Errors("ui-title");
    // The dialog took the title and the file is gone.
    EXPECT_FALSE(fs::exists(copy + ".title"));

    // The column width of 32 leaves room for the whole account name, and args shows the full
    // command line of each process.
    ASSERT_EQ(RunAs(B(), {"/bin/ps", "-eo", "user:32,args"}, "ps"), 0) << Errors("ps");
    const std::string ps = Output("ps");
    // Without this the next check would also pass when the dialog was not running or not listed.
    EXPECT_NE(ps.find(w().install + "ZeltoUI -fromspooler -pages 1"), std::string::npos) << "the dialog is listed";
    EXPECT_EQ(ps.find(title), std::string::npos) << ps;
    e2e::Kill(ui);
}

TEST_F(MultiUserE2E, ZeltoSendTellsAnUnreadableSettingsFileFromAMissingOne) {
    UserSettings(A(), "TOKEN=" + zelto::EncodeToken(A().token) + "\n");
    const std::string theirs = A().home + ".config/zelto/Settings.ini";
    const std::string doc = w().root / "letter.pdf";
    WriteAll(doc, "%PDF-1.4 letter");
    chmod(doc.c_str(), 0644);
    struct Case {
        std::string file;
        std::string said;
    } cases[] = {{theirs, "settings file " + theirs + ": cannot be read (Permission denied)"},
                 {B().home + "none.ini", "settings file " + B().home + "none.ini: no such file"}};
    // The first file exists behind folders of mode 0700 and gives "Permission denied"; the second
    // lies in the sender's own home and is really absent. Both must fail, each with its own
    // reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(RunAs(B(), {w().install + "zelto-send", "--settings", c.file, "--to", "61299999999", doc}, "send-b"),
                  0);
        EXPECT_NE(Errors("send-b").find(c.said), std::string::npos) << Errors("send-b");
    }
}

TEST_F(MultiUserE2E, InstallPrinterKeepsOnePolicyBlockAndTheFirstConfiguration) {
    const std::string conf = w().root / "cups/cupsd.conf";
    const std::string installed = ReadAll(conf);
    const std::string begin = "# BEGIN zelto-authenticated:";
    // Searching backwards from position 0 tests the prefix: the original text must still stand at
    // the start, unchanged.
    ASSERT_EQ(installed.rfind(w().cupsdConf, 0), 0u) << "the policy is added after what was there";
    EXPECT_EQ(ReadAll(conf + ".before-zelto"), w().cupsdConf);

    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    std::string outdated = installed;
    // Taking one rule out of the block gives an older form of it, while its begin marker stays in
    // place. If the line were not found, replace would throw.
    outdated.replace(outdated.find("    Require valid-user\n"), std::string("    Require valid-user\n").size(), "");
    struct Case {
        std::string name;
        std::string before;  // cupsd.conf before the run
        int exitCode;
        std::string said;
        std::string after;  // cupsd.conf after the run
    };
    // A current block is left alone, an outdated one is replaced so that the file equals the
    // installed text again, and a foreign policy of the same name ends with exit code 1 and no
    // change.
    const std::vector<Case> cases = {
        {"again", installed, 0, "already holds the policy zelto-authenticated; left as it is", installed},
        {"outdated block", outdated, 0, "added to " + conf, installed},
        {"someone else's policy of that name",
         w().cupsdConf + "<Policy zelto-authenticated>\n  <Limit All>\n  </Limit>\n</Policy>\n", 1,
         "has a policy zelto-authenticated that install-printer did not write",
         w().cupsdConf + "<Policy zelto-authenticated>\n  <Limit All>\n  </Limit>\n</Policy>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own starting text, so the order of the rows does not matter. The
        // backup file is not reset and must survive all three.
        WriteAll(conf, c.before);
        const std::string output = w().out + "install-printer-case.txt";
        EXPECT_EQ(w().RunInstallPrinter(output), c.exitCode) << ReadAll(output);
        EXPECT_NE(ReadAll(output).find(c.said), std::string::npos) << ReadAll(output);
        EXPECT_EQ(ReadAll(conf), c.after);
        // At most one and not exactly one, because the foreign policy carries no marker of
        // install-printer.
        EXPECT_LE(count(ReadAll(conf), begin), 1u);
        // The backup is the configuration before the first change, whatever came later.
        EXPECT_EQ(ReadAll(conf + ".before-zelto"), w().cupsdConf);
    }
}

TEST_F(MultiUserE2E, AWritableInstallationFolderStopsTheQueue) {
    ASSERT_EQ(chmod(w().install.c_str(), 0777), 0);
    // install-printer refuses it up front.
    std::string refusal = w().out + "install-printer-again.txt";
    EXPECT_NE(w().RunInstallPrinter(refusal), 0);
    EXPECT_NE(ReadAll(refusal).find("is writable by group or others"), std::string::npos) << ReadAll(refusal);

    // Submitting still works: the job is accepted by the queue, and the folder is checked only
    // when the backend runs.
    ASSERT_EQ(Print(A(), "", "lp-stopped"), 0) << Output("lp-stopped") << Errors("lp-stopped");
    auto stopped = [] {
        cups_dest_t* dests = nullptr;
        http_t* http = httpConnect2(w().socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) return false;
        int n = cupsGetDests2(http, &dests);
        cups_dest_t* d = cupsGetDest(kQueue, nullptr, n, dests);
        const char* state = d ? cupsGetOption("printer-state", d->num_options, d->options) : nullptr;
        // In IPP the printer state 5 means stopped (3 is idle, 4 is processing). The text is
        // compared before the destination list that owns it is freed.
        bool result = state && std::string(state) == "5";
        cupsFreeDests(n, dests);
        httpClose(http);
        return result;
    };
    EXPECT_TRUE(e2e::Eventually(stopped, 120s)) << "the queue was not stopped";
    // The job is kept, not completed, and nothing was started.
    auto jobs = Jobs();
    ASSERT_FALSE(jobs.empty());
    // Neither completed nor aborted: the job has to remain available for when the folder is put
    // right.
    EXPECT_NE(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_NE(jobs.back().state, IPP_JSTATE_ABORTED);
    EXPECT_EQ(SpoolerLog().find("Printed File username"), std::string::npos);
    // The backend said why, as an error line of the job.
    std::string errorLog = ReadAll(w().root / "cups/log/error_log");
    EXPECT_NE(errorLog.find("] ZeltoSpooler is not run: "), std::string::npos)
        << errorLog.substr(errorLog.size() > 4000 ? errorLog.size() - 4000 : 0);
    // Takes the write permission for others away again at the end of the test.
    chmod(w().install.c_str(), 0755);
}

TEST_F(MultiUserE2E, LazaronStartsOneZeltoSrvPerUser) {
    const std::string exe = w().install + "ZeltoSRV";
    for (const Account* a : {&A(), &B()}) {
        UserSettings(*a, "COUNT=1\nITEM0=1|" + zelto::EncodeToken(a->token) + "|61711111111|" + a->printer +
                             "|1|2024-01-05T08%3A00%3A00|\n");
        ASSERT_GT(StartAs(*a, {w().install + "Lazaron"}, "lazaron-" + a->name,
                          {"ZELTO_API_BASE=" + w().sandbox.ApiBaseUrl(), "ZELTO_CYCLE_MS=50", "ZELTO_WATCH_MS=200"}),
                  0);
    }
    auto ofUser = [&](const Account& a) {
        std::vector<int> pids;
        for (int pid : e2e::ProcessesOf(exe)) {
            // The folder of a process in /proc belongs to the account it runs as. A process that
            // ended since it was listed makes stat fail and is left out.
            struct stat st {};
            if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == a.uid) pids.push_back(pid);
        }
        return pids;
    };
    auto queries = [&](const Account& a) {
        int n = 0;
        for (const auto& r : w().sandbox.Requests(SandboxRequest::UnretrievedFaxes)) n += r.token == a.token;
        return n;
    };
    for (const Account* a : {&A(), &B()}) {
        SCOPED_TRACE(a->name);
        std::vector<int> running;
        // The condition also stores the pids it found, so the list is ready for the checks after
        // the wait.
        ASSERT_TRUE(e2e::Eventually([&] { return !(running = ofUser(*a)).empty(); }, 30s))
            << Errors("lazaron-" + a->name);
        ASSERT_EQ(running.size(), 1u);
        // Without a display it keeps polling in the same process instead of crashing.
        const int first = running[0];
        const int seen = queries(*a);
        // Three more requests beyond those already seen show that polling goes on. The unchanged
        // pid on the next line shows that it was not restarted in between.
        ASSERT_TRUE(e2e::Eventually([&] { return queries(*a) >= seen + 3; }, 30s));
        EXPECT_EQ(ofUser(*a), std::vector<int>{first});
    }
    // Counted over all accounts, so an extra process under root or under either user would be
    // noticed.
    EXPECT_EQ(e2e::ProcessesOf(exe).size(), 2u);
}

TEST_F(MultiUserE2E, ZeltoSendSendsWithTheSendersOwnToken) {
    for (const Account* a : {&A(), &B()}) {
        SCOPED_TRACE(a->name);
        w().sandbox.AddAccount(a->token);
        // The token is the only setting written; the numbers and the address are given on the
        // command line below.
        UserSettings(*a, "TOKEN=" + zelto::EncodeToken(a->token) + "\n");
        const std::string doc = a->home + "doc.pdf";
        WriteAll(doc, "%PDF-1.4 sent by " + a->name);
        ASSERT_EQ(chown(doc.c_str(), a->uid, a->gid), 0);
        ASSERT_EQ(RunAs(*a,
                        {w().install + "zelto-send", "--to", "61299999999", "--from", "61711111111", "--email",
                         "user@example.com", doc},
                        "send-" + a->name),
                  0)
            << Errors("send-" + a->name);
    }
    std::map<std::string, std::string> sent;
    // Keyed by the token under which each fax arrived, so a fax sent with the wrong account's
    // token would change the map.
    for (const auto& f : w().sandbox.SentFaxes()) sent[f.token] = f.document;
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{A().token, "%PDF-1.4 sent by " + A().name},
                                                        {B().token, "%PDF-1.4 sent by " + B().name}}));
}

TEST_F(MultiUserE2E, ZeltoUiWithoutADisplayRemovesTheCopyAndEnds) {
    struct Case {
        const Account* user;
        std::string printToFax;
        int exitCode;
        bool traced;
    };
    // With the setting at 0 the program ends with 0 and says nothing about a display. With 1 it
    // would have to show the dialog, so it ends with 3 and reports that there is none.
    const std::vector<Case> cases = {{&A(), "0", 0, false}, {&B(), "1", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user->name);
        UserSettings(*c.user, "ISPRINTTOFAX=" + c.printToFax + "\n");
        const std::string copy = c.user->home + "copy.pdf";
        WriteAll(copy, "%PDF-1.4 captured");
        ASSERT_EQ(chown(copy.c_str(), c.user->uid, c.user->gid), 0);
        EXPECT_EQ(RunAs(*c.user, {w().install + "ZeltoUI", "-fromspooler -pages 1 \"" + copy + "\" \"Letter\""},
                        "ui-" + c.user->name),
                  c.exitCode)
            << Errors("ui-" + c.user->name);
        // Holds for both rows: the captured document is removed whether or not the dialog was
        // wanted.
        EXPECT_FALSE(fs::exists(copy));
        // Compares whether the text was found with what the row expects, so the silent case is
        // checked as strictly as the reported one.
        EXPECT_EQ(Errors("ui-" + c.user->name).find("no display") != std::string::npos, c.traced)
            << Errors("ui-" + c.user->name);
    }
}

}  // namespace
