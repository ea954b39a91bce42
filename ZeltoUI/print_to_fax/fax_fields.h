#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/fax_submission.h"

namespace zelto::ui {

inline constexpr const char* kNoTokenMessage =
    "Kindly enter the Access Token for Print to Fax in the Zelto Settings and try again. ";
inline constexpr const char* kNoNumberMessage = "To-Fax Number must be specified";
inline constexpr const char* kBadNumberMessage =
    "Please enter a valid To-Fax Number including country and state code eg. 61730001234";
inline constexpr const char* kBadEmailMessage = "Please enter a valid Email ID";

// One destination number as it goes to the service: "+" and every white-space
// character removed. Valid when 10 to 15 decimal digits remain.
std::string CleanFaxNumber(std::string_view piece);
bool IsValidFaxNumber(std::string_view cleaned);

// The confirmation address rules, applied to the text as typed.
bool IsValidEmail(std::string_view address);

// The entries of the Print-to-Fax form, as typed.
struct PrintToFaxFields {
    std::string to;
    std::string from;
    std::string email;
    std::string subject;
    std::string reference;
    bool highQuality = false;
};

struct FieldCheck {
    bool ok = false;
    std::string message;               // the error to show when not ok
    std::vector<std::string> numbers;  // the cleaned destination numbers when ok
};

// The checks that run before a submission, in their order: token, To empty, each
// number, the e-mail address. The first that fails gives its message.
FieldCheck CheckPrintToFaxFields(std::string_view token, const PrintToFaxFields& fields);

// The submission of checked fields; the dialog and the command-line sender both send
// through this, so a fax leaves the same way whichever of them the user chose.
zelto::FaxSubmission BuildFaxSubmission(const std::string& token, const std::string& baseUrl,
                                        const std::string& pdfPath, const std::string& documentName,
                                        const PrintToFaxFields& fields, const std::vector<std::string>& numbers);

}  // namespace zelto::ui
