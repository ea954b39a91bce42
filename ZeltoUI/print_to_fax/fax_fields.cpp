/*
 * Checks the Print-to-Fax entries and turns them into a submission. CheckPrintToFaxFields splits
 * the To text at ";", cleans and tests one piece after another, then tests the address, and stops
 * at the first failure. BuildFaxSubmission tests nothing itself: it copies what it is given, so
 * the check has to come first and its cleaned numbers have to be passed on.
 */
#include "ZeltoUI/print_to_fax/fax_fields.h"

#include <algorithm>

#include "common/text.h"

namespace zelto::ui {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string CleanFaxNumber(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    // A tab or line feed left in the number would travel to the service as it stands.
    for (char c : piece)
        if (c != '+' && !IsWhiteSpace(c)) out += c;
    return out;
}

bool IsValidFaxNumber(std::string_view cleaned) {
    // std::all_of is true for an empty range, so the size test is what rejects a piece that
    // cleaned down to nothing.
    return cleaned.size() >= 10 && cleaned.size() <= 15 && std::all_of(cleaned.begin(), cleaned.end(), IsDigit);
}

bool IsValidEmail(std::string_view a) {
    if (a.size() < 5) return false;
    size_t lastAt = a.rfind('@');
    size_t lastDot = a.rfind('.');
    if (lastAt == std::string_view::npos) return false;
    if (lastDot == std::string_view::npos) return false;
    if (a.size() - lastDot > 4) return false;
    if (a.find('_', lastAt) != std::string_view::npos) return false;
    // The first "@" must also be the last, so an address holds exactly one.
    if (a.find('@') != lastAt) return false;
    return std::all_of(a.begin(), a.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' || c == '.' || c == '@' ||
               c == '-';
    });
}

FieldCheck CheckPrintToFaxFields(std::string_view token, const PrintToFaxFields& fields) {
    FieldCheck check;
    if (token.empty()) {
        check.message = kNoTokenMessage;
        return check;
    }
    // A line of nothing but separators holds no number either.
    std::vector<std::string> pieces = zelto::SplitText(fields.to, ";");
    if (pieces.empty()) {
        check.message = kNoNumberMessage;
        return check;
    }
    for (const std::string& piece : pieces) {
        std::string number = CleanFaxNumber(piece);
        if (!IsValidFaxNumber(number)) {
            check.message = kBadNumberMessage;
            // Numbers accepted before the bad one go too: OnOK copies the list before it looks at
            // ok.
            check.numbers.clear();
            return check;
        }
        check.numbers.push_back(std::move(number));
    }
    if (!fields.email.empty() && !IsValidEmail(fields.email)) {
        check.message = kBadEmailMessage;
        check.numbers.clear();
        return check;
    }
    check.ok = true;
    return check;
}

zelto::FaxSubmission BuildFaxSubmission(const std::string& token, const std::string& baseUrl,
                                        const std::string& pdfPath, const std::string& documentName,
                                        const PrintToFaxFields& fields, const std::vector<std::string>& numbers) {
    zelto::FaxSubmission submission;
    submission.token = token;
    submission.baseUrl = baseUrl;
    submission.pdfPath = pdfPath;
    submission.documentName = documentName;
    // The To text goes along as typed, beside the cleaned numbers.
    submission.toText = fields.to;
    submission.toNumbers = numbers;
    submission.fromNumber = fields.from;
    submission.email = fields.email;
    submission.subject = fields.subject;
    submission.clientReference = fields.reference;
    submission.highQuality = fields.highQuality;
    return submission;
}

}  // namespace zelto::ui
