#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/instance_lock.h"
#include "platform/system.h"

namespace platform {

// An flock()ed file: the kernel drops the lock with the last descriptor, so a process
// that dies leaves no stale lock behind.
struct InstanceLock::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    ~Handle() { close(fd); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int fd;
};

// $XDG_RUNTIME_DIR, made by logind for each logged-in user; without it, a private
// folder below /tmp for this user.
std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::string f = xdg;
        return f.back() == '/' ? f : f + "/";
    }
    std::string f = "/tmp/zelto-" + std::to_string(getuid());
    mkdir(f.c_str(), 0700);
    // Anyone may create that name first; a folder that is not ours is never used.
    struct stat st {};
    if (lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        ((st.st_mode & 077) != 0 && chmod(f.c_str(), 0700) != 0)) {
        Trace("The lock folder " + f + " is not a private folder of this user; no lock can be taken.");
        return {};
    }
    return f + "/";
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    std::string folder = RuntimeFolder();
    if (folder.empty()) return nullptr;
    std::string path = folder + safe + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    auto handle = std::make_unique<Handle>(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(handle)));
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquireFile(const std::string& path, bool* heldElsewhere) {
    if (heldElsewhere) *heldElsewhere = false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    auto handle = std::make_unique<Handle>(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (heldElsewhere) *heldElsewhere = errno == EWOULDBLOCK;
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(handle)));
}

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

InstanceLock::~InstanceLock() = default;

}  // namespace platform
