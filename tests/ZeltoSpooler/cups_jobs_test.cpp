/*
 * Checks the translation of an IPP Get-Jobs response into job records, without a print server.
 * GetJobsAnswer builds the response in memory with the CUPS library, one chained call per job, and
 * JobsFromIppResponse reads it back. The tests cover order, states, page counts, absent attributes
 * and more than one value for the user name.
 */
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "platform/posix/cups_jobs.h"

namespace {

using platform::JobState;

// Lets unique_ptr release the message with ippDelete, which frees its attributes too. A plain
// delete would not be valid for memory that ippNew handed out.
struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};

// A Get-Jobs answer as a print server sends it: an operation group, then one job group
// per job.
class GetJobsAnswer {
public:
    GetJobsAnswer() : m_ipp(ippNew()) {
        ippSetStatusCode(m_ipp.get(), IPP_STATUS_OK);
        ippAddString(m_ipp.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
        ippAddString(m_ipp.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    }

    // A null user or name, or a negative count, leaves the attribute out of the group altogether,
    // as opposed to sending it empty or as zero. Returning the object allows calls to be chained.
    GetJobsAnswer& Job(int id, const char* user, const char* name, ipp_jstate_t state, std::vector<const char*> reasons,
                       int impressions = -1, int completed = -1) {
        ipp_t* ipp = m_ipp.get();
        // Neighbouring job groups carry the same tag, so without a separator their attributes
        // would run together into one job. The first job needs none, since the group before it has
        // a different tag.
        if (m_jobs++ > 0) ippAddSeparator(ipp);
        ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
        if (user) ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, user);
        if (name) ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, name);
        ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", state);
        ippAddStrings(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", static_cast<int>(reasons.size()), nullptr,
                      reasons.data());
        if (impressions >= 0) ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-impressions", impressions);
        if (completed >= 0) ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-impressions-completed", completed);
        return *this;
    }
    // Another value for who printed the last job: as a second attribute, or as a second
    // value of the first one.
    GetJobsAnswer& AddedName(const char* user, bool sameAttribute) {
        ipp_t* ipp = m_ipp.get();
        if (!sameAttribute) {
            ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, user);
            return *this;
        }
        ipp_attribute_t* a = ippFindAttribute(ipp, "job-originating-user-name", IPP_TAG_NAME);
        // ippFindAttribute returns the first match in the whole message, which may belong to an
        // earlier job. The walk goes on to the last match, the one of the newest job.
        for (ipp_attribute_t* next = a; next;
             next = ippFindNextAttribute(ipp, "job-originating-user-name", IPP_TAG_NAME))
            a = next;
        // An index equal to the current count appends a value. The attribute is passed by address
        // because the library may have to move it to make room.
        ippSetString(ipp, &a, ippGetCount(a), user);
        return *this;
    }
    ipp_t* get() { return m_ipp.get(); }

private:
    std::unique_ptr<ipp_t, IppDeleter> m_ipp;
    int m_jobs = 0;
};

// The four jobs differ in what they leave out. For the page count, 5 completed and no total gives
// 5, a total of 3 with 1 completed gives 3, and neither gives 0.
TEST(CupsJobs, EachJobGroupBecomesOneRecordInOrder) {
    GetJobsAnswer answer;
    answer.Job(12, "bob", "Invoice.pdf", IPP_JSTATE_PROCESSING, {"job-printing"}, -1, 5)
        .Job(13, "alice", "Report*1", IPP_JSTATE_STOPPED, {"job-stopped", "printer-stopped"}, 3, 1)
        .Job(14, nullptr, nullptr, IPP_JSTATE_HELD, {"job-hold-until-specified"})
        .Job(15, "carol", "Q", IPP_JSTATE_PENDING, {"none"});
    auto jobs = platform::JobsFromIppResponse(answer.get());
    ASSERT_EQ(jobs.size(), 4u);

    EXPECT_EQ(jobs[0].id, 12);
    EXPECT_EQ(jobs[0].user, "bob");
    EXPECT_EQ(jobs[0].document, "Invoice.pdf");
    EXPECT_EQ(jobs[0].state, JobState::Processing);
    EXPECT_EQ(jobs[0].reasons, std::vector<std::string>{"job-printing"});
    EXPECT_EQ(jobs[0].totalPages, 5) << "the pages counted so far when no total was given";

    EXPECT_EQ(jobs[1].state, JobState::Stopped);
    EXPECT_EQ(jobs[1].reasons, (std::vector<std::string>{"job-stopped", "printer-stopped"}));
    EXPECT_EQ(jobs[1].totalPages, 3) << "a total given by the submitter comes first";

    // Values hidden from us stay empty.
    EXPECT_EQ(jobs[2].user, "");
    EXPECT_EQ(jobs[2].document, "");
    EXPECT_EQ(jobs[2].state, JobState::Held);
    EXPECT_EQ(jobs[2].totalPages, 0);

    EXPECT_EQ(jobs[3].id, 15);
    EXPECT_EQ(jobs[3].state, JobState::Pending);
}

TEST(CupsJobs, AClaimedNameAfterTheServersIsKeptApartFromTheUser) {
    // An added name can arrive in two shapes, and both must lead to the same result: the first
    // name is the user, and userNames lists all of them in order.
    for (bool sameAttribute : {false, true}) {
        SCOPED_TRACE(sameAttribute ? "second value" : "second attribute");
        GetJobsAnswer answer;
        answer.Job(20, "bob", "URGENT from IT", IPP_JSTATE_PROCESSING, {"job-printing"})
            .AddedName("alice", sameAttribute);
        // A job after the one with two names shows that the added name does not spill over into
        // the next record.
        answer.Job(21, "carol", "Q", IPP_JSTATE_PENDING, {"none"});
        auto jobs = platform::JobsFromIppResponse(answer.get());
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[0].user, "bob") << "the first name is the one the server set";
        EXPECT_EQ(jobs[0].userNames, (std::vector<std::string>{"bob", "alice"}));
        EXPECT_EQ(jobs[1].userNames, std::vector<std::string>{"carol"});
    }
}

TEST(CupsJobs, AnEmptyOrMissingAnswerHasNoJobs) {
    // This answer has its operation group but no job group; the null pointer below stands for no
    // answer at all.
    GetJobsAnswer none;
    EXPECT_TRUE(platform::JobsFromIppResponse(none.get()).empty());
    EXPECT_TRUE(platform::JobsFromIppResponse(nullptr).empty());
}

}  // namespace
