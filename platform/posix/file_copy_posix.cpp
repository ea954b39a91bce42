/*
 * Creates files and folders that must stay private, and gives them to another account when asked.
 * Both file writers take the same path: create the target exclusively, set its mode, change its
 * owner, write, close, and unlink it if a step after creation failed. The folder maker instead
 * accepts an existing folder, and works through an open descriptor so that its check and its
 * changes reach the same object.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_copy.h"
#include "platform/posix/posix_util.h"

namespace platform {
namespace {

using posix::WriteAllToFd;

}  // namespace

CopyOutcome CopyIntoNewFile(const std::string& source, const std::string& target,
                            const std::optional<FileOwner>& owner) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return CopyOutcome::SourceMissing;
    // O_EXCL also refuses a link planted under the name.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        close(in);
        return err == EEXIST ? CopyOutcome::NameTaken : CopyOutcome::Failed;
    }
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    bool ok = fchmod(out, 0600) == 0;
    if (ok && owner) {
        // Only a privileged process may give the file away; otherwise it stays ours, still private.
        if (fchown(out, owner->userId, owner->groupId) != 0 && errno != EPERM) ok = false;
    }
    char buf[64 * 1024];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = WriteAllToFd(out, buf, static_cast<size_t>(n));
    }
    // close stands first so that it runs even after a failure; an error it reports also fails the
    // copy.
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) {
        unlink(target.c_str());
        return CopyOutcome::Failed;
    }
    return CopyOutcome::Copied;
}

bool WriteNewFileFor(const std::string& target, std::string_view content, const std::optional<FileOwner>& owner) {
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = fchmod(out, 0600) == 0;
    if (ok && owner && fchown(out, owner->userId, owner->groupId) != 0 && errno != EPERM) ok = false;
    ok = ok && WriteAllToFd(out, content.data(), content.size());
    ok = close(out) == 0 && ok;
    if (!ok) unlink(target.c_str());
    return ok;
}

bool CreatePrivateFolderFor(const std::string& path, const std::optional<FileOwner>& owner) {
    if (path.empty()) return false;
    std::string last = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    // An existing name of any kind passes here; the open below refuses what is not a real folder.
    if (mkdir(last.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // O_NOFOLLOW|O_DIRECTORY: a link planted under the name is never followed.
    int fd = open(last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uid_t uid = owner ? owner->userId : geteuid();
    gid_t gid = owner ? owner->groupId : getegid();
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && (st.st_uid != uid || st.st_gid != gid)) ok = fchown(fd, uid, gid) == 0;
    ok = ok && fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}

}  // namespace platform
