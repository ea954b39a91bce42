#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/end_request.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The handler may run on any thread at any moment: it only writes the signal's number
// into the pipe, which is all an asynchronous signal may safely do here.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnEndSignal(int sig) {
    int savedErrno = errno;
    int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(sig);
        // A full pipe already holds a request; losing this one changes nothing.
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

}  // namespace

EndRequestListener::EndRequestListener() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    int expected = -1;
    if (!g_writeFd.compare_exchange_strong(expected, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    // Calls the program was in go on after the handler; the loop learns of the request from the pipe.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    // A starter may have blocked them; a request must reach us.
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int sig : kSignals) sigaddset(&wanted, sig);
    pthread_sigmask(SIG_UNBLOCK, &wanted, nullptr);
    m_readFd = fds[0];
    m_writeFd = fds[1];
}

EndRequestListener::~EndRequestListener() {
    if (m_readFd < 0) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeFd.store(-1);
    close(m_readFd);
    close(m_writeFd);
}

std::vector<std::string> EndRequestListener::TakeAll() {
    std::vector<std::string> out;
    if (m_readFd < 0) return out;
    unsigned char buffer[64];
    // Bounded: a flood of requests cannot keep the caller here.
    for (int round = 0; round < 16; ++round) {
        ssize_t n = read(m_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) out.emplace_back(SignalName(buffer[i]));
    }
    return out;
}

}  // namespace platform
