#pragma once

#include <string>

namespace platform {

// Where each file of the suite lives. No program forms these paths itself. When
// $ZELTO_DATA_ROOT is set (tests, demo) every folder lies below it instead. Folders
// end in "/". The user's folders are made on first use, private to the user (0700);
// an empty string means the folder could not be made or belongs to someone else.

// Machine-wide defaults beside the programs: root's, read by everyone.
std::string MachineSettingsFile();

// The user's own settings, the only file a settings dialog writes.
std::string UserSettingsFile();
// The folder of that file, named even when it cannot be made (for messages); empty
// when there is no home folder to put it in.
std::string UserSettingsFolderPath();

// The user's logs (ZeltoUI, zelto-send, ZeltoSRV).
std::string UserLogFolder();

// The user's own state folder for the suite, "zelto/" in $XDG_STATE_HOME
// (~/.local/state/); not made here, and not moved by $ZELTO_DATA_ROOT. Empty without a home.
std::string UserStateFolder();

// The user's data folder; the ledger lies in its "Database/".
std::string UserDataFolder();

// The user's downloaded faxes.
std::string UserFilesFolder();

// The user's download folder (the desktop's, as named in ~/.config/user-dirs.dirs, else
// ~/Downloads/), made when missing. Not private: it is the user's ordinary folder.
std::string UserDownloadFolder();

// The user's documents folder (XDG_DOCUMENTS_DIR in ~/.config/user-dirs.dirs, else
// ~/Documents/), made when missing, like UserDownloadFolder.
std::string UserDocumentsFolder();

// Makes `path` and missing folders above it (0700 each) for a folder the user chose;
// existing levels are used as they are. True when `path` is then a folder (a link is
// followed) owned by this user, in which this process may make files.
bool MakeUserFolder(const std::string& path);

// Parent of the per-user folders of captured print copies (root's).
std::string SpoolFolder();

// Logs of the programs that run as root (spooler, backend).
std::string SystemLogFolder();

// Folder for short-lived files a program makes itself (created exclusively, 0600):
// $TMPDIR, else /tmp/.
std::string TemporaryFolder();

// Makes `path` (and missing folders above it) with mode 0700. An existing last level
// must be a real folder owned by this process's user; group and others lose their
// access to it. False otherwise, or when it cannot be made.
bool MakePrivateFolder(const std::string& path);

// Numeric id of the user the process runs as.
unsigned CurrentUserId();

}  // namespace platform
