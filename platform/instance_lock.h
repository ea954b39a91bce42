#pragma once

#include <memory>
#include <string>

namespace platform {

// A named lock held for the life of the object and dropped by the system when the
// process dies, so a crashed program never blocks its next start. Names are per user.
class InstanceLock {
public:
    // Null when another process holds the lock, or when it cannot be taken at all; in
    // the second case `refusal`, when given, says why (it stays empty in the first).
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name, std::string* refusal = nullptr);
    // The same lock on the file at `path` (made 0600 when missing), for a rule that
    // belongs to what lies beside it rather than to the session. `heldElsewhere` tells a
    // lock another process holds from a file that cannot be opened.
    static std::unique_ptr<InstanceLock> TryAcquireFile(const std::string& path, bool* heldElsewhere = nullptr);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    struct Handle;
    explicit InstanceLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

// Folder for the user's locks and sockets, private to the user. Ends in "/".
// $XDG_RUNTIME_DIR, else "zelto/run/" in the user's state folder ($XDG_STATE_HOME,
// ~/.local/state/): below the home, where no other account can make the name first.
// Empty when that is not a private folder of this user; `refusal`, when given, then says why.
std::string RuntimeFolder(std::string* refusal = nullptr);

}  // namespace platform
