#pragma once

#include <string>
#include <vector>

namespace zelto::printer {

// Prindle's command line: -f and the PDF path, -p and the printer name. ZeltoSRV
// writes each value in double quotes right after its option (-f"/path/x.pdf"); a
// value may also follow as the next argument, with or without quotes.
struct PrindleArgs {
    std::string file;
    std::string printer;
};

// False with `error` set when an option is unknown or a value is missing.
bool ParsePrindleArgs(const std::vector<std::string>& args, PrindleArgs& out, std::string& error);

// The lp invocation that prints `file` on `queue`, titled with the file's name.
std::vector<std::string> LpCommand(const std::string& lpPath, const std::string& queue, const std::string& file);

// Full path of `program` found in the folders of `path` (a PATH value); empty when none.
std::string FindInPath(const std::string& program, const std::string& path);

}  // namespace zelto::printer
