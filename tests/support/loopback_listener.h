// The listening side of a test's own server: a TCP socket on 127.0.0.1 at a
// port the system picks, and the loop that takes its connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace kestrune::testing {

// Whether fd has something to read (or has closed) within ms.
inline bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }

    // The next connection, waiting as long as it takes; -1 once shut down.
    int accept() const { return ::accept(fd_, nullptr, nullptr); }
    // Ends an accept() waiting in another thread.
    void shutdown() const { ::shutdown(fd_, SHUT_RDWR); }

    // Takes connections until stop is set, looking at it every pollMs; take
    // gets each connection and closes it.
    template <class Take>
    void acceptUntil(const std::atomic<bool>& stop, int pollMs, Take take) const {
        while (!stop) {
            if (!waitReadable(fd_, pollMs)) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c >= 0) take(c);
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kestrune::testing
