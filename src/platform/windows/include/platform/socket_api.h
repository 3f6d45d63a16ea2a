// The system's socket declarations (addresses, getaddrinfo), for code that
// looks into socket addresses. The build picks this file or the POSIX one.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
