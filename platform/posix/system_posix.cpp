/*
 * Wraps the Linux calls for program paths, files, locks and the current user. TryReplaceFile swaps
 * a finished temporary file into place, WriteNewFile creates a file in one call, and NewFile does
 * so in steps: Create, Write, Sync if wanted, then Keep. Until Keep succeeds, a NewFile owns its
 * file and deletes it on destruction. FileLock holds its lock from construction to destruction.
 */
#include "platform/system.h"

#include "platform/posix/posix_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

// readlink cuts a long path without saying so. A result that fills the buffer may be cut, so 4096
// bytes in a 4096-byte buffer lead to another try with 8192.
std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Keeps the trailing slash so that callers can append a file name: "/opt/app/prog" gives
// "/opt/app/".
std::string ProgramFolder() {
    std::string exe = ExecutablePath();
    auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

// Makes one level only, so a missing parent is a failure. An existing folder counts as success and
// keeps its mode.
bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (mkdir(path.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Trace(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write call keeps lines of concurrent processes from interleaving.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

// Looks at the environment alone and opens no display, so a set variable does not prove that a
// display answers.
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

std::string CurrentUserName() {
    uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    // pw_name points into `buf`; the returned string copies it before the buffer goes away.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result) return pw.pw_name;
    const char* env = std::getenv("USER");
    return env ? env : "";
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    // A new file may hold a token: its owner's alone.
    return TryReplaceFile(path, content, 0600).empty();
}

// Returns an empty string on success, else the error text. The temporary file lies beside the
// target, "/etc/.a.conf.XXXXXX" for "/etc/a.conf", because rename cannot cross file systems.
// Readers see either the old content or the new, not a part of it.
std::string TryReplaceFile(const std::string& path, std::string_view content, unsigned newFileMode) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmpl = folder + "/." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');

    int fd = mkstemp(name.data());
    if (fd < 0) return std::strerror(errno);

    mode_t mode = static_cast<mode_t>(newFileMode);
    struct stat st {};
    // An existing file's permissions win over `newFileMode`: a 0644 file stays 0644 even when 0600
    // is asked for.
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    int failure = 0;
    // Keeps the first error number, since the later close would otherwise hide the cause.
    auto step = [&failure](bool ok) {
        if (!ok && failure == 0) failure = errno ? errno : EIO;
        return ok;
    };
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool ok = step(fchmod(fd, mode) == 0) && step(posix::WriteAllToFd(fd, content.data(), content.size())) &&
              step(fsync(fd) == 0);
    // step() stands first so that the descriptor is closed even after an earlier failure.
    ok = step(close(fd) == 0) && ok;
    ok = ok && step(rename(name.data(), path.c_str()) == 0);
    if (!ok) {
        unlink(name.data());
        return std::strerror(failure);
    }
    return {};
}

// O_EXCL refuses any existing name, so the unlink after a failed write removes only the file made
// here. The umask still narrows `mode`.
bool WriteNewFile(const std::string& path, std::string_view content, unsigned mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    bool ok = posix::WriteAllToFd(fd, content.data(), content.size());
    ok = (close(fd) == 0) && ok;
    if (!ok) unlink(path.c_str());
    return ok;
}

NewFile::~NewFile() { Discard(); }

// A file still open from an earlier Create is deleted first. If the open fails, m_fd stays -1,
// which keeps Discard from deleting a file that already had this name.
NewFile::Opened NewFile::Create(const std::string& path, unsigned mode) {
    Discard();
    m_error.clear();
    m_path = path;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        m_error = std::strerror(errno);
        // O_EXCL reports a link under the name as EEXIST whether or not it leads anywhere.
        return errno == EEXIST ? Opened::NameTaken : Opened::Failed;
    }
    m_fd = fd;
    return Opened::Created;
}

bool NewFile::Write(std::string_view bytes) {
    if (m_fd < 0) {
        if (m_error.empty()) m_error = std::strerror(EBADF);
        return false;
    }
    // Cleared so that an old error number is not taken for the cause of this failure.
    errno = 0;
    if (posix::WriteAllToFd(m_fd, bytes.data(), bytes.size())) return true;
    // A write that takes nothing without an error number means the disk is full.
    m_error = std::strerror(errno ? errno : ENOSPC);
    return false;
}

// Closing can report a write error that came late, so the file counts as kept only after it. m_fd
// is reset either way: Linux releases the descriptor even when close fails, and the destructor
// then leaves the path alone.
bool NewFile::Keep() {
    if (m_fd < 0) return false;
    int rc = close(m_fd);
    m_fd = -1;
    if (rc == 0) return true;
    m_error = std::strerror(errno);
    unlink(m_path.c_str());
    return false;
}

// Has to come before Keep, which gives up the descriptor. The folder is synced too, since a new
// file's name is stored there and could be lost in a crash even with its data on disk.
bool NewFile::Sync() {
    if (m_fd < 0) return false;
    if (fsync(m_fd) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;  // the file itself is on disk; some systems refuse folders here
    const bool ok = fsync(dir) == 0 || errno == EINVAL;
    if (!ok) m_error = std::strerror(errno);
    close(dir);
    return ok;
}

void NewFile::Discard() {
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
    unlink(m_path.c_str());
}

namespace {

// access() alone says yes to folders, which can be neither read nor run as a file.
bool FileAllows(const std::string& path, int how) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && access(path.c_str(), how) == 0;
}

}  // namespace

bool IsReadableFile(const std::string& path) { return FileAllows(path, R_OK); }

bool IsExecutableFile(const std::string& path) { return FileAllows(path, X_OK); }

// Adding a file to a folder takes search permission as well as write permission.
bool IsWritableFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

// Returns the first reason found, or an empty string when every level passes. "/opt/app/cfg" is
// checked as itself, then "/opt/app", "/opt" and "/", because whoever can write to a folder can
// swap what lies in it.
std::string WhyOthersCanChange(const std::string& path) {
    // Checked on the resolved path, so that no link in it can lead elsewhere later.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path + ": " + std::strerror(errno);
    std::string resolved = real;
    free(real);
    const uid_t self = geteuid();
    for (size_t end = resolved.size();;) {
        std::string level = end == 0 ? std::string("/") : resolved.substr(0, end);
        struct stat st {};
        if (lstat(level.c_str(), &st) != 0) return level + ": " + std::strerror(errno);
        if (st.st_uid != 0 && st.st_uid != self) return level + " belongs to another user";
        // In a sticky folder such as /tmp, users cannot rename or delete entries of others, so one
        // owned by root is accepted above the path, but not as the path itself.
        bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
        bool above = level.size() < resolved.size();
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(above && sticky)) return level + " is writable by group or others";
        if (end == 0) return {};
        end = resolved.rfind('/', end - 1);
        if (end == std::string::npos) return {};
    }
}

struct FileLock::Handle {
    int fd;
};

// Waits without limit until the lock is free. On failure m_handle stays empty and errno tells why,
// hence the save around close. The lock belongs to this one open of the file, so a second FileLock
// on the same path in the same process waits as well.
FileLock::FileLock(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return;
    }
    m_handle = std::make_unique<Handle>(Handle{fd});
}

// Closing the descriptor drops the lock. The file stays, so later lockers meet on the same one.
FileLock::~FileLock() {
    if (m_handle) close(m_handle->fd);
}

}  // namespace platform
