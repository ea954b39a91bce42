#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "printer/Prindle/prindle_args.h"
#include "temp_dir.h"

namespace {

using zelto::printer::ParsePrindleArgs;
using zelto::printer::PrindleArgs;

TEST(PrindleArgs, TakesTheFormsZeltoSrvAndPeopleWrite) {
    struct Case {
        std::vector<std::string> args;
        const char* file;
        const char* printer;
    } cases[] = {
        {{"-f\"/data/Zelto/Files/ZeltoSpooler_01052024-090307-042.pdf\"", "-p\"Office Laser\""},
         "/data/Zelto/Files/ZeltoSpooler_01052024-090307-042.pdf",
         "Office Laser"},
        {{"-f", "/tmp/a b.pdf", "-p", "Office_Laser"}, "/tmp/a b.pdf", "Office_Laser"},
        {{"-p\"x\"", "-f/tmp/a.pdf"}, "/tmp/a.pdf", "x"},
        {{"-f\"-odd.pdf\"", "-p\"a;b $(c)\""}, "-odd.pdf", "a;b $(c)"},
    };
    for (const auto& c : cases) {
        PrindleArgs out;
        std::string error;
        ASSERT_TRUE(ParsePrindleArgs(c.args, out, error)) << error;
        EXPECT_EQ(out.file, c.file);
        EXPECT_EQ(out.printer, c.printer);
    }
}

TEST(PrindleArgs, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no PDF file given (-f)"},
        {{"-f\"/a.pdf\""}, "no printer given (-p)"},
        {{"-f\"\"", "-p\"x\""}, "no PDF file given (-f)"},
        {{"-f\"/a.pdf\"", "-p"}, "missing value after -p"},
        {{"-f\"/a.pdf\"", "-p\"x\"", "--copies=2"}, "unknown argument: --copies=2"},
    };
    for (const auto& c : cases) {
        PrindleArgs out;
        std::string error;
        EXPECT_FALSE(ParsePrindleArgs(c.args, out, error));
        EXPECT_EQ(error, c.error);
    }
}

// The real Prindle with a recording lp first in PATH.
TEST(Prindle, HandsTheFileToLpAndExitsWithItsStatus) {
    TempDir dir;
    WriteAll(dir / "lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit ${LP_STATUS:-0}\n");
    chmod((dir / "lp").c_str(), 0755);
    WriteAll(dir / "fax.pdf", "%PDF-1.4");

    platform::SpawnOptions opts;
    opts.environment = std::vector<std::string>{"PATH=" + dir.path() + ":/usr/bin:/bin",
                                                "CUPS_SERVER=" + (dir / "no-cupsd.sock"), "LP_STATUS=0"};
    const std::vector<std::string> argv = {PRINDLE_PATH, "-f\"" + (dir / "fax.pdf") + "\"", "-p\"Office Laser\""};
    EXPECT_EQ(platform::RunAndWait(argv, opts), 0);
    EXPECT_EQ(ReadAll(dir / "args"), "-d\nOffice Laser\n-t\nfax.pdf\n--\n" + (dir / "fax.pdf") + "\n");

    opts.environment->back() = "LP_STATUS=1";
    EXPECT_EQ(platform::RunAndWait(argv, opts), 1);

    // A missing file never reaches lp; a bad command line is refused.
    std::remove((dir / "args").c_str());
    EXPECT_EQ(platform::RunAndWait({PRINDLE_PATH, "-f\"" + (dir / "gone.pdf") + "\"", "-p\"P\""}, opts), 1);
    EXPECT_EQ(platform::RunAndWait({PRINDLE_PATH, "-p\"P\""}, opts), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));
}

// Waits, a bounded number of short steps, for `done`.
template <typename F>
bool Within(F done, int steps) {
    for (int i = 0; i < steps && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// Gone, or ended and waiting only to be collected.
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return text.empty() || close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// A job handed to lp after ZeltoSRV died could be printed twice: the print ends with
// the program that started Prindle.
TEST(Prindle, EndsWithTheProgramThatStartedIt) {
    TempDir dir;
    // lp announces itself, then waits to be released (at most 30 s) before it "prints".
    WriteAll(dir / "lp",
             "#!/bin/sh\nd=$(dirname \"$0\")\necho $$ > \"$d/lp.pid\"\ni=0\n"
             "while [ ! -e \"$d/release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
             "echo printed > \"$d/printed\"\n");
    chmod((dir / "lp").c_str(), 0755);
    WriteAll(dir / "fax.pdf", "%PDF-1.4");

    platform::SpawnOptions opts;
    opts.environment =
        std::vector<std::string>{"PATH=" + dir.path() + ":/usr/bin:/bin", "CUPS_SERVER=" + (dir / "no-cupsd.sock")};
    // A shell stands in for ZeltoSRV: it waits for Prindle as ZeltoSRV does.
    platform::SpawnResult starter = platform::Spawn({"/bin/sh", "-c", "\"$0\" -f\"$1\" -p\"P\"; echo \"$?\" > \"$2\"",
                                                     PRINDLE_PATH, dir / "fax.pdf", dir / "starter.status"},
                                                    opts);
    ASSERT_GT(starter.pid, 0);
    ASSERT_TRUE(Within([&] { return !ReadAll(dir / "lp.pid").empty(); }, 1500));
    const int lp = std::stoi(ReadAll(dir / "lp.pid"));

    kill(starter.pid, SIGKILL);
    platform::WaitForExit(starter.pid);
    ASSERT_TRUE(Within([&] { return Ended(lp); }, 1500));
    WriteAll(dir / "release", "");  // too late: nothing is left to print
    EXPECT_FALSE(std::filesystem::exists(dir / "printed"));
}

}  // namespace
