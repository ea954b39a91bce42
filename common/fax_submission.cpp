#include "common/fax_submission.h"

// Placeholder so that callers can build against the interface.

int CVorelServer::SendFaxes(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&) {
    return kHttpNoHandle;
}

SubmissionResult SubmitFax(const FaxSubmission&) { return {}; }
SubmissionResult InterpretSendFaxesResponse(const std::string&) { return {}; }
std::string FaxFileName(const std::string& documentName) { return documentName; }
std::string FaxCsid(const std::string& fromNumber) { return fromNumber; }
std::string JsonEscape(std::string_view text) { return std::string(text); }
bool ReadFileAsBase64(const std::string&, std::string&) { return false; }
