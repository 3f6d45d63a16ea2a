// The redirect-resolving request: wininetRequest, which the download-link
// resolution uses to read a redirect's target without following it (with
// readLocation() of url.h). It splits its URL itself (urlHost, urlPort,
// urlPath).
//
// The agent travels as the session's (a "User-Agent:" line after Host), the
// whole raw header block of the response is returned, and nothing is
// reported: a failure gives empty results.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/methods.h"
#include "http/url.h"

namespace kestrune::http {

struct WininetRequest {
    std::string url;  // "https://" (any case) at its start makes it secure
    std::optional<Method> method;
    std::optional<std::string> bodyText;  // used when bodyBytes is empty and the method is not GET
    std::optional<std::string> cookies;   // given: sent, and receives the merged cookies
    std::optional<std::string> extraHeaders;
    std::optional<bool> noRedirect;
    std::optional<std::string> bodyBytes;
    std::optional<std::string> proxy;      // "host:port"
    std::optional<bool> autoMergeCookies;  // default true
    std::optional<bool> completeHeaders;   // default true
    std::optional<bool> normaliseHeaders;  // default true

    // Not a parameter of the request: polled while the transfer waits; true
    // abandons it.
    std::function<bool()> cancelled;
};

struct WininetResult {
    std::string bytes;  // the response body (a redirect's own body when not followed)
    std::optional<std::string> cookies;
    std::string returnedCookies;
    std::string extraHeaders;     // the completed block that was sent
    std::string responseHeaders;  // status line and header lines as received; empty when none came
    std::string bodyBytes;        // the body that was sent
    std::string agent;            // the session's agent
};

WininetResult wininetRequest(const WininetRequest& request);

}  // namespace kestrune::http
