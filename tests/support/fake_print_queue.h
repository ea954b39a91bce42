/*
 * Lets a test script what a print queue reports: the test stores one answer, ActiveJobs returns it
 * for whatever queue name is given, and the names asked for pile up in order in askedFor.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/print_queue.h"

// A print queue whose jobs a test sets.
class FakePrintQueue final : public platform::PrintQueue {
public:
    platform::QueueJobs ActiveJobs(const std::string& queueName) override {
        askedFor.push_back(queueName);
        return answer;
    }

    void SetJobs(std::vector<platform::PrintJob> jobs) {
        answer.opened = true;
        answer.jobs = std::move(jobs);
    }
    // Clears the whole answer first, so jobs from an earlier SetJobs are not returned along with
    // the error.
    void SetUnreachable(std::string error = "No such printer") {
        answer = {};
        answer.error = std::move(error);
    }

    platform::QueueJobs answer;
    std::vector<std::string> askedFor;
};

inline platform::PrintJob MakeJob(int id, std::string user, std::string document, int pages,
                                  platform::JobState state = platform::JobState::Processing,
                                  std::vector<std::string> reasons = {"job-printing"}) {
    platform::PrintJob job;
    job.id = id;
    job.user = std::move(user);
    job.document = std::move(document);
    job.totalPages = pages;
    job.state = state;
    job.reasons = std::move(reasons);
    return job;
}
