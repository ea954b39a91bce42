#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// A one-request HTTP listener on 127.0.0.1 that keeps the request's bytes exactly as
// they arrived, so that a test can see header order and spelling. It answers with a
// fixed response and closes. Every wait is bounded.
class RawCapture {
public:
    explicit RawCapture(std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        : m_response(std::move(response)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listen, 1) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawCapture() {
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
    }

    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // The request as received; waits for the exchange to end.
    const std::string& Request() {
        if (m_thread.joinable()) m_thread.join();
        return m_request;
    }
    // The header block without the request line, one "Name: value" per line.
    std::string Head() {
        const std::string& r = Request();
        size_t first = r.find("\r\n");
        size_t end = r.find("\r\n\r\n");
        if (first == std::string::npos || end == std::string::npos) return {};
        return r.substr(first + 2, end - first);
    }
    std::string RequestLine() {
        const std::string& r = Request();
        return r.substr(0, r.find("\r\n"));
    }
    std::string Body() {
        const std::string& r = Request();
        size_t end = r.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : r.substr(end + 4);
    }

private:
    static bool WaitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }

    void Serve() {
        if (m_port == 0 || !WaitReadable(m_listen, 10000)) return;
        int conn = accept(m_listen, nullptr, nullptr);
        if (conn < 0) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buf[8192];
        while (!Complete() && std::chrono::steady_clock::now() < deadline) {
            if (!WaitReadable(conn, 1000)) continue;
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            m_request.append(buf, static_cast<size_t>(n));
        }
        (void)!send(conn, m_response.data(), m_response.size(), MSG_NOSIGNAL);
        shutdown(conn, SHUT_RDWR);
        close(conn);
    }

    // Headers are in and as many body bytes as Content-Length announced.
    bool Complete() const {
        size_t end = m_request.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        size_t length = 0;
        std::string head = m_request.substr(0, end);
        for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
            at += 2;
            if (head.compare(at, 15, "Content-Length:") == 0) length = std::stoul(head.substr(at + 15));
        }
        return m_request.size() >= end + 4 + length;
    }

    std::string m_response;
    int m_listen = -1;
    int m_port = 0;
    std::string m_request;
    std::thread m_thread;
};
