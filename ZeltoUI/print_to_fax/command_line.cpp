/*
 * Chooses the program's mode from the joined command line and takes the document's values out of
 * the spooler's line. PrintToFaxDocument parses that line first and turns to the title file only
 * when no name came with it. Missing parts give empty values or 0 pages, not errors.
 */
#include "ZeltoUI/print_to_fax/command_line.h"

#include <fstream>

#include "common/document_name_file.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

// Index of `what` at or after `from`; -1 when absent or when `from` lies outside the text.
long Find(std::string_view text, std::string_view what, long from) {
    if (from < 0 || static_cast<size_t>(from) > text.size()) return -1;
    size_t at = text.find(what, static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// Text strictly between two quote positions; empty when either is missing.
std::string Between(std::string_view text, long open, long close) {
    // For quotes at 3 and 7 this takes the 3 characters at 4 to 6.
    if (open < 0 || close < 0 || close <= open) return {};
    return std::string(text.substr(static_cast<size_t>(open) + 1, static_cast<size_t>(close - open - 1)));
}

}  // namespace

Mode SelectMode(std::string_view commandLine) {
    // Tested as a prefix, so "-configure x" is still Settings, while "-config x" fails the exact
    // test below and becomes Print to Fax.
    if (commandLine.substr(0, 10) == "-configure") return Mode::Settings;
    if (commandLine == "-config") return Mode::Tray;
    if (commandLine == "-history") return Mode::History;
    return Mode::PrintToFax;
}

// Argument boundaries are lost: "a b" with "c" and "a" with "b c" both give "a b c".
std::string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

PrintToFaxArguments ParsePrintToFaxCommandLine(std::string_view line) {
    PrintToFaxArguments args;
    if (line.find("-fromspooler") == std::string_view::npos) return args;
    long pages = Find(line, "-pages ", 0);
    // The spooler always writes "-pages "; a line without it carries no document.
    if (pages < 0) return args;
    // Digits up to the next blank; anything else counts as unknown.
    long count = 0;
    // 7 is the length of "-pages ", so this is the first place a digit can stand.
    size_t at = static_cast<size_t>(pages) + 7;
    // The limit keeps count within int: "12345678" stops after seven digits, and as "8" is not a
    // blank, pages stays 0.
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && count < 1000000; ++at)
        count = count * 10 + (line[at] - '0');
    if (at > static_cast<size_t>(pages) + 7 && (at == line.size() || line[at] == ' '))
        args.pages = static_cast<int>(count);
    long q1 = Find(line, "\"", pages);
    if (q1 < 0) return args;
    long q2 = Find(line, "\"", q1 + 1);
    args.pdfPath = Between(line, q1, q2);
    if (q2 < 0) return args;
    long q3 = Find(line, "\"", q2 + 1);
    if (q3 < 0) return args;
    long q4 = Find(line, "\"", q3 + 1);
    args.docName = Between(line, q3, q4);
    return args;
}

std::string TakeDocumentName(const std::string& pdfPath) {
    if (pdfPath.empty()) return {};
    const std::string file = DocumentNameFile(pdfPath);
    std::string name;
    {
        // The inner block closes the stream before the file is removed.
        std::ifstream in(file, std::ios::binary);
        if (!in) return {};
        name.resize(kMaxDocumentName);
        in.read(name.data(), static_cast<std::streamsize>(name.size()));
        // Cuts the buffer to the bytes really read, since most titles are shorter than the limit.
        name.resize(static_cast<size_t>(in.gcount()));
    }
    platform::RemoveFile(file);
    return name.substr(0, name.find('"'));
}

PrintToFaxArguments PrintToFaxDocument(std::string_view commandLine) {
    PrintToFaxArguments args = ParsePrintToFaxCommandLine(commandLine);
    // When the line has a name, the title file is neither read nor removed.
    if (args.docName.empty()) args.docName = TakeDocumentName(args.pdfPath);
    return args;
}

}  // namespace zelto::ui
