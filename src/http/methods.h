// Method numbers shared by the three request operations.
#pragma once

#include <optional>
#include <string>

#include "http/transport.h"

namespace kestrune::http {

// A number outside 0..7 (or none) is 0, "GET".
inline int methodNumber(std::optional<int> method) {
    const int m = method.value_or(0);
    return (m < 0 || m > 7) ? 0 : m;
}

inline std::string methodVerb(int method) {
    static const char* const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return verbs[methodNumber(method)];
}

// The pump hook installed with setPumpHook(), or nullptr.
PumpHook currentPumpHook();

}  // namespace kestrune::http
