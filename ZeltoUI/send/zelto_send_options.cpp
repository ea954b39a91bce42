/*
 * Builds the text of --help and the roff manual page from two shared tables, one of options and
 * one of exit statuses. SendUsageText lays the entries out in columns through OptionHead and
 * Indented, while SendManualPage passes the same strings through Roff and wraps them in man
 * macros. Line breaks in the tables matter to the first only, since Roff turns them into spaces.
 * Nothing here parses a command line or keeps state.
 */
#include "ZeltoUI/send/zelto_send_options.h"

#include <iterator>

namespace zelto::ui {

namespace {

constexpr const char* kSummary = "send a PDF as a fax through the Zelto fax service";
constexpr const char* kDescription =
    "Sends a PDF as a fax through the Zelto fax service, with the same checks and the\n"
    "same request as the Print-to-Fax dialog. FILE \"-\" reads the document from\n"
    "standard input. Options take their value as --opt VALUE or --opt=VALUE.";
constexpr const char* kErrors = "Errors go to standard error, one line each.";
// Only the manual page uses this, as its FILES section; --help leaves it out.
constexpr const char* kSettings =
    "TOKEN, HTTP_PRINT_SERVER, ISPRINTTOFAX, DEFAULT_FROM_FAX_NO and DEFAULT_EMAIL are read from\n"
    "the user's ~/.config/zelto/Settings.ini over the machine-wide Settings.ini beside the\n"
    "program (/etc/zelto/Settings.ini), unless --settings names a file. Each fax sent is recorded\n"
    "in the user's fax history, ~/.local/share/zelto/History.db, whose address book holds the\n"
    "names --to accepts.";

// --help's column for the option's text.
constexpr size_t kHelpColumn = 20;

std::string OptionHead(const SendOptionDoc& o) {
    std::string head = std::string("--") + o.name;
    if (o.value) head += std::string(" ") + o.value;
    return head;
}

// Each line of `text` indented to `column`, the first one after `head`.
std::string Indented(const std::string& head, const std::string& text, size_t column) {
    std::string out = "  " + head;
    // The two leading spaces count towards the column: "--to NUMBERS" makes 14 characters and gets
    // 6 spaces to reach 20. A head that already fills the column moves the text to a new line, so
    // the two never touch.
    out += out.size() < column ? std::string(column - out.size(), ' ') : std::string("\n") + std::string(column, ' ');
    for (char c : text) {
        out += c;
        // Continuation lines start at the same column. A text ending in a line break would leave a
        // line of bare spaces.
        if (c == '\n') out += std::string(column, ' ');
    }
    return out + "\n";
}

// Text for roff: lines joined, backslashes and minus signs escaped, no line starting
// with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    // Line breaks are already spaces here, so only the first character can start a roff line. "\&"
    // prints nothing but stops a leading dot or apostrophe from being read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

// The order here is the order in both outputs. A nullptr value marks a switch, which is shown
// without a value name.
const SendOptionDoc kSendOptionDocs[] = {
    {"to", "NUMBERS",
     "destination fax numbers with country code, separated by \";\"; a\nname from the address book (the whole name, "
     "in any case)\nstands for its number, an unknown or ambiguous name sends\nnothing"},
    {"from", "NUMBER", "sender fax number (default DEFAULT_FROM_FAX_NO of the settings)"},
    {"email", "ADDRESS", "confirmation e-mail address (default DEFAULT_EMAIL)"},
    {"subject", "TEXT", "subject of the fax"},
    {"high-quality", nullptr, "send in high quality (additional cost applies)"},
    {"name", "DOCNAME",
     "document name sent to the service (default: the file's name,\n\"document\" for standard input)"},
    {"settings", "PATH",
     "Settings.ini to read TOKEN, HTTP_PRINT_SERVER and ISPRINTTOFAX\nfrom; it must exist (default: the user's "
     "settings over\nSettings.ini beside this program)"},
    {"json", nullptr, "print the service's answer (JSON) on standard output instead\nof the result text"},
    {"version", nullptr, "print the version and exit"},
    {"help", nullptr, "this text"},
};
// The header declares the arrays without a size, so code that includes it needs this count to walk
// them.
const int kSendOptionDocCount = static_cast<int>(std::size(kSendOptionDocs));

// The statuses are plain numbers and must stay equal to those of ZeltoSendExit, which nothing here
// checks.
const SendExitDoc kSendExitDocs[] = {
    {0, "the service accepted the fax; its reference is printed"},
    {1,
     "nothing was sent: a check failed, Print to Fax is switched off, or the\ndocument or the settings file cannot "
     "be used"},
    {2, "wrong command line"},
    {3, "the service could not be reached; the fax was not sent"},
    {4, "the service answered but did not accept the fax"},
    {5,
     "the whole document reached the service but no answer came: the fax may\nhave been sent, check before "
     "sending it again"},
};
const int kSendExitDocCount = static_cast<int>(std::size(kSendExitDocs));

std::string SendUsageText() {
    std::string text =
        "Usage: zelto-send --to NUMBERS [options] FILE.pdf\n"
        "       zelto-send --to NUMBERS [options] - < FILE.pdf\n\n";
    text += std::string(kDescription) + "\n\n";
    for (const auto& o : kSendOptionDocs) text += Indented(OptionHead(o), o.help, kHelpColumn);
    text += "\n" + std::string(kErrors) + "\n\nExit status:\n";
    // Column 5 leaves two spaces after a one-digit status: two in front, the digit, then two more.
    for (const auto& e : kSendExitDocs) text += Indented(std::to_string(e.status), e.meaning, 5);
    return text;
}

std::string SendManualPage(const std::string& version) {
    std::string page;
    page += ".TH ZELTO\\-SEND 1 \"\" \"zelto " + Roff(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nzelto\\-send \\- " + Roff(kSummary) + "\n";
    page +=
        ".SH SYNOPSIS\n"
        ".B zelto\\-send\n.B \\-\\-to\n.I NUMBERS\n[\\fIoptions\\fR] \\fIFILE.pdf\\fR\n.br\n"
        ".B zelto\\-send\n.B \\-\\-to\n.I NUMBERS\n[\\fIoptions\\fR] \\fB\\-\\fR < \\fIFILE.pdf\\fR\n";
    page += ".SH DESCRIPTION\n" + Roff(kDescription) + "\n.PP\n" + Roff(kErrors) + "\n";
    page += ".SH OPTIONS\n";
    for (const auto& o : kSendOptionDocs) {
        page += ".TP\n";
        // .BI sets its arguments alternately bold and italic with no gap between them, so the
        // space before the value is inside the quotes: \-\-to " NUMBERS".
        if (o.value)
            page += ".BI \\-\\-" + Roff(o.name) + " \" " + Roff(o.value) + "\"\n";
        else
            page += ".B \\-\\-" + Roff(o.name) + "\n";
        page += Roff(o.help) + "\n";
    }
    page += ".SH EXIT STATUS\n";
    for (const auto& e : kSendExitDocs) page += ".TP\n.B " + std::to_string(e.status) + "\n" + Roff(e.meaning) + "\n";
    page += ".SH FILES\n" + Roff(kSettings) + "\n";
    return page;
}

}  // namespace zelto::ui
