#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/update/build_config.h"

namespace zelto {

// Called while a download runs: bytes so far and the expected total (0 when unknown).
using DownloadProgress = std::function<void(uint64_t done, uint64_t total)>;

// What the update check needs from the network.
class IUpdateTransport {
public:
    virtual ~IUpdateTransport() = default;
    // The body when the server answers 200, else the empty text.
    virtual std::string Get(const std::string& url) = 0;
    // The whole body when the server answers 200, else nothing.
    virtual std::optional<std::string> Download(const std::string& url, const DownloadProgress& progress) = 0;
};

// Name of the downloaded installation package in the program folder.
inline constexpr const char* kPackageFileName = "ZeltoDriver.Exe";

// How an installation takes a new version.
struct Installation {
    enum class Kind {
        SelfUpdate,  // the user may write the program folder: the package replaces the programs
        Packaged,    // the system's package manager owns the programs: never written by us
        ReadOnly,    // installed by hand in a folder this user cannot change
    };
    Kind kind = Kind::SelfUpdate;
    std::string packageName;  // Packaged: the system package holding the programs
};

// Names the system package that installed a file; empty for none.
using PackageOwner = std::function<std::string(const std::string& file)>;

// Packaged when `packageOwning` (none given: nothing is packaged) names a package for
// the client program of `programFolder`; else SelfUpdate or ReadOnly by whether the
// folder may be written.
Installation DetectInstallation(const std::string& programFolder, const PackageOwner& packageOwning);

// A package downloaded and checked against its signature; never written anywhere yet.
struct VerifiedPackage {
    bool ok = false;
    std::string bytes;
    Version version;    // the signed version (equal to the announced one)
    std::string error;  // why not, in words for the user
};

// Lives for one update check or one About box.
class CUpdater {
public:
    // Takes the running version and deletes a package left in the program folder by an
    // earlier update.
    explicit CUpdater(std::string programFolder, Version running = BuildVersion());

    const Version& RunningVersion() const { return m_running; }
    const std::string& InstallerPath() const { return m_installerPath; }
    // Process id of the package started by the last DownloadAndRun, -1 when none.
    int StartedPid() const { return m_startedPid; }

    // Downloads the package and its signature, checks that the package is signed with
    // `publicKeyHex` and carries the announced version, writes it to the installer path
    // and starts it. True when it started: the caller then ends the program. Anything
    // else leaves trace lines only, and no unverified package on disk.
    bool DownloadAndRun(const std::string& url, const std::string& versionText, IUpdateTransport& transport,
                        const std::string& publicKeyHex);

    // Downloads the package and its signature and checks them as DownloadAndRun does;
    // writes and starts nothing.
    VerifiedPackage DownloadVerified(const std::string& url, const std::string& versionText,
                                     IUpdateTransport& transport, const std::string& publicKeyHex);

    const std::string& ProgramFolder() const { return m_programFolder; }

private:
    bool WritePackage(const std::string& bytes) const;

    Version m_running;
    std::string m_programFolder;
    std::string m_installerPath;
    int m_startedPid = -1;
};

}  // namespace zelto
