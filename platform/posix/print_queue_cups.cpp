/*
 * Asks the CUPS server for print jobs over IPP and cancels single ones. A query builds a Get-Jobs
 * request, sends it and hands the answer to JobsFromIppResponse, which cuts the flat attribute
 * list into PrintJob records. That parser needs no server connection, so it works on any IPP
 * response it is given. The queue object keeps no state between calls, and success is read from
 * cupsLastError() straight after the request it belongs to.
 */
#include <cups/cups.h>

#include <memory>

#include "platform/posix/cups_jobs.h"
#include "platform/print_queue.h"

namespace platform {
namespace {

// Takes the raw number from the answer. One without a case here becomes Unknown, so the job still
// shows up in the list.
JobState StateOf(int ippState) {
    switch (ippState) {
        case IPP_JSTATE_PENDING:
            return JobState::Pending;
        case IPP_JSTATE_HELD:
            return JobState::Held;
        case IPP_JSTATE_PROCESSING:
            return JobState::Processing;
        case IPP_JSTATE_STOPPED:
            return JobState::Stopped;
        case IPP_JSTATE_CANCELED:
            return JobState::Canceled;
        case IPP_JSTATE_ABORTED:
            return JobState::Aborted;
        case IPP_JSTATE_COMPLETED:
            return JobState::Completed;
        default:
            return JobState::Unknown;
    }
}

struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};

class CupsPrintQueue final : public PrintQueue {
public:
    QueueJobs ActiveJobs(const std::string& queueName) override {
        QueueJobs result;
        char uri[HTTP_MAX_URI];
        if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                             queueName.c_str()) != HTTP_URI_STATUS_OK) {
            result.error = "Invalid queue name";
            return result;
        }
        return Jobs(uri, "not-completed", false);
    }

    // The server's root URI stands for no single queue, so the answer spans them all, and "all"
    // brings finished jobs as well as waiting ones.
    QueueJobs MyJobs() override { return Jobs("ipp://localhost/", "all", true); }

    // The server finds the job by printer-uri and job-id together. The root URI is enough, as CUPS
    // numbers jobs across all its queues.
    bool CancelJob(int jobId) override {
        ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
        // A response can arrive and still carry an error, so both are checked. The successful IPP
        // codes are the lowest, 0 to 2, and OK_CONFLICTING is the last of them.
        return response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    }

private:
    // A result with `opened` set and no jobs means an empty queue; a failed request leaves
    // `opened` alone and fills `error`.
    static QueueJobs Jobs(const char* uri, const char* whichJobs, bool mine) {
        QueueJobs result;
        // Without this list a server sends little more than the job's id and URI. The names must
        // match those JobsFromIppResponse compares with: an attribute has to be added in both
        // places to reach a PrintJob.
        static const char* const kAttributes[] = {
            "job-id",          "job-originating-user-name", "job-name",           "job-state", "job-state-reasons",
            "job-impressions", "job-impressions-completed", "number-of-documents"};
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
        if (mine) ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(sizeof kAttributes / sizeof kAttributes[0]), nullptr, kAttributes);

        // cupsDoRequest takes the request and frees it.
        std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            result.error = cupsLastErrorString() ? cupsLastErrorString() : "No answer from the print server";
            return result;
        }
        result.opened = true;
        result.jobs = JobsFromIppResponse(response.get());
        return result;
    }
};

}  // namespace

// Jobs follow each other in one flat list, parted by nameless separators. With job 7, a separator
// and job 8, the separator stores 7 and the finish() after the loop stores 8.
std::vector<PrintJob> JobsFromIppResponse(ipp_t* response) {
    std::vector<PrintJob> jobs;
    if (!response) return jobs;
    // -1 means "not reported", which differs from a reported 0. A total of 12 with 3 completed
    // gives 12 pages, no total with 3 completed gives 3, and neither gives 0.
    int impressions = -1;
    int impressionsCompleted = -1;
    bool inJob = false;
    PrintJob job;
    // Running this twice in a row does no harm, since the first run clears `inJob`. A record
    // without a positive job-id is dropped, as nothing could refer to it later.
    auto finish = [&] {
        if (inJob && job.id > 0) {
            // The total when the submitter gave one, else what the filters have counted:
            // by the time the backend runs, that is every page.
            job.totalPages = impressions >= 0 ? impressions : (impressionsCompleted >= 0 ? impressionsCompleted : 0);
            jobs.push_back(job);
        }
        job = PrintJob{};
        impressions = impressionsCompleted = -1;
        inJob = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name || ippGetGroupTag(a) != IPP_TAG_JOB) {
            finish();  // a separator or another group ends the record
            continue;
        }
        inJob = true;
        std::string_view n = name;
        // IPP lets a server send "unknown" or "no-value" in place of a number. The tag checks here
        // and below skip those, so the defaults stay.
        if (n == "job-id" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            job.id = ippGetInteger(a, 0);
        } else if (n == "job-originating-user-name") {
            // A client may add names of its own after the server's: keep them all, so
            // that a record whose names disagree can be refused, and the first as the user.
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* v = ippGetString(a, i, nullptr)) job.userNames.emplace_back(v);
            if (!job.userNames.empty()) job.user = job.userNames.front();
        } else if (n == "job-name") {
            if (const char* v = ippGetString(a, 0, nullptr)) job.document = v;
        } else if (n == "job-state" && ippGetValueTag(a) == IPP_TAG_ENUM) {
            job.state = StateOf(ippGetInteger(a, 0));
        } else if (n == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* v = ippGetString(a, i, nullptr)) job.reasons.emplace_back(v);
        } else if (n == "job-impressions" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            impressions = ippGetInteger(a, 0);
        } else if (n == "job-impressions-completed" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            impressionsCompleted = ippGetInteger(a, 0);
        } else if (n == "number-of-documents" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            job.documents = ippGetInteger(a, 0);
        }
    }
    // The last job has no separator behind it and would be lost without this call.
    finish();
    return jobs;
}

// libcups picks the server: $CUPS_SERVER, client.conf, else the local one.
PrintQueue& SystemPrintQueue() {
    static CupsPrintQueue queue;
    return queue;
}

}  // namespace platform
