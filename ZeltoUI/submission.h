#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZeltoUI/fax_fields.h"
#include "ZeltoUI/message.h"

namespace zeltoui {

// Everything one Submit hands to the fax service, after the checks passed.
struct SubmissionRequest {
    std::string token;
    std::string printServer;
    std::vector<std::string> numbers;  // cleaned, in the order typed
    PrintToFaxFields fields;           // as typed; fields.to is the raw destination text
    std::string pdfPath;
    std::string docName;
};

// The end of a submission: the message to show and whether the service took the fax.
struct SubmissionOutcome {
    bool accepted = false;
    Message message;
};

// Bytes sent so far and the total; returning false stops the upload.
using UploadProgress = std::function<bool(uint64_t sent, uint64_t total)>;

// Runs one submission to its end. Called on a worker thread: it must not touch the
// dialog, and may call `progress` from that thread.
using Submitter = std::function<SubmissionOutcome(const SubmissionRequest&, const UploadProgress& progress)>;

}  // namespace zeltoui
