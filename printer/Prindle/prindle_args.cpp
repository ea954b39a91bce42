/*
 * Turns Prindle's arguments into a file and a printer, and builds the lp command that prints it.
 * The arguments are parsed first, then lp is looked up along the search path, and both results go
 * into one argument list. The command is a list of separate arguments, so spaces and quotes in
 * names need no escaping.
 */
#include "printer/Prindle/prindle_args.h"

#include "common/text.h"
#include "platform/system.h"

namespace zelto::printer {
namespace {

// Takes off one pair of quotes, and only when both ends carry one; the size check keeps a lone
// quote from counting as both ends.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

bool ParsePrindleArgs(const std::vector<std::string>& args, PrindleArgs& out, std::string& error) {
    out = {};
    bool haveFile = false, havePrinter = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-' || (a[1] != 'f' && a[1] != 'p')) {
            error = "unknown argument: " + a;
            return false;
        }
        // A bare -f leaves nothing here and takes the next argument whatever it looks like, so "-f
        // -p" makes "-p" the file.
        std::string value = a.substr(2);
        if (value.empty()) {
            if (i + 1 >= args.size()) {
                error = std::string("missing value after -") + a[1];
                return false;
            }
            value = args[++i];
        }
        value = Unquote(value);
        if (a[1] == 'f') {
            out.file = value;
            haveFile = true;
        } else {
            out.printer = value;
            havePrinter = true;
        }
    }
    // An option given as -f"" is not missing its value, but unquoting leaves it empty, so it is
    // caught here.
    if (!haveFile || out.file.empty()) {
        error = "no PDF file given (-f)";
        return false;
    }
    if (!havePrinter || out.printer.empty()) {
        error = "no printer given (-p)";
        return false;
    }
    return true;
}

std::vector<std::string> LpCommand(const std::string& lpPath, const std::string& queue, const std::string& file) {
    // The job carries the file's name as its title: ZeltoSRV finds the job by it after
    // a restart. "--" keeps a file name that starts with "-" from being read as an option.
    size_t slash = file.find_last_of('/');
    std::string title = slash == std::string::npos ? file : file.substr(slash + 1);
    return {lpPath, "-d", queue, "-t", title, "--", file};
}

std::string FindInPath(const std::string& program, const std::string& path) {
    for (const auto& folder : zelto::SplitText(path, ":")) {
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
        if (platform::IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

}  // namespace zelto::printer
