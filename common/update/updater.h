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

private:
    bool WritePackage(const std::string& bytes) const;

    Version m_running;
    std::string m_installerPath;
    int m_startedPid = -1;
};

}  // namespace zelto
