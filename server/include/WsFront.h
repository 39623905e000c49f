#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// The listening side of the WebSocket port, in front of the WebSocket library: it accepts each
// connection, reads the upgrade request under a deadline and refuses cross-site ones (403),
// then hands the library one end of a socket pair and carries the bytes both ways, checking
// that every frame the client sends is masked (the library does not): an unmasked frame ends
// the connection with a close frame of status 1002 (protocol error).
class WsFront
{
public:
    // The request head must arrive within this time of the connection and be at most this long.
    static constexpr std::chrono::milliseconds kHeadTimeout{10000};
    static constexpr std::size_t kMaxHead = 8192;

    // Binds the port on every address; ok() tells whether it could.
    explicit WsFront(int port);
    ~WsFront();
    WsFront(const WsFront &) = delete;
    WsFront &operator=(const WsFront &) = delete;

    bool ok() const { return m_listener >= 0; }

    // Serves on a thread of its own. `handOver` receives, on that thread, the library's end of
    // each accepted connection and the client's address.
    void start(std::function<void(int fd, const std::string &peer)> handOver);
    // Any thread: ends the serving thread, which closes every connection.
    void stop();
    // Waits for the serving thread (after stop()).
    void join();

    // The client's bytes after the upgrade: frames whose headers are checked as they arrive.
    class ClientFrames
    {
    public:
        // Appends to `out` what may reach the library; false at the first unmasked frame
        // (nothing of it is appended).
        bool feed(const char *data, std::size_t length, std::string &out);

    private:
        std::uint64_t m_payloadLeft = 0;
        std::string m_header;
    };

    // The length of the longest prefix of `bytes` made of whole frames.
    static std::size_t wholeFrames(const std::string &bytes);

private:
    void run();

    int m_listener = -1;
    int m_wake = -1;
    std::function<void(int, const std::string &)> m_handOver;
    std::thread m_thread;
};
