/*
 * Derives the spooler's paths, copies the printed PDF to a fresh name in the user's folder and
 * builds the client's command line. The copy's path is returned whether or not the copy succeeded,
 * so a path alone does not prove that a file exists.
 */
#include "ZeltoSpooler/capture.h"

#include <filesystem>

#include "common/text.h"
#include "common/timetext.h"

namespace zelto::spooler {

namespace {

// Same-millisecond jobs are rare; this bound only stops a runaway on a broken folder.
constexpr int kMaxAttempts = 1000;

bool NameInUse(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself, so a dangling link counts as in use. So does a path that cannot be
    // examined.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

SpoolerPaths FormSpoolerPaths(const std::string& programFolder) {
    SpoolerPaths p;
    p.programFolder = programFolder;
    p.installFolder = ReplaceAll(programFolder, kSpoolerSubfolder, "");
    p.settingsFile = p.installFolder + "Settings.ini";
    p.sourcePdf = ReplaceAll(programFolder, "Prerequisite/kbgs/kbbin/bin/", "SampleOut.pdf");
    p.clientProgram = p.installFolder + "ZeltoUI";
    return p;
}

std::string CopyFolder(const std::string& spoolFolder, const std::string& userName) {
    return spoolFolder + userName + "/";
}

std::string CopyName(const std::string& folder, const platform::LocalTime& when, int attempt) {
    std::string name = folder + "ZeltoSpooler_" + FileStamp(when);
    // The first attempt has no suffix; the second ends in "_2.pdf".
    if (attempt > 1) name += "_" + std::to_string(attempt);
    return name + ".pdf";
}

std::string CaptureCopy(const std::string& sourcePdf, const std::string& folder, const platform::LocalTime& when,
                        const std::optional<platform::FileOwner>& owner) {
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        std::string path = CopyName(folder, when, attempt);
        switch (platform::CopyIntoNewFile(sourcePdf, path, owner)) {
            case platform::CopyOutcome::Copied:
            case platform::CopyOutcome::Failed:
                // A failure other than a taken name is not retried, as another name would not cure
                // it.
                return path;
            case platform::CopyOutcome::NameTaken:
                continue;
            case platform::CopyOutcome::SourceMissing:
                // Never point the client at another job's copy.
                if (NameInUse(path)) continue;
                // The name is free here, so the client is given a path with no file behind it.
                return path;
        }
    }
    // Reached when all 1000 names were taken; the result ends in "_1001.pdf" and nothing was
    // copied to it.
    return CopyName(folder, when, kMaxAttempts + 1);
}

std::string ClientArguments(std::string_view pages, std::string_view copyPath, std::string_view document) {
    std::string line = "-fromspooler -pages ";
    line.append(pages);
    line += " \"";
    line.append(copyPath);
    line += "\" \"";
    // Asterisks are dropped from the document name. Three pages of "*Report" give: -fromspooler
    // -pages 3 "copy.pdf" "Report".
    line += ReplaceAll(std::string(document), "*", "");
    line += "\"";
    return line;
}

}  // namespace zelto::spooler
