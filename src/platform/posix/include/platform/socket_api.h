// The system's socket declarations (addresses, getaddrinfo), for code that
// looks into socket addresses. The build picks this file or the Windows one.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
