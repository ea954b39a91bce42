#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/system.h"

namespace platform {

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string TestRoot() {
    const char* env = std::getenv("ZELTO_DATA_ROOT");
    return env && *env ? WithSlash(env) : std::string();
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return WithSlash(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir && *pw.pw_dir)
        return WithSlash(pw.pw_dir);
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
std::string XdgFolder(const char* variable, const char* belowHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return WithSlash(v);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + belowHome;
}

// `folder` made private, or empty when that fails.
std::string Private(const std::string& folder) { return MakePrivateFolder(folder) ? folder : std::string(); }

}  // namespace

std::string MachineSettingsFile() { return ProgramFolder() + "Settings.ini"; }

std::string UserSettingsFolderPath() {
    std::string root = TestRoot();
    std::string base = root.empty() ? XdgFolder("XDG_CONFIG_HOME", ".config/") : root;
    if (base.empty()) return {};
    return base + (root.empty() ? "zelto/" : "Zelto/");
}

std::string UserSettingsFile() {
    std::string wanted = UserSettingsFolderPath();
    if (wanted.empty()) return {};
    std::string folder = Private(wanted);
    return folder.empty() ? std::string() : folder + "Settings.ini";
}

std::string UserLogFolder() {
    std::string root = TestRoot();
    if (!root.empty()) return Private(root + "Zelto/LOG/");
    std::string base = XdgFolder("XDG_STATE_HOME", ".local/state/");
    return base.empty() ? std::string() : Private(base + "zelto/LOG/");
}

std::string UserStateFolder() {
    std::string base = XdgFolder("XDG_STATE_HOME", ".local/state/");
    return base.empty() ? std::string() : base + "zelto/";
}

std::string UserDataFolder() {
    std::string root = TestRoot();
    if (!root.empty()) return Private(root + "Zelto/");
    std::string base = XdgFolder("XDG_DATA_HOME", ".local/share/");
    return base.empty() ? std::string() : Private(base + "zelto/");
}

std::string UserFilesFolder() {
    std::string data = UserDataFolder();
    return data.empty() ? std::string() : Private(data + "Files/");
}

namespace {

// A folder of the desktop's own naming: `key`="$HOME/..." or an absolute path in
// ~/.config/user-dirs.dirs, else `belowHome` in the home folder; `belowRoot` below the
// test root. Made when missing; an existing one must be a folder of this user.
std::string UserDirsFolder(const std::string& key, const char* belowHome, const char* belowRoot) {
    std::string root = TestRoot();
    std::string folder;
    if (!root.empty()) {
        folder = root + belowRoot;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        folder = home + belowHome;
        std::ifstream dirs(XdgFolder("XDG_CONFIG_HOME", ".config/") + "user-dirs.dirs");
        std::string line;
        const std::string prefix = key + "=\"";
        for (int lines = 0; lines < 256 && std::getline(dirs, line); ++lines) {
            if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
            std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            if (value.rfind("$HOME/", 0) == 0)
                value = home + value.substr(6);
            else if (value.empty() || value[0] != '/')
                continue;
            // "$HOME/" alone would be the home folder itself.
            if (WithSlash(value) != home) folder = WithSlash(value);
        }
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return MakePrivateFolder(folder) ? folder : std::string();
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() ? folder : std::string();
}

}  // namespace

std::string UserDownloadFolder() { return UserDirsFolder("XDG_DOWNLOAD_DIR", "Downloads/", "Downloads/"); }

std::string UserDocumentsFolder() { return UserDirsFolder("XDG_DOCUMENTS_DIR", "Documents/", "Documents/"); }

bool MakeUserFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        // Missing levels are made the user's alone; existing ones are left as they are.
        std::string made;
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            made = path.substr(0, slash);
            if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (path.back() != '/' && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (stat(path.c_str(), &st) != 0) return false;
    }
    // A link is followed, but only to a folder of this user: never into someone else's.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string SpoolFolder() {
    std::string root = TestRoot();
    return root.empty() ? "/var/spool/zelto/" : root + "spool/";
}

std::string SystemLogFolder() {
    std::string root = TestRoot();
    return root.empty() ? "/var/log/zelto/" : root + "ZeltoSpooler/LOG/";
}

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return WithSlash(tmp && *tmp ? tmp : "/tmp");
}

bool MakePrivateFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // Levels above the last are made private too when missing, as a new ~/.local would be.
    for (size_t slash = path.find('/', 1); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::string last = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    if (mkdir(last.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // lstat: a link planted under the name would lead somewhere its owner chose.
    struct stat st {};
    if (lstat(last.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(last.c_str(), st.st_mode & 0700) != 0) return false;
    return true;
}

unsigned CurrentUserId() { return static_cast<unsigned>(geteuid()); }

}  // namespace platform
