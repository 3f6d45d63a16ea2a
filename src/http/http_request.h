// The page fetch: httpRequest, the general request every page of the book
// sources and the update page is read through, and fetchPageText, its GET
// shorthand. The body becomes GBK text by the charset the page declares.
// readUrlBytes reads a body as it is (a cover picture).
//
// httpRequest never throws and shows nothing: a failure is a numbered
// message in statusText and empty text as the result.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/methods.h"
#include "http/request_failures.h"

namespace kestrune::http {

// The request's parameters; an empty optional is a parameter the caller did
// not give. In/out parameters (cookies, returnedCookies) carry the caller's
// current value in; the result carries the new value out.
struct HttpRequest {
    std::string url;
    std::optional<Method> method;         // outside the table: GET
    std::optional<std::string> bodyText;  // sent when bodyBytes is empty
    std::optional<std::string> cookies;
    std::optional<std::string> returnedCookies;  // the response's cookies are appended to it
    std::optional<std::string> extraHeaders;     // lines joined by "\r\n"
    std::optional<bool> noRedirect;
    std::optional<std::string> serverUser;
    std::optional<std::string> serverPassword;
    std::optional<std::string> proxy;  // "host:port"
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPassword;
    std::optional<int> timeoutSeconds;     // below 1: 30 s
    std::optional<bool> autoMergeCookies;  // default true
    std::optional<bool> completeHeaders;   // default true
    std::optional<std::string> bodyBytes;
    std::optional<bool> normaliseHeaders;  // default true

    // Not a parameter of the request: polled while the transfer waits; true
    // abandons it (a superseded background task).
    std::function<bool()> cancelled;
    // Not a parameter either: offers HTTP/2 to an https site (Transfer::http2).
    bool http2 = false;
    // Nor this: run while the request waits and as its answer is read (the
    // window thread handles its pending messages there).
    std::function<void()> pump;
};

struct HttpResult {
    std::string text;        // the body as GBK text, up to its first zero byte
    std::string statusText;  // "200 OK", or a failure message
    std::string responseHeaders;
    std::optional<std::string> location;  // set only when the response had a "Location: " line
    std::string responseBytes;
    std::string cookies;          // the cookies variable after the call
    std::string returnedCookies;  // the returnedCookies variable after the call
    // The header block that went out, before libcurl added Host and
    // Content-Length.
    std::string sentHeaders;
};

// The request. While it waits it calls its pump, so a window thread stays
// live.
HttpResult httpRequest(const HttpRequest& request);

// What a page fetch does while it waits: cancelled (optional) abandons it,
// pump runs as in HttpRequest.
struct Waiting {
    std::function<bool()> cancelled;
    std::function<void()> pump;
};

// GET url with every default; the body text, or empty text when it failed
// (a body cut short included). http2 offers HTTP/2, as in HttpRequest.
std::string fetchPageText(const std::string& url, const Waiting& waiting = {}, bool http2 = false);

// Page fetches side by side on the calling thread (one TransferGroup), each
// the request fetchPageText makes. While they wait, pump is called as for
// one. A page's failed request is not reported: it comes back with the
// page, for the caller to report in its own order.
class PageFetches {
public:
    // http2 and takesSpare: as Transfer's, for every page.
    explicit PageFetches(bool http2 = false, bool takesSpare = false, std::function<void()> pump = {});
    ~PageFetches();
    PageFetches(const PageFetches&) = delete;
    PageFetches& operator=(const PageFetches&) = delete;

    void start(std::size_t key, const std::string& url, std::function<bool()> cancelled);

    struct Page {
        std::size_t key = 0;
        std::string text;  // as fetchPageText gives it
        std::vector<RequestFailure> failures;
    };
    // The next page whose fetch ended (in any order); nullopt when none is
    // left.
    std::optional<Page> next();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Addresses made by putting a path (from a descriptor, a row, a page) after
// a site's root are checked before a request goes out: one whose scheme,
// host or port is not the root's (url.h leavesSite) is not requested, and
// counts as a failed request with this reason. (A file's own address, which
// a download page names or a redirect gives, is no such address.)
inline constexpr std::string_view kLeavesSite = "address leaves the site";

// Whether a request may go to address, made from root and a path: true when
// it stays on root's site; else false, and the request is reported failed
// (request_failures.h) as if it had gone out.
bool staysOnSite(const std::string& address, const std::string& root);

// fetchPageText(address, …) when staysOnSite(address, root); else empty
// text, nothing sent.
std::string fetchSitePage(const std::string& address, const std::string& root, const Waiting& waiting = {},
                          bool http2 = false);

inline constexpr std::size_t kMaxReadBytes = std::size_t{10} << 20;

// The body of a plain GET of address, whatever the status; empty for an
// empty address or when the request fails. Follows redirects, http and https
// only; bodies over kMaxReadBytes (10 MiB) fail; a transfer that stalls for
// 30 s fails. cancelled (optional) abandons the fetch.
std::string readUrlBytes(const std::string& address, std::function<bool()> cancelled = {});

}  // namespace kestrune::http
