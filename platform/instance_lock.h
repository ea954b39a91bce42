#pragma once

#include <memory>
#include <string>

namespace platform {

// A named lock held for the life of the object and dropped by the kernel when the
// process dies, so a crashed program never blocks its next start. Names are per user:
// the lock file lives in the user's runtime folder.
class InstanceLock {
public:
    // Null when another process holds the lock (or it cannot be made).
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Folder for the user's locks and sockets: $XDG_RUNTIME_DIR, else a private folder
// below /tmp made for this user. Ends in "/".
std::string RuntimeFolder();

}  // namespace platform
