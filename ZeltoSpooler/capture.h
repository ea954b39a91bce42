#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_copy.h"

namespace zelto::spooler {

// Where ZeltoSpooler lies below the installation folder.
inline constexpr std::string_view kSpoolerSubfolder = "Xtra/Prerequisite/kbgs/kbbin/bin/";

struct SpoolerPaths {
    std::string programFolder;  // ZeltoSpooler's own folder, ending in "/"
    std::string installFolder;  // the program folder without kSpoolerSubfolder
    std::string settingsFile;   // installation folder + "Settings.ini"
    std::string sourcePdf;      // installation folder + "Xtra/SampleOut.pdf", where the printer leaves the job
    std::string clientProgram;  // installation folder + "ZeltoUI"
};

SpoolerPaths FormSpoolerPaths(const std::string& programFolder);

// The folder of one user's copies below the spool folder.
std::string CopyFolder(const std::string& spoolFolder, const std::string& userName);

// "ZeltoSpooler_" + MMDDYYYY-HHMMSS-mmm + ".pdf" in `folder`; from the second attempt on
// the attempt's number follows the stamp ("_2", "_3", ...).
std::string CopyName(const std::string& folder, const platform::LocalTime& when, int attempt = 1);

// Copies the captured PDF into `folder` under the first free name for `when`, private to
// `owner`, and returns the path to hand to the client. When the copy cannot be made the
// path is still returned; no file then exists there.
std::string CaptureCopy(const std::string& sourcePdf, const std::string& folder, const platform::LocalTime& when,
                        const std::optional<platform::FileOwner>& owner);

// The client's Print-to-Fax argument line: -fromspooler -pages %s "%s" "%s" with the
// page count, the copy's path and the document name without its "*" characters.
std::string ClientArguments(std::string_view pages, std::string_view copyPath, std::string_view document);

}  // namespace zelto::spooler
