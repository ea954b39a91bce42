#include "common/update/updater.h"

#include <cstdint>
#include <cstdio>

#include "common/update/update_check.h"
#include "common/update/update_package.h"
#include "platform/process.h"
#include "platform/system.h"

namespace zelto {

namespace {

void TraceF(const char* format, const std::string& value) {
    std::string line(format);
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, value);
    platform::Trace(line);
}

}  // namespace

CUpdater::CUpdater(std::string programFolder, Version running)
    : m_running(running), m_installerPath(std::move(programFolder) + kPackageFileName) {
    if (platform::RemoveFile(m_installerPath)) TraceF("File '%s' deleted\n", m_installerPath);
}

bool CUpdater::WritePackage(const std::string& bytes) const {
    platform::RemoveFile(m_installerPath);
    // Exclusive and not through a link: the file we write is the file we start.
    return platform::WriteNewFile(m_installerPath, bytes, 0700);
}

bool CUpdater::DownloadAndRun(const std::string& url, const std::string& versionText, IUpdateTransport& transport,
                              const std::string& publicKeyHex) {
    TraceF("Next version will be %s\n", versionText);
    TraceF("Looking for updates at %s\n", url);

    uint64_t traced = UINT64_MAX;
    auto package = transport.Download(url, [&traced](uint64_t done, uint64_t total) {
        if (done == traced) return;  // the transport also reports while nothing moves
        traced = done;
        char line[96];
        std::snprintf(line, sizeof line, "Downloaded %llu of %llu.\n", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
        platform::Trace(line);
    });
    if (!package) {
        TraceF("Couldn't download the new version (%s)\n", url);
        return false;
    }
    std::string signature = transport.Get(url + ".sig");

    // Checked before the package touches the disk, so an unverified file never lies
    // where it could be started.
    PackageVerdict verdict = VerifyPackage(*package, signature, publicKeyHex, ReadAnnouncedVersion(versionText));
    if (verdict != PackageVerdict::Verified) {
        TraceF("Update package refused: %s\n", PackageVerdictText(verdict));
        return false;
    }
    if (!WritePackage(*package)) {
        TraceF("Couldn't write the new version (%s)\n", m_installerPath);
        return false;
    }
    platform::SpawnResult started = platform::Spawn({m_installerPath});
    if (started.pid < 0) {
        TraceF("Couldn't start the temp version (%s)\n", m_installerPath);
        return false;
    }
    m_startedPid = started.pid;
    TraceF("Successfully started the temp version (%s)\n", m_installerPath);
    return true;
}

}  // namespace zelto
