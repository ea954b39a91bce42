/*
 * Turns the update server's answer into a decision and a conversation with the user.
 * CheckForUpdates fetches the text, ParseUpdateAnswer sorts it, and IsNewer compares the announced
 * version with the running one. Only a newer version gets as far as DetectInstallation, whose
 * result picks one of three ways: OfferPackage saves a package for the system's installer, a
 * read-only folder gets a message, and otherwise CUpdater downloads and starts the package. The
 * system calls come in through UpdateDesktop and the message boxes through `show`, so the flow
 * itself holds no state between calls.
 */
#include "common/update/update_check.h"

#include <nlohmann/json.hpp>

#include "common/update/updater.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto {

std::string InvalidVersionInfoMessage(std::string_view answer) {
    return "Version info on updates server is invalid:" + std::string(answer) + "\n";
}

std::string NewerVersionQuestion(const Version& r, std::string_view announced) {
    return "A newer version of this program is available. \n\nCurrent version: " + std::to_string(r.major) + "." +
           std::to_string(r.minor) + "." + std::to_string(r.build) + "." + std::to_string(r.revision) +
           "\nNew Version: " + std::string(announced) + "\n\nDownload and Update (this program will be closed)?";
}

namespace {

std::string VersionText(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

// This is the shared opening for the installations that do not replace themselves. It ends with a
// blank line, so callers append their own paragraph directly.
std::string NewerVersionLines(const Version& running, std::string_view announced) {
    return "A newer version of this program is available. \n\nCurrent version: " + VersionText(running) +
           "\nNew Version: " + std::string(announced) + "\n\n";
}

// An ar archive whose first member is debian-binary: what dpkg and apt install.
bool IsDebianPackage(std::string_view bytes) { return bytes.substr(0, 21) == "!<arch>\ndebian-binary"; }

// Packaged installation, newer version announced: offer the package, never touch the
// program folder.
void OfferPackage(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                  const std::function<MessageAnswer(const Message&)>& show, const UpdateDesktop& desktop,
                  const UpdateAnswer& answer, const Installation& installation) {
    // This is asked once, before the question, because the wording depends on it; the same value
    // later decides whether the file is handed over. An empty std::function throws when called,
    // hence the test before the call.
    bool installer = desktop.hasPackageInstaller && desktop.hasPackageInstaller();
    Message ask{PackagedUpdateQuestion(updater.RunningVersion(), answer.version, installation.packageName, installer),
                MessageIcon::Question, MessageButtons::YesNo};
    if (show(ask) != MessageAnswer::Yes) return;
    // The verified bytes stay in memory here; nothing has been written yet, so the checks below
    // can still give up without leaving a file behind.
    VerifiedPackage package = updater.DownloadVerified(answer.url, answer.version, transport, source.publicKeyHex);
    if (!package.ok) {
        show({PackageNotDownloadedMessage(package.error), MessageIcon::Error});
        return;
    }
    // The signature says who made the package, not what format it has. The compared prefix is 8
    // bytes of archive mark plus 13 of member name, 21 in all; a shorter body simply compares
    // unequal.
    if (!IsDebianPackage(package.bytes)) {
        show({PackageNotDownloadedMessage("the update server offers no package the system's package manager can "
                                          "install"),
              MessageIcon::Error});
        return;
    }
    std::string folder = desktop.downloadFolder ? desktop.downloadFolder() : std::string();
    if (folder.empty()) {
        show({PackageNotDownloadedMessage("there is no download folder to keep it in"), MessageIcon::Error});
        return;
    }
    // The name comes from the signed version alone: digits and dots.
    std::string file = folder + installation.packageName + "_" + VersionText(package.version) + ".deb";
    platform::RemoveFile(file);  // an earlier download of the same version
    // The file is to be opened by an installer and not started, so it gets no execute bit, unlike
    // the 0700 file of CUpdater::WritePackage.
    if (!platform::WriteNewFile(file, package.bytes, 0644)) {
        show({PackageNotDownloadedMessage("it could not be written to " + folder), MessageIcon::Error});
        return;
    }
    // If there is no installer or it refuses the file, the user gets the text with the apt command
    // instead. The saved package stays in the folder either way.
    if (installer && desktop.openInPackageInstaller && desktop.openInPackageInstaller(file))
        show({PackageHandedOverMessage(file), MessageIcon::Information});
    else
        show({PackageSavedMessage(file), MessageIcon::Information});
}

}  // namespace

std::string PackagedUpdateQuestion(const Version& running, std::string_view announced, std::string_view packageName,
                                   bool installer) {
    return NewerVersionLines(running, announced) +
           "This installation is managed by the system's package manager (package \"" + std::string(packageName) +
           "\"), so this program does not replace itself.\n\n" +
           (installer ? "Download the new package to your download folder and open it in the package installer?"
                      : "Download the new package to your download folder?");
}

std::string PackageHandedOverMessage(std::string_view file) {
    return "The new package was saved as:\n" + std::string(file) +
           "\n\nIt has been handed to the package installer: follow its steps to install it.";
}

// apt takes an argument containing "/" as a local file and not as a package name, so `file` must
// be given with its folder.
std::string PackageSavedMessage(std::string_view file) {
    return "The new package was saved as:\n" + std::string(file) +
           "\n\nTo install it, run as administrator:\napt install " + std::string(file);
}

std::string ReadOnlyUpdateMessage(const Version& running, std::string_view announced, std::string_view folder) {
    return NewerVersionLines(running, announced) + "The program folder " + std::string(folder) +
           " cannot be changed from this account, so this program does not replace itself: ask your administrator "
           "to install the new version.";
}

// The full stop is added here, so `why` must come without one.
std::string PackageNotDownloadedMessage(std::string_view why) {
    return "The new version could not be downloaded: " + std::string(why) + ".";
}

std::string AboutVersionText(const Version& v) {
    return "ZeltoUI Version: " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.build) + "." + std::to_string(v.revision);
}

