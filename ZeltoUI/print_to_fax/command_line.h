#pragma once

#include <string>
#include <string_view>

namespace zelto::ui {

// The ways ZeltoUI runs, chosen by its command line.
enum class Mode { Settings, Tray, PrintToFax, History };

// "-configure" as the first 10 characters selects Settings, exactly "-config" selects
// Tray, exactly "-history" the fax history window, anything else (the empty line
// included) Print to Fax. Case-sensitive.
Mode SelectMode(std::string_view commandLine);

// The whole command line: the arguments after the program name joined with single
// blanks, unchanged.
std::string JoinArguments(int argc, const char* const* argv);

// What the spooler's line `-fromspooler -pages %s "%s" "%s"` carries.
struct PrintToFaxArguments {
    std::string pdfPath;  // first quoted value
    std::string docName;  // second quoted value
    int pages = 0;        // the page count; 0 when it is not a number (kept for the fax history only)
};

// Empty values when the line carries no document (no "-fromspooler", or no "-pages ").
// Quoted values have no escapes: a value ends at the next double quote.
PrintToFaxArguments ParsePrintToFaxCommandLine(std::string_view commandLine);

// The longest title read from a title file; the rest is dropped.
inline constexpr size_t kMaxDocumentName = 4096;

// The print job's title the spooler left beside the copy at `pdfPath` (the copy's title
// file, private to the user), cut before its first double quote as a quoted value would
// be. The file is removed once read; empty when there is none.
std::string TakeDocumentName(const std::string& pdfPath);

// The Print-to-Fax values of `commandLine`; the document name comes from the copy's
// title file when the line carries none.
PrintToFaxArguments PrintToFaxDocument(std::string_view commandLine);

}  // namespace zelto::ui
