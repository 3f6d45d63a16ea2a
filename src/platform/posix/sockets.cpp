/*
 * Implements platform/sockets.h directly on POSIX descriptors, an int widened to Socket and any
 * negative result mapped to kNoSocket. startConnect begins a non-blocking connect, and socketState
 * polls it with a zero timeout until it is ready or gone. endAcceptedConnections walks this
 * process's own descriptors in /proc/self/fd.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrune::platform {

namespace {

Socket wrap(int fd) { return fd < 0 ? kNoSocket : static_cast<Socket>(fd); }

}  // namespace

Socket openSocket(int family, int type, int protocol) { return wrap(::socket(family, type | SOCK_CLOEXEC, protocol)); }

Socket startConnect(const sockaddr* address, int length) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
    // EINPROGRESS is the usual answer of a non-blocking connect under way; any other error closes
    // the socket before failing.
    if (::connect(fd, address, static_cast<socklen_t>(length)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return kNoSocket;
    }
    return wrap(fd);
}

SocketState socketState(Socket socket) {
    const int fd = static_cast<int>(socket);
    pollfd p{fd, POLLOUT | POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 0) return SocketState::connecting;
    // Only POLLOUT alone is ready: POLLIN or POLLRDHUP means the peer already sent or closed, and
    // POLLERR or POLLHUP a failed connect.
    if (p.revents != POLLOUT) return SocketState::gone;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the connect's result, so a writable socket with ECONNREFUSED there is still
    // gone.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return SocketState::gone;
    return SocketState::ready;
}

void closeSocket(Socket socket) { ::close(static_cast<int>(socket)); }

void keepPortToItself(Socket socket) {
    int yes = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Every socket of this process whose local end is one of the ports and that
// has a peer is a connection accepted there (a client's local port is never
// a listening port).
void endAcceptedConnections(const std::set<int>& ports) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(entry->d_name, &end, 10);
        // Skips . and .., any name not wholly a number, and the descriptor opendir itself holds.
        if (end == entry->d_name || *end != '\0' || n == own) continue;
        const int fd = static_cast<int>(n);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || local.sin_family != AF_INET)
            continue;
        if (ports.count(ntohs(local.sin_port)) == 0) continue;
        // A listening socket has no peer, so it is passed over; connections are shut down, not
        // closed, leaving each owner to close its descriptor.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(dir);
}

bool someoneListens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A blocking connect to loopback, refused when nothing listens there.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

const char* loopbackTlsHost() { return "127.0.0.1"; }

}  // namespace kestrune::platform
