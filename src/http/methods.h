// The request methods shared by the three request operations.
#pragma once

#include <optional>
#include <string>

#include "http/transport.h"

namespace kestrune::http {

enum class Method { Get, Post, Head, Put, Options, Delete, Trace, Connect };

// A method outside the table (or none) is GET.
inline Method knownMethod(std::optional<Method> method) {
    const Method given = method.value_or(Method::Get);
    const int m = static_cast<int>(given);
    return (m < 0 || m > static_cast<int>(Method::Connect)) ? Method::Get : given;
}

inline std::string methodVerb(Method method) {
    static const char* const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return verbs[static_cast<int>(knownMethod(method))];
}

}  // namespace kestrune::http
