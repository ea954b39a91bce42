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
        int err = errno;
        close(in);
        return err == EEXIST ? CopyOutcome::NameTaken : CopyOutcome::Failed;
    }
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
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) {
        unlink(target.c_str());
        return CopyOutcome::Failed;
    }
    return CopyOutcome::Copied;
}

bool CreateSharedFolder(const std::string& path) {
    if (path.empty()) return false;
    if (mkdir(path.c_str(), 0700) == 0) {
        // Set after creation: the umask would strip the sticky and the write bits.
        return chmod(path.c_str(), 01777) == 0;
    }
    if (errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
