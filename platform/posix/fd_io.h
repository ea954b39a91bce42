#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::posix {

// Writes the whole buffer, going on after short writes and interrupted calls.
inline bool WriteAllToFd(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform::posix
