#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fax_api/send_faxes.h"
#include "common/http_transport.h"
#include "common/message.h"

namespace zelto {

// The SendFaxes submission of the Print-to-Fax dialog, without any window: the
// dialog validates its fields, fills FaxSubmission, calls SubmitFax and shows the
// returned message with the returned icon (caption "Zelto").

inline constexpr std::string_view kDefaultClientReference = "Sent from Print Driver";

inline constexpr std::string_view kMsgUnableToOpen = "Unable to open the Fax document.";
inline constexpr std::string_view kMsgEnterValidToken =
    "Please enter a valid access token in the Zelto settings and try again.";
inline constexpr std::string_view kMsgSubmitted = "Document submitted successfully!. ";
inline constexpr std::string_view kMsgReferencePrefix = "\nReference Fax ID ";
// The whole document went up but no answer came: the service may hold the fax.
inline constexpr std::string_view kMsgNoAnswerMayBeSent =
    "The fax service received the whole document but did not answer. The fax may have been sent: "
    "check your sent faxes before sending it again.";

struct FaxSubmission {
    std::string token;                   // access token for Print to Fax
    std::string baseUrl;                 // HTTP_PRINT_SERVER, ends in "/"
    std::string pdfPath;                 // the PDF copy to send
    std::string documentName;            // the printed document's name
    std::string toText;                  // To Fax Number(s) exactly as typed (faxes header)
    std::vector<std::string> toNumbers;  // validated numbers, "+" and blanks removed, in typed order
    std::string fromNumber;              // From Fax Number as typed ("+" removed for the Csid)
    std::string email;                   // Confirmation Email as typed (SendFrom)
    std::string subject;
    std::string clientReference{kDefaultClientReference};
    bool highQuality = false;
    // Optional upload progress; see TransferProgress. Lets the dialog repaint while
    // the request runs.
    TransferProgress progress;
    // The transport's raw answer on standard output and its error on standard error.
    bool echo = true;
};

enum class SubmissionOutcome {
    DocumentUnreadable,  // the PDF could not be opened; nothing was sent
    TransportFailure,    // the request failed (-1) or had no libcurl handle (-2) before the body was complete
    AnswerMissing,       // the whole body went up, then no (complete) answer: the fax may have been sent
    NoAnswer,            // the exchange completed with an empty body
    Rejected,            // the body holds "Success":false
    Accepted,            // any other body
};

struct SubmissionResult {
    SubmissionOutcome outcome = SubmissionOutcome::TransportFailure;
    std::string message;  // exact text of the message box
    MessageIcon icon = MessageIcon::Error;
    int transportResult = 0;  // 1, -1 or -2 from SendFaxes; 0 when nothing was sent
    std::string response;     // the body the service sent
    std::string reference;    // the reference text shown after acceptance
    bool cancelled = false;   // stopped by the progress callback before the body was complete

    // True when the dialog closes with OK after showing the message.
    bool Accepted() const { return outcome == SubmissionOutcome::Accepted; }
};

// Reads the PDF, sends it and interprets the answer. Writes the log entries of a
// transport failure to g_logFile.
SubmissionResult SubmitFax(const FaxSubmission& input);

// The pieces of the submission, exposed for the other callers and the tests.

// Interprets a response of a completed exchange (result 1).
SubmissionResult InterpretSendFaxesResponse(const std::string& response);

// Document name with ".pdf" appended unless its lower-case form contains ".pdf".
std::string FaxFileName(const std::string& documentName);

// From Fax Number with every "+" removed.
std::string FaxCsid(const std::string& fromNumber);

// Reads a whole file while other programs may read and write it, and returns its
// Base64 form; false when it cannot be opened.
bool ReadFileAsBase64(const std::string& path, std::string& base64);

// The size of a file that can be opened for reading (not a folder); nullopt otherwise.
std::optional<uint64_t> ReadableFileSize(const std::string& path);

}  // namespace zelto
