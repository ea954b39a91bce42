/*
 * Checks how the printing job is picked from a queue and copied into the spooler's shared values.
 * The parameterized suite puts one job at a time to IsPrintingJob; the fixture suite runs
 * GetSpoolInfo against a fake queue, a fixed clock and a temporary folder, then reads back the
 * returned user name, the values and the log on disk. The values object lives as long as its
 * fixture, so what one Run() leaves there is the starting point of the next in the same test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ZeltoSpooler/spool_info.h"
#include "fake_clock.h"
#include "fake_print_queue.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::spooler;

using platform::JobState;
using platform::PrintJob;

namespace {

// One row of the table below. The name labels a failure and also becomes part of the generated
// test name.
struct StateCase {
    const char* name;
    JobState state;
    std::vector<std::string> reasons;
    bool taken;
};

class JobSelection : public ::testing::TestWithParam<StateCase> {};

TEST_P(JobSelection, OnlyAJobBeingPrintedRightNowIsTaken) {
    const auto& c = GetParam();
    EXPECT_EQ(IsPrintingJob(MakeJob(1, "bob", "Doc", 1, c.state, c.reasons)), c.taken) << c.name;
}

// The state alone does not decide: Processing is taken with job-printing or with no reasons, but
// not with job-incoming. In the "being cancelled" row a stopping reason outweighs the job-printing
// beside it.
INSTANTIATE_TEST_SUITE_P(
    States, JobSelection,
    ::testing::Values(StateCase{"printing", JobState::Processing, {"job-printing"}, true},
                      StateCase{"printing without reasons", JobState::Processing, {}, true},
                      StateCase{"paused", JobState::Stopped, {"job-stopped"}, false},
                      StateCase{"held", JobState::Held, {"job-hold-until-specified"}, false},
                      StateCase{"waiting", JobState::Pending, {"none"}, false},
                      StateCase{"completed", JobState::Completed, {"job-completed-successfully"}, false},
                      StateCase{"aborted", JobState::Aborted, {"aborted-by-system"}, false},
                      StateCase{"still arriving", JobState::Processing, {"job-incoming"}, false},
                      StateCase{
                          "being cancelled", JobState::Processing, {"job-printing", "processing-to-stop-point"}, false},
                      StateCase{"cancelled by its user", JobState::Processing, {"job-canceled-by-user"}, false}),
    [](const ::testing::TestParamInfo<StateCase>& param) {
        // GoogleTest accepts only letters, digits and underscores here, so "still arriving"
        // becomes still_arriving.
        std::string n = param.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

class GetSpoolInfoTest : public ::testing::Test {
protected:
    // Makes the spooler folder but not LOG below it, so a test can tell whether GetSpoolInfo made
    // LOG.
    GetSpoolInfoTest() {
        log.SetClock(clock);
        std::filesystem::create_directory(data / "ZeltoSpooler");
    }
    std::string Run() { return GetSpoolInfo({queue, log, clock, data / "ZeltoSpooler/LOG/"}, values); }
    // The day comes from the fake clock, year first in the file name, while the log's lines put
    // the month first: 01-05-2024.
    std::string LogPath() const { return data / "ZeltoSpooler/LOG/Zelto-spool_20240105.log"; }

    TempDir data;
    FakeClock clock;  // 5 January 2024, 09:03:07
    FakePrintQueue queue;
    CLogFile log;
    SpoolerValues values;
};

TEST_F(GetSpoolInfoTest, TakesThePrintingJobOfTheZeltoQueue) {
    queue.SetJobs({MakeJob(12, "bob", "Invoice.pdf", 5)});
    EXPECT_EQ(Run(), "bob");
    EXPECT_EQ(values.g_strDocument, "Invoice.pdf");
    EXPECT_EQ(values.g_strPages, "5");
    EXPECT_EQ(values.g_strJobId, "12");
    EXPECT_EQ(queue.askedFor, std::vector<std::string>{"Zelto_Fax_Printer"});
}

TEST_F(GetSpoolInfoTest, WithoutAPrintingJobTheValuesStayAsTheyWere) {
    values.g_strDocument = "before";
    values.g_strPages = "9";
    queue.SetJobs({MakeJob(12, "bob", "Invoice.pdf", 5, JobState::Stopped, {"job-stopped"}),
                   MakeJob(13, "eve", "Held.pdf", 2, JobState::Held, {"job-hold-until-specified"})});
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(values.g_strDocument, "before");
    EXPECT_EQ(values.g_strPages, "9");
    EXPECT_EQ(values.g_strJobId, "");
    EXPECT_FALSE(std::filesystem::exists(data / "ZeltoSpooler/LOG"));

    // A queue that cannot be read must look like one without a printing job: empty name, values
    // untouched.
    queue.SetUnreachable();
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(values.g_strDocument, "before");
}

TEST_F(GetSpoolInfoTest, OfTwoPrintingJobsTheLaterInQueueOrderWinsAndBothAreLogged) {
    values.g_strDebug = "2";
    // Job 4 is pending and stands between the two printing jobs, so it may show up neither in the
    // values nor in the log.
    queue.SetJobs({MakeJob(3, "alice", "First", 1), MakeJob(4, "carol", "Second", 7, JobState::Pending, {"none"}),
                   MakeJob(5, "bob", "Third", 2)});
    EXPECT_EQ(Run(), "bob");
    EXPECT_EQ(values.g_strDocument, "Third");
    EXPECT_EQ(values.g_strPages, "2");
    EXPECT_EQ(values.g_strJobId, "5");
    EXPECT_EQ(ReadAll(LogPath()),
              "DATE\tTIME\tMODULE\tPROCEDURE\tDESCRIPTION\r\n"
              "01-05-2024\t09:03:07\tSpool\tGetSpoolInfo\tPrinted File username :alice\r\n"
              "01-05-2024\t09:03:07\tSpool\tGetSpoolInfo\tJob ID :3\r\n"
              "01-05-2024\t09:03:07\tSpool\tGetSpoolInfo\tPrinted File username :bob\r\n"
              "01-05-2024\t09:03:07\tSpool\tGetSpoolInfo\tJob ID :5\r\n");
}

TEST_F(GetSpoolInfoTest, OnlyDebugTwoLogsButTheLogFolderIsMadeForEveryTakenJob) {
    queue.SetJobs({MakeJob(12, "bob", "Invoice.pdf", 5)});
    // Logging needs exactly the text 2, so "22" writes nothing either.
    for (const char* debug : {"1", "0", "", "22"}) {
        values.g_strDebug = debug;
        EXPECT_EQ(Run(), "bob");
        EXPECT_TRUE(std::filesystem::is_directory(data / "ZeltoSpooler/LOG")) << debug;
        EXPECT_FALSE(std::filesystem::exists(LogPath())) << debug;
    }
}

TEST_F(GetSpoolInfoTest, WithoutTheSpoolerFolderNoLogIsWritten) {
    // Takes away the parent of LOG, which GetSpoolInfo does not make itself; the job is still
    // taken, just not logged.
    std::filesystem::remove(data / "ZeltoSpooler");
    values.g_strDebug = "2";
    queue.SetJobs({MakeJob(12, "bob", "Invoice.pdf", 5)});
    EXPECT_EQ(Run(), "bob");
    EXPECT_FALSE(std::filesystem::exists(data / "ZeltoSpooler"));
}

}  // namespace
