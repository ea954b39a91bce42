#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Short messages between programs of the same user, by name: one datagram per
// message. The sockets live in the user's private runtime folder, so only processes
// of the same user can reach a listener.

// Sends `message` to whoever listens on `name`. False when nobody listens or the
// message cannot be delivered at once; never blocks.
bool SendLocalSignal(std::string_view name, std::string_view message);

class LocalSignalListener {
public:
    // Starts listening on `name`. IsListening() is false when another process of the
    // user already listens there or the socket cannot be made.
    explicit LocalSignalListener(std::string_view name);
    ~LocalSignalListener();
    LocalSignalListener(const LocalSignalListener&) = delete;
    LocalSignalListener& operator=(const LocalSignalListener&) = delete;

    bool IsListening() const { return m_fd >= 0; }
    // Readable when a message waits (for a QSocketNotifier); -1 when not listening.
    std::intptr_t NativeHandle() const { return m_fd; }
    // Every message waiting now, oldest first; never blocks. Messages from other
    // users are dropped unread.
    std::vector<std::string> ReceiveAll();

private:
    int m_fd = -1;
    int m_lockFd = -1;  // held while listening, so a second listener is refused
    std::string m_strPath;
};

}  // namespace platform