Version ReadAnnouncedVersion(std::string_view text) {
    auto digit = [&](size_t at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return 0;
        return text[at] - '0';
    };
    return {digit(0), digit(2), digit(4), digit(6)};
}

bool IsNewer(const Version& c, const Version& r) {
    if (c.major != r.major) return c.major > r.major;
    if (c.minor != r.minor) return c.minor > r.minor;
    if (c.build != r.build) return c.build > r.build;
    return c.revision > r.revision;
}

UpdateAnswer ParseUpdateAnswer(std::string_view body) {
    UpdateAnswer answer;
    // The brace must be the very first character, so an HTML error page, or even JSON after a
    // leading blank, is ignored silently.
    if (body.empty() || body.front() != '{') return answer;
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // leaves by the next test as Ignore.
    nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return answer;
    auto version = json.find("version");
    if (version == json.end() || !version->is_string() || version->get_ref<const std::string&>().size() <= 6) {
        answer.kind = UpdateAnswer::Kind::Invalid;
        return answer;
    }
    answer.kind = UpdateAnswer::Kind::Valid;
    answer.version = version->get<std::string>();
    // The address is optional at this stage: without a string "url" the answer stays Valid and
    // `url` stays empty.
    auto url = json.find("url");
    if (url != json.end() && url->is_string()) answer.url = url->get<std::string>();
    return answer;
}

UpdateDesktop UpdateDesktop::System() {
    UpdateDesktop desktop;
    desktop.packageOwning = platform::PackageOwning;
    desktop.downloadFolder = platform::UserDownloadFolder;
    desktop.hasPackageInstaller = [] {
        return platform::DesktopHasHandlerFor("application/vnd.debian.binary-package");
    };
    // The installer may stay open for long; a refusal comes at once.
    desktop.openInPackageInstaller = [](const std::string& file) { return platform::HandToDesktop(file, 3000); };
    return desktop;
}

UpdateSource UpdateSource::BuiltIn() { return {BuiltInUpdateUrl(), BuiltInUpdatePublicKeyHex()}; }

bool CheckForUpdates(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                     const std::function<MessageAnswer(const Message&)>& show) {
    return CheckForUpdates(transport, source, updater, show, UpdateDesktop::System());
}

// Returns true only from the last line, when a new program was started. Every other way out
// returns false and the caller keeps running.
bool CheckForUpdates(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                     const std::function<MessageAnswer(const Message&)>& show, const UpdateDesktop& desktop) {
    std::string body = transport.Get(source.address);
    UpdateAnswer answer = ParseUpdateAnswer(body);
    switch (answer.kind) {
        case UpdateAnswer::Kind::Ignore:
            return false;
        case UpdateAnswer::Kind::Invalid:
            show({InvalidVersionInfoMessage(body), MessageIcon::Information});
            return false;
        case UpdateAnswer::Kind::Valid:
            break;
    }
    // An equal or older announcement ends here, so the package manager and the folder are examined
    // only when there is something to offer.
    if (!IsNewer(ReadAnnouncedVersion(answer.version), updater.RunningVersion())) {
        show({kUpToDate, MessageIcon::Information});
        return false;
    }
    Installation installation = DetectInstallation(updater.ProgramFolder(), desktop.packageOwning);
    // False even after a successful download, because the running program's files have not been
    // replaced and it has no reason to end.
    if (installation.kind == Installation::Kind::Packaged) {
        OfferPackage(transport, source, updater, show, desktop, answer, installation);
        return false;
    }
    if (installation.kind == Installation::Kind::ReadOnly) {
        show({ReadOnlyUpdateMessage(updater.RunningVersion(), answer.version, updater.ProgramFolder()),
              MessageIcon::Information});
        return false;
    }
    Message ask{NewerVersionQuestion(updater.RunningVersion(), answer.version), MessageIcon::Question,
                MessageButtons::YesNo};
    if (show(ask) != MessageAnswer::Yes) return false;
    return updater.DownloadAndRun(answer.url, answer.version, transport, source.publicKeyHex);
}

}  // namespace zelto
