/*
 * Gives the platform socket calls on Winsock. openSocket makes every socket and starts Winsock
 * first. startConnect begins a non-blocking connection that callers then poll with socketState
 * until it is ready or gone, and closeSocket ends it. Winsock's SOCKET is cast to and from the
 * platform's Socket each time, with kNoSocket standing for a failure.
 */
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace kestrune::platform {

namespace {

// Winsock wants starting once per process (libcurl does it too; the count
// is kept by Winsock).
void startWinsock() {
    static std::once_flag once;
    // call_once makes concurrent first calls start Winsock exactly once. Its result is not
    // checked, so a failure shows up later as socket calls failing.
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace

Socket openSocket(int family, int type, int protocol) {
    startWinsock();
    // WSA_FLAG_NO_HANDLE_INHERIT keeps sockets out of child processes started with inherited
    // handles, as runAndCapture starts them.
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

Socket startConnect(const sockaddr* address, int length) {
    const Socket s = openSocket(address->sa_family, SOCK_STREAM, 0);
    if (s == kNoSocket) return kNoSocket;
    u_long nonBlocking = 1;
    if (ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &nonBlocking) != 0 ||
        (connect(static_cast<SOCKET>(s), address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
        closesocket(static_cast<SOCKET>(s));
        return kNoSocket;
    }
    return s;
}

SocketState socketState(Socket socket) {
    WSAPOLLFD p{static_cast<SOCKET>(socket), POLLRDNORM | POLLWRNORM, 0};
    // A zero timeout makes the poll a check only: no event yet means the socket is still
    // connecting.
    if (WSAPoll(&p, 1, 0) == 0) return SocketState::connecting;
    // Only a writable socket with no other bit set counts. Any read, error or hang-up bit means
    // the connection failed or closed.
    if (p.revents != POLLWRNORM) return SocketState::gone;
    int error = 0;
    int length = sizeof error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
        error != 0)
        return SocketState::gone;
    return SocketState::ready;
}

void closeSocket(Socket socket) { closesocket(static_cast<SOCKET>(socket)); }

void keepPortToItself(Socket socket) {
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

void endAcceptedConnections(const std::set<int>&) {}

bool someoneListens(int port) {
    const Socket s = openSocket(AF_INET, SOCK_STREAM, 0);
    if (s == kNoSocket) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    // A blocking connect to loopback on the port: success means something accepts there, and the
    // socket is closed either way.
    const bool connected =
        connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    closesocket(static_cast<SOCKET>(s));
    return connected;
}

const char* loopbackTlsHost() { return "localhost"; }

}  // namespace kestrune::platform
