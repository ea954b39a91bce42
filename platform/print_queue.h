#pragma once

#include <string>
#include <vector>

namespace platform {

// The life of a print job as the print system reports it.
enum class JobState { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed, Unknown };

struct PrintJob {
    int id = 0;
    std::string user;  // who printed it: the first name the record carries, the one the print server set
    std::vector<std::string> userNames;  // every name the record carries for who printed it, in order
    std::string document;                // the job's title
    int totalPages = 0;                  // 0 while the print system does not know
    JobState state = JobState::Unknown;
    std::vector<std::string> reasons;  // the state's qualifiers, e.g. "job-printing"
    int documents = -1;                // documents the job holds; -1 when not reported
};

struct QueueJobs {
    bool opened = false;         // false: no such queue, or the print system cannot be reached
    std::string error;           // why, when not opened
    std::vector<PrintJob> jobs;  // the unfinished jobs, in queue order
};

// Read access to the jobs of a print queue.
class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    virtual QueueJobs ActiveJobs(const std::string& queueName) = 0;
    // Every job of the user this process runs as, on every queue, finished ones
    // included as far as the print system keeps them.
    virtual QueueJobs MyJobs() {
        QueueJobs none;
        none.error = "Not supported";
        return none;
    }
    // Cancels a job of the user this process runs as. False when the print system
    // refused or could not be reached.
    virtual bool CancelJob(int /*jobId*/) { return false; }
};

// The print system this process is pointed at.
PrintQueue& SystemPrintQueue();

}  // namespace platform
