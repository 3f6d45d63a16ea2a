// The redirect-resolving request: wininetRequest, which the download-link
// resolution uses to read a redirect's target without following it, and the
// address helpers it splits its URL with.
//
// The agent travels as the session's (a "User-Agent:" line after Host), the
// whole raw header block of the response is returned, and nothing is
// reported: a failure gives empty results.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrune::http {

struct WininetRequest {
    std::string url;  // "https://" (any case) at its start makes it secure
    std::optional<int> method;
    std::optional<std::string> bodyText;  // used when bodyBytes is empty and the method is not GET
    std::optional<std::string> cookies;   // given: sent, and receives the merged cookies
    std::optional<std::string> extraHeaders;
    std::optional<bool> noRedirect;
    std::optional<std::string> bodyBytes;
    std::optional<std::string> proxy;  // "host:port"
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

// Host in lower case ("host.test"), with ":port" when keepPort and the URL has one.
std::string urlHost(const std::string& url, std::optional<bool> keepPort = std::nullopt);
// The URL's port; 443 for an "https" URL without one, else 80.
int urlPort(const std::string& url);
// Path and query from the "/" after the host, as given; "/" when none.
std::string urlPath(const std::string& url);
// The value of a header block's Location line. The line's CR stays with it:
// "." of the pattern takes a CR.
std::string readLocation(const std::string& headerBlock);

}  // namespace kestrune::http
