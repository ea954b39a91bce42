#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Requests from outside to end this program: its service manager stopping it, or the
// session it runs in going away (SIGTERM and SIGHUP here). While a listener lives such
// a request no longer ends the process on the spot: it waits, readable on
// NativeHandle() (for a QSocketNotifier), until the program's own loop takes it and
// ends the program its own way. One listener per process at a time.
class EndRequestListener {
public:
    EndRequestListener();
    // The handling the process had before comes back.
    ~EndRequestListener();
    EndRequestListener(const EndRequestListener&) = delete;
    EndRequestListener& operator=(const EndRequestListener&) = delete;

    // False when another listener lives or the requests cannot be caught.
    bool IsListening() const { return m_readFd >= 0; }
    std::intptr_t NativeHandle() const { return m_readFd; }
    // What arrived since the last call ("SIGTERM", "SIGHUP"), oldest first; never blocks.
    std::vector<std::string> TakeAll();

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};

}  // namespace platform
