#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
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

// $XDG_RUNTIME_DIR, made by logind for each logged-in user. Without it, a private
// folder of the user's own state folder: a fixed name below /tmp could be made first by
// any other account, which would keep this user's programs from ever starting.
std::string RuntimeFolder(std::string* refusal) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::string f = xdg;
        return f.back() == '/' ? f : f + "/";
    }
    std::string f = UserStateFolder();
    if (!f.empty()) f += "run/";
    if (f.empty() || !MakePrivateFolder(f)) {
        std::string why = "The lock folder " + (f.empty() ? std::string("(no home folder)") : f) +
                          " is not a private folder of this user; no lock can be taken.";
        Trace(why);
        if (refusal) *refusal = why;
        return {};
    }
    return f;
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name, std::string* refusal) {
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    std::string folder = RuntimeFolder(refusal);
    if (folder.empty()) return nullptr;
    std::string path = folder + safe + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (refusal) *refusal = "The lock " + path + " cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Held by another copy is the normal refusal; anything else (no locks on this
        // file system, say) is a lock that cannot be taken at all.
        if (errno != EWOULDBLOCK && refusal)
            *refusal = "The lock " + path + " cannot be taken: " + std::strerror(errno);
        return nullptr;
    }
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
