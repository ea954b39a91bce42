#include "common/fax_submission.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "common/logfile.h"
#include "common/text.h"

namespace zelto {

namespace {

// Bytes read per step; a multiple of 3 so that the Base64 of the steps joins up.
constexpr size_t kReadChunk = 3 * 64 * 1024;

// Longest body text kept in the log after a failed request.
constexpr size_t kLoggedBodyChars = 254;

}  // namespace

std::string FaxFileName(const std::string& documentName) {
    if (ToLowerAscii(documentName).find(".pdf") == std::string::npos) return documentName + ".pdf";
    return documentName;
}

std::string FaxCsid(const std::string& fromNumber) { return ReplaceAll(fromNumber, "+", ""); }

bool ReadFileAsBase64(const std::string& path, std::string& base64) {
    base64.clear();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    // No lock is taken: the spooler or a viewer may have the file open meanwhile.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    auto size = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0, std::ios::beg);
    base64.resize(Base64EncodedSize(static_cast<size_t>(size)));
    size_t used = 0;
    std::string chunk(kReadChunk, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        // The file may have grown since its size was taken.
        if (used + Base64EncodedSize(got) > base64.size()) base64.resize(used + Base64EncodedSize(got));
        // Only the last step can be short, so only it carries padding.
        used += Base64EncodeTo(base64.data() + used, std::string_view(chunk.data(), got));
    }
    base64.resize(used);
    if (in.bad()) {
        base64.clear();
        return false;
    }
    return true;
}

std::optional<uint64_t> ReadableFileSize(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    // No lock is taken: the spooler or a viewer may have the file open meanwhile.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

int CVorelServer::PutFaxesBody(const std::string& url, const std::string& faxesHeader, const SendFaxesBody& body) {
    m_strError.clear();
    m_strResponse.clear();
    int result = PutRequest(url, faxesHeader, body.Body());
    if (result < 1) g_logFile.WriteLog(body.WithoutData(kLoggedBodyChars));
    return result;
}

int CVorelServer::SendFaxes(const std::string& token, const std::string& apiVersion, const std::string& fileName,
                            const Base64OfFile& document, const std::string& faxesHeader, const std::string& sendFrom,
                            const std::string& scheduledSendTime, const std::string& subject,
                            const std::string& isHighQuality, const std::string& clientReference,
                            const std::string& csid, const std::string& callbackUrl, const std::string& retries) {
    SendFaxesBody body(
        m_arrFaxNumbers,
        {sendFrom, scheduledSendTime, isHighQuality, clientReference, retries, subject, fileName, csid, callbackUrl},
        document);
    return PutFaxesBody(SendFaxesUrl(m_strBaseUrl, apiVersion, token), faxesHeader, body);
}

SubmissionResult InterpretSendFaxesResponse(const std::string& response) {
    SubmissionResult r;
    r.transportResult = kHttpCompleted;
    r.response = response;
    SendFaxesAnswer answer = ReadSendFaxesAnswer(response);
    if (answer.empty) {
        r.outcome = SubmissionOutcome::NoAnswer;
        r.message = kMsgEnterValidToken;
        r.icon = MessageIcon::Error;
        return r;
    }
    if (answer.rejected) {
        r.outcome = SubmissionOutcome::Rejected;
        r.message = std::move(answer.message);
        r.icon = MessageIcon::Error;
        return r;
    }
    r.outcome = SubmissionOutcome::Accepted;
    r.reference = answer.reference;
    r.message = std::string(kMsgSubmitted) + std::string(kMsgReferencePrefix) + answer.reference;
    r.icon = MessageIcon::Information;
    return r;
}

SubmissionResult SubmitFax(const FaxSubmission& input) {
    SubmissionResult r;
    std::optional<uint64_t> size = ReadableFileSize(input.pdfPath);
    if (!size) {
        r.outcome = SubmissionOutcome::DocumentUnreadable;
        r.message = kMsgUnableToOpen;
        r.icon = MessageIcon::Error;
        return r;
    }
    // Encoded from the file as the upload reads it: a large document is never held
    // in memory, neither as bytes nor as Base64.
    const Base64OfFile document{input.pdfPath, *size};

    CVorelServer server;
    server.m_strBaseUrl = input.baseUrl;
    server.SetProgressCallback(input.progress);
    server.SetEchoToStandardStreams(input.echo);
    server.m_arrFaxNumbers = input.toNumbers;
    int result = server.SendFaxes(input.token, std::string(kFaxApiVersion), FaxFileName(input.documentName), document,
                                  input.toText, input.email, "", input.subject, input.highQuality ? "true" : "false",
                                  input.clientReference, FaxCsid(input.fromNumber), "", "0");
    if (result < 1) {
        g_logFile.WriteLog(server.m_strError);
        r.transportResult = result;
        r.icon = MessageIcon::Error;
        if (server.BodySent()) {
            // Not "Failed": the service may have taken the fax, and a retry would send it twice.
            r.outcome = SubmissionOutcome::AnswerMissing;
            r.message = kMsgNoAnswerMayBeSent;
            return r;
        }
        r.outcome = SubmissionOutcome::TransportFailure;
        r.message = server.m_strError;
        r.cancelled = server.Cancelled();
        return r;
    }
    r = InterpretSendFaxesResponse(server.m_strResponse);
    r.transportResult = result;
    return r;
}

}  // namespace zelto
