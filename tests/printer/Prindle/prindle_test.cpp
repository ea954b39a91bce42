#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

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
    EXPECT_EQ(ReadAll(dir / "args"), "-d\nOffice Laser\n--\n" + (dir / "fax.pdf") + "\n");

    opts.environment->back() = "LP_STATUS=1";
    EXPECT_EQ(platform::RunAndWait(argv, opts), 1);

    // A missing file never reaches lp; a bad command line is refused.
    std::remove((dir / "args").c_str());
    EXPECT_EQ(platform::RunAndWait({PRINDLE_PATH, "-f\"" + (dir / "gone.pdf") + "\"", "-p\"P\""}, opts), 1);
    EXPECT_EQ(platform::RunAndWait({PRINDLE_PATH, "-p\"P\""}, opts), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));
}

}  // namespace
