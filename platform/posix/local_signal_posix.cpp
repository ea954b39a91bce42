#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance_lock.h"
#include "platform/local_signal.h"

namespace platform {

namespace {

constexpr size_t kMaxMessage = 4096;
// One call drains at most this many, so a flood cannot keep the caller from its work.
constexpr int kMaxPerCall = 256;

// The socket path for `name`, empty when it cannot be used: the folder must belong
// to this user and be closed to everyone else, or a socket planted there could
// take our messages or feed us its own.
std::string SocketPath(std::string_view name) {
    std::string folder = RuntimeFolder();
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    std::string path = folder + safe + ".signal";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

}  // namespace

bool SendLocalSignal(std::string_view name, std::string_view message) {
    std::string path = SocketPath(name);
    if (path.empty() || message.size() > kMaxMessage) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr = AddressOf(path);
    ssize_t sent;
    do {
        sent = sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

LocalSignalListener::LocalSignalListener(std::string_view name) {
    std::string path = SocketPath(name);
    if (path.empty()) return;
    m_lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) return;
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(m_lockFd);
        m_lockFd = -1;
        return;
    }
    // Holding the lock, any socket file left under the name belongs to a dead listener.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int on = 1;
    sockaddr_un addr = AddressOf(path);
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return;
    }
    chmod(path.c_str(), 0600);
    m_fd = fd;
    m_strPath = path;
}

LocalSignalListener::~LocalSignalListener() {
    if (m_fd >= 0) {
        unlink(m_strPath.c_str());
        close(m_fd);
    }
    if (m_lockFd >= 0) close(m_lockFd);
}

std::vector<std::string> LocalSignalListener::ReceiveAll() {
    std::vector<std::string> messages;
    if (m_fd < 0) return messages;
    for (int i = 0; i < kMaxPerCall; ++i) {
        char data[kMaxMessage];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bool fromUs = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                fromUs = cred.uid == getuid();
            }
        }
        if (fromUs && !(msg.msg_flags & MSG_TRUNC)) messages.emplace_back(data, static_cast<size_t>(n));
    }
    return messages;
}

}  // namespace platform
