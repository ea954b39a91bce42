#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/message.h"
#include "common/update/build_config.h"
#include "common/update/updater.h"

namespace zelto {

class CUpdater;
class IUpdateTransport;

inline constexpr const char* kAskCheckForUpdates = "Check for more recent version now?";
inline constexpr const char* kUpToDate = "Zelto Printer Driver is up to date";
// The link's text while a check runs: "Please Wait..." and nine blanks.
inline constexpr const char* kPleaseWait = "Please Wait...         ";

// "Version info on updates server is invalid:%s\n" with the whole answer.
std::string InvalidVersionInfoMessage(std::string_view answer);
// The download question with the running version and the announced text.
std::string NewerVersionQuestion(const Version& running, std::string_view announced);
// "ZeltoUI Version: %d.%d.%d.%d".
std::string AboutVersionText(const Version& v);

// The announced version: one digit each at positions 0, 2, 4 and 6; anything but a digit
// there reads as 0. The text must be longer than 6 characters (checked by the caller).
Version ReadAnnouncedVersion(std::string_view text);

// Part by part from the first; the first differing part decides. Equal is not newer.
bool IsNewer(const Version& candidate, const Version& running);

// The update server's answer.
struct UpdateAnswer {
    enum class Kind {
        Ignore,   // empty, not starting with "{", or not JSON: nothing is shown
        Invalid,  // no string "version", or one of 6 characters or fewer
        Valid,
    };
    Kind kind = Kind::Ignore;
    std::string version;
    std::string url;
};
UpdateAnswer ParseUpdateAnswer(std::string_view body);

// Where updates come from and whom they must be signed by. Tests give their own; the
// program uses the built-in values.
struct UpdateSource {
    std::string address;
    std::string publicKeyHex;
    static UpdateSource BuiltIn();
};

// What the update check needs from the system where the programs may not replace
// themselves. System() gives the real ones; tests give their own.
struct UpdateDesktop {
    PackageOwner packageOwning;                   // the package manager; none: nothing is packaged
    std::function<std::string()> downloadFolder;  // the user's, ending in "/"; empty: none
    std::function<bool()> hasPackageInstaller;    // a desktop program takes a local package
    std::function<bool(const std::string& file)> openInPackageInstaller;  // true when it took it
    static UpdateDesktop System();
};

// Texts of an installation that cannot replace its own programs.
std::string PackagedUpdateQuestion(const Version& running, std::string_view announced, std::string_view packageName,
                                   bool installer);
std::string PackageHandedOverMessage(std::string_view file);
std::string PackageSavedMessage(std::string_view file);
std::string ReadOnlyUpdateMessage(const Version& running, std::string_view announced, std::string_view folder);
std::string PackageNotDownloadedMessage(std::string_view why);

// The update check: asks the server, tells the user, and on the user's Yes downloads,
// verifies and starts the package. `show` puts up a message box and returns the answer.
// True when the package was started and the program must end.
// Where the system's package manager owns the programs, nothing is written into the
// program folder: the user learns which version is available, and on Yes gets the
// verified package in the download folder (handed to the desktop's package installer
// where there is one). A hand installation the user cannot change only names the version.
bool CheckForUpdates(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                     const std::function<MessageAnswer(const Message&)>& show, const UpdateDesktop& desktop);
bool CheckForUpdates(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                     const std::function<MessageAnswer(const Message&)>& show);

}  // namespace zelto
