#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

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

// A null-terminated pointer array over `v` for exec and spawn calls; valid while `v` lives.
inline std::vector<char*> CStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace platform::posix
