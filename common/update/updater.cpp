/*
 * Finds out how the program is installed, and downloads, verifies and starts a new version.
 * DownloadVerified fetches the package and its ".sig" text and returns the bytes only after
 * VerifyPackage agrees; DownloadAndRun then writes them to m_installerPath and starts that file.
 * The same path ties the runs together, as the constructor clears away whatever an earlier update
 * left there.
 */
#include "common/update/updater.h"

#include <cstdint>
#include <cstdio>

#include "common/update/update_check.h"
#include "common/update/update_package.h"
#include "platform/process.h"
#include "platform/system.h"

namespace zelto {

namespace {

// `value` is inserted as plain text in place of the first "%s" and is never read as a format, so
// percent signs in an address do no harm.
void TraceF(const char* format, const std::string& value) {
    std::string line(format);
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, value);
    platform::Trace(line);
}

}  // namespace

Installation DetectInstallation(const std::string& programFolder, const PackageOwner& packageOwning) {
    Installation found;
    if (packageOwning) {
        // The folder and the name are joined directly, so `programFolder` must end with a
        // separator. Ownership is asked before writability: a packaged program counts as Packaged
        // even when the account could write to its folder.
        found.packageName = packageOwning(programFolder + "ZeltoUI");
        if (!found.packageName.empty()) {
            found.kind = Installation::Kind::Packaged;
            return found;
        }
    }
    found.kind =
        platform::IsWritableFolder(programFolder) ? Installation::Kind::SelfUpdate : Installation::Kind::ReadOnly;
    return found;
}

CUpdater::CUpdater(std::string programFolder, Version running)
    : m_running(running), m_programFolder(programFolder), m_installerPath(std::move(programFolder) + kPackageFileName) {
    if (platform::RemoveFile(m_installerPath)) TraceF("File '%s' deleted\n", m_installerPath);
}

bool CUpdater::WritePackage(const std::string& bytes) const {
    // An existing file would make the exclusive write below fail, so it is removed first.
    platform::RemoveFile(m_installerPath);
    // Exclusive and not through a link: the file we write is the file we start.
    return platform::WriteNewFile(m_installerPath, bytes, 0700);
}

VerifiedPackage CUpdater::DownloadVerified(const std::string& url, const std::string& versionText,
                                           IUpdateTransport& transport, const std::string& publicKeyHex) {
    VerifiedPackage result;
    TraceF("Next version will be %s\n", versionText);
    TraceF("Looking for updates at %s\n", url);

    // No real count starts at this value, so a first report of 0 bytes is still traced.
    uint64_t traced = UINT64_MAX;
    auto package = transport.Download(url, [&traced](uint64_t done, uint64_t total) {
        if (done == traced) return;  // the transport also reports while nothing moves
        traced = done;
        // The longest line is 11 + 20 + 4 + 20 + 2 = 57 characters with two 20-digit numbers, so
        // it fits.
        char line[96];
        std::snprintf(line, sizeof line, "Downloaded %llu of %llu.\n", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
        platform::Trace(line);
    });
    if (!package) {
        TraceF("Couldn't download the new version (%s)\n", url);
        result.error = "the update server did not send the package";
        return result;
    }
    // An empty or unreadable answer needs no test here, as VerifyPackage reports it as
    // BadSignatureFile.
    std::string signature = transport.Get(url + ".sig");

    // Checked before the package touches the disk, so an unverified file never lies
    // where it could be started or installed.
    result.version = ReadAnnouncedVersion(versionText);
    PackageVerdict verdict = VerifyPackage(*package, signature, publicKeyHex, result.version);
    if (verdict != PackageVerdict::Verified) {
        TraceF("Update package refused: %s\n", PackageVerdictText(verdict));
        result.error = std::string("the package was refused (") + PackageVerdictText(verdict) + ")";
        return result;
    }
    result.ok = true;
    // The bytes handed on are the ones just verified; they are moved, not fetched again.
    result.bytes = std::move(*package);
    return result;
}

bool CUpdater::DownloadAndRun(const std::string& url, const std::string& versionText, IUpdateTransport& transport,
                              const std::string& publicKeyHex) {
    VerifiedPackage package = DownloadVerified(url, versionText, transport, publicKeyHex);
    if (!package.ok) return false;
    if (!WritePackage(package.bytes)) {
        TraceF("Couldn't write the new version (%s)\n", m_installerPath);
        return false;
    }
    platform::SpawnResult started = platform::Spawn({m_installerPath});
    // A negative pid means that nothing was started, so the caller must keep the present program
    // running.
    if (started.pid < 0) {
        TraceF("Couldn't start the temp version (%s)\n", m_installerPath);
        return false;
    }
    m_startedPid = started.pid;
    TraceF("Successfully started the temp version (%s)\n", m_installerPath);
    return true;
}

}  // namespace zelto
