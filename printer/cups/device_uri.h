#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::printer {

// The queue's device URI names the suite's installation folder: "zelto:" followed by
// the folder's absolute path, percent-encoded where needed (zelto:/opt/zelto/ or
// zelto:///opt/zelto/). The folder comes back ending in "/"; nothing when the URI is
// not of that form or the path is not a plain absolute one.
std::optional<std::string> InstallFolderFromUri(std::string_view uri);

struct BackendPaths {
    std::string sampleOut;      // installation folder + "Xtra/SampleOut.pdf"
    std::string spooler;        // installation folder + "Xtra/Prerequisite/kbgs/kbbin/bin/ZeltoSpooler"
    std::string spoolerFolder;  // the folder ZeltoSpooler lies in
};

BackendPaths FormBackendPaths(const std::string& installFolder);

}  // namespace zelto::printer
