#pragma once

// A client connection on a plain socket, for what an HTTP client library hides: requests sent
// in pieces or several at once, connections held open without a request, and whether the
// server closed the connection. Every wait is for readiness, bounded by a time limit.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct RawAnswer
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_connected; }

    bool send(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // One answer: its head and a body of Content-Length bytes. False when the connection
    // ends or the time is up first.
    bool readAnswer(RawAnswer &answer, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill(deadline))
                return false;
        answer = RawAnswer();
        const std::string head = m_buffer.substr(0, end + 2);
        const std::size_t space = head.find(' ');
        answer.status = space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
        for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
            const std::size_t eol = head.find("\r\n", at);
            const std::string line = head.substr(at, eol - at);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char &c : name)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                std::size_t value = colon + 1;
                while (value < line.size() && line[value] == ' ')
                    ++value;
                answer.headers[name] = line.substr(value);
            }
            at = eol + 2;
        }
        const std::size_t length = std::strtoull(answer.header("content-length").c_str(), nullptr, 10);
        m_buffer.erase(0, end + 4);
        while (m_buffer.size() < length)
            if (!fill(deadline))
                return false;
        answer.body = m_buffer.substr(0, length);
        m_buffer.erase(0, length);
        return true;
    }

    // True once the server has ended the connection (end of stream or reset), reading and
    // dropping whatever comes before.
    bool waitClosed(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fill(deadline)) {
        }
        return m_closed;
    }

    // Whether the server ended the connection within the time (without consuming answers).
    bool closedWithin(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_closed && fill(deadline)) {
        }
        return m_closed;
    }

    const std::string &buffered() const { return m_buffer; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        if (m_closed)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, int(left)) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(chunk, std::size_t(n));
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_buffer;
};
