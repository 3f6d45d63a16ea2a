// The form request: comHttpRequest, through which the searches post their
// forms. It mirrors httpRequest but has its own defaults (a Referer, the
// older agent), returns the body as bytes with the numeric status, and
// reports nothing: a failed exchange is empty bytes and status 0.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "http/methods.h"

namespace kestrune::http {

// A request object a caller may keep and pass to several requests. It keeps
// its time-outs: a call with timeoutSeconds -1 uses the object's, any other
// call sets them. A fresh object waits 60 s for a connection and 30 s for
// data, as the request object of the desktop platform does.
class ComRequestObject {
public:
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds stallTimeout{30000};
};

struct ComRequest {
    std::string url;
    std::optional<Method> method;         // outside the table: GET
    std::optional<std::string> bodyText;  // sent when bodyBytes is empty
    // Given (even empty): sent as the Cookie header after every "Cookie:" is
    // taken out of it; receives the merged cookies.
    std::optional<std::string> cookies;
    std::optional<std::string> extraHeaders;  // receives the block that was sent
    std::optional<bool> noRedirect;
    std::optional<std::string> bodyBytes;
    std::optional<std::string> proxy;
    std::optional<int> timeoutSeconds;  // -1: the object's time-outs; below 1: 15 s
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPassword;
    std::optional<int> proxyAuthMode;  // 1 (default): Basic Proxy-Authorization; else none
    ComRequestObject* requestObject = nullptr;
    std::optional<bool> autoMergeCookies;  // default true
    std::optional<bool> completeHeaders;   // default true
    std::optional<bool> normaliseHeaders;  // default true

    // Not a parameter of the request: polled while the transfer waits; true
    // abandons it (a superseded background task).
    std::function<bool()> cancelled;
    // Not a parameter either: offers HTTP/2 to an https site (Transfer::http2).
    bool http2 = false;
};

struct ComResult {
    std::string bytes;                   // the response body; empty when the exchange failed
    std::optional<std::string> cookies;  // the cookies variable after the call (when given)
    std::string returnedCookies;
    std::string extraHeaders;     // the completed block
    std::string responseHeaders;  // the header lines, without the status line
    int status = 0;
};

ComResult comHttpRequest(const ComRequest& request);

}  // namespace kestrune::http
