// Raw sockets for what libcurl and the HTTP library do not do themselves:
// the spare connections opened ahead of a transfer and the probe whether
// someone listens on a port. POSIX body posix/sockets.cpp, Windows body
// windows/sockets.cpp (Winsock).
#pragma once

#include <cstdint>
#include <set>

struct sockaddr;

namespace kestrune::platform {

// A socket: an int on POSIX, a SOCKET (64 bits wide) on Windows.
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0};

// A new socket, closed in child processes; kNoSocket on failure.
Socket openSocket(int family, int type, int protocol);
// A non-blocking socket whose connect to address has begun.
Socket startConnect(const sockaddr* address, int length);
enum class SocketState { connecting, ready, gone };
// Ready: connected, and the peer has neither sent nor closed anything.
SocketState socketState(Socket socket);
void closeSocket(Socket socket);
// A listening socket about to be bound keeps its port to itself: another
// process binding the same port fails (SO_REUSEADDR only on POSIX, where it
// allows a quick restart past TIME_WAIT; SO_EXCLUSIVEADDRUSE on Windows,
// whose SO_REUSEADDR would let a second server share the port).
void keepPortToItself(Socket socket);
// Shuts down every connection this process accepted on one of these local
// ports (IPv4), so that a server thread waiting on an idle keep-alive
// connection ends at once. On Windows nothing: the wait runs out by itself.
void endAcceptedConnections(const std::set<int>& ports);
// Whether something accepts connections on this loopback port (IPv4).
bool someoneListens(int port);
// The host a client names for a TLS server on this machine's loopback:
// 127.0.0.1 on POSIX; "localhost" on Windows, whose TLS (Schannel), given a
// file of certificates to trust, refuses a certificate for an IP address.
const char* loopbackTlsHost();

}  // namespace kestrune::platform
