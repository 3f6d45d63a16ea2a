/*
 * Performs one HTTP request described by a ComRequest through the transport, in the style of a
 * request object. Timeouts are stored on the caller's request object, or on a local one, and
 * copied into the transfer. The extra header block is completed with defaults and normalised
 * unless turned off, then parsed line by line into a header list where a later header of the same
 * name replaces an earlier one. Proxy credentials and cookies go into that list first. The result
 * holds the body, the response headers without their status line, the status, and the cookies
 * worked out from the answer.
 */
#include "http/com_request.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "http/headers.h"
#include "http/methods.h"
#include "http/transport.h"
#include "http/url_encode.h"
#include "text/gbk.h"

namespace kestrune::http {

namespace {

constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The request object's header list: setting a name that is already there
// replaces its value in place; setting an empty value takes the header out.
class RequestHeaders {
public:
    void set(const std::string& name, const std::string& value) {
        if (name.empty()) return;  // the object refuses a header without a name
        // Names count as the same by sameHeaderName, so a repeated header keeps its first position
        // with the newest value.
        const auto same = [&](const auto& header) { return sameHeaderName(header.first, name); };
        const auto found = std::find_if(headers_.begin(), headers_.end(), same);
        // An empty value removes the header, so a line such as "Accept:" in the block takes out an
        // earlier Accept.
        if (value.empty()) {
            if (found != headers_.end()) headers_.erase(found);
        } else if (found != headers_.end()) {
            found->second = value;
        } else {
            headers_.emplace_back(name, value);
        }
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [n, v] : headers_) out.push_back(n + ": " + v);
        return out;
    }

private:
    std::vector<std::pair<std::string, std::string>> headers_;
};

// The form request's defaults: a Referer of its own address and the older agent.
std::string completeBlock(std::string block, const std::string& url, Method method) {
    // Each entry pairs a header name with a CRLF-led line carrying its default; the Referer is the
    // request's own URL.
    const DefaultHeader defaults[] = {
        {"Accept:", "\r\nAccept: */*"},
        {"Referer:", "\r\nReferer: " + url},
        {"Accept-Language:", "\r\nAccept-Language: zh-cn"},
        {"User-Agent:", "\r\nUser-Agent: " + std::string(kUserAgent)},
        {"Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded", true},
    };
    return completeHeaderBlock(std::move(block), defaults, method);
}

}  // namespace

ComResult comHttpRequest(const ComRequest& r) {
    ComResult out;
    out.cookies = r.cookies;
    const Method method = knownMethod(r.method);

    ComRequestObject fresh;
    // A caller's object keeps its timeouts from one call to the next; without one, a fresh object
    // is used for this call alone.
    ComRequestObject& object = r.requestObject != nullptr ? *r.requestObject : fresh;
    // No timeout given reads as 0, which gives 15 s; -1 leaves the object's timeouts as they are;
    // 30 gives 30000 ms; any other value below 1 also gives 15 s. The long long multiply keeps
    // large seconds from overflowing int.
    const int seconds = r.timeoutSeconds.value_or(0);
    if (seconds != -1) {
        const std::chrono::milliseconds t(seconds >= 1 ? seconds * 1000LL : 15000LL);
        object.connectTimeout = object.stallTimeout = t;
    }

    Transfer t;
    t.url = r.url;
    t.verb = methodVerb(method);
    t.proxy = r.proxy.value_or("");
    // Redirects are followed unless noRedirect is set to true.
    t.followRedirects = !r.noRedirect.value_or(false);
    t.connectTimeout = object.connectTimeout;
    t.stallTimeout = object.stallTimeout;
    t.cancelled = r.cancelled;
    t.http2 = r.http2;

    out.extraHeaders = r.extraHeaders.value_or("");
    // Completing comes before normalising, and each is on unless turned off.
    if (r.completeHeaders.value_or(true)) out.extraHeaders = completeBlock(out.extraHeaders, r.url, method);
    if (r.normaliseHeaders.value_or(true)) out.extraHeaders = normaliseHeaderBlock(out.extraHeaders);

    RequestHeaders headers;
    const std::string proxyUser = r.proxyUser.value_or("");
    // Basic proxy credentials are sent only with a proxy and a user set and auth mode 1, the
    // default.
    if (!t.proxy.empty() && !proxyUser.empty() && r.proxyAuthMode.value_or(1) == 1) {
        headers.set("Proxy-Authorization", "Basic " + base64Encode(proxyUser + ":" + r.proxyPassword.value_or("")));
    }
    if (out.cookies) {
        std::string& cookies = *out.cookies;
        // A "Cookie:" name found inside the stored cookies is removed, so the header value does
        // not repeat the header's name.
        if (!cookies.empty() && text::findTextNoCase(cookies, "Cookie:") > 0) {
            cookies = text::replaceTextPairs(cookies, std::nullopt, std::nullopt, std::nullopt, {{"Cookie:", ""}});
        }
        // Set before the block's lines, so a Cookie line in the extra headers replaces it.
        headers.set("Cookie", cookies);
    }
    // A block without CRLF is taken as a single header line.
    if (!text::containsText(out.extraHeaders, "\r\n")) {
        headers.set(lineHeaderName(out.extraHeaders), lineHeaderValue(out.extraHeaders));
    } else {
        for (const std::string& line : text::splitText(out.extraHeaders, "\r\n")) {
            if (line.empty()) continue;
            const std::string name = lineHeaderName(line), value = lineHeaderValue(line);
            // A keep-alive Connection line is dropped and never reaches the transfer.
            if (name == "Connection" && value == "keep-alive") continue;
            headers.set(name, value);
        }
    }
    t.headerLines = headers.lines();
    const std::string bodyBytes = r.bodyBytes.value_or("");
    // Raw body bytes win when present; otherwise the body text, which may be empty.
    t.body = bodyBytes.empty() ? r.bodyText.value_or("") : bodyBytes;

    TransferResult got = perform(t);
    if (got.error == TransferError::None) {
        out.bytes = std::move(got.body);
        const std::size_t statusEnd = got.headerBlock.find("\r\n");
        // The header block's first line is the status line; "HTTP/1.1 200 OK\r\nA: b" leaves "A:
        // b", and a block with no CRLF leaves nothing.
        out.responseHeaders = statusEnd == std::string::npos ? std::string() : got.headerBlock.substr(statusEnd + 2);
        out.status = static_cast<int>(got.status);
    }

    // Worked out even after a transport error, from the empty response headers then left in place.
    out.returnedCookies = returnedCookiesOf(out.responseHeaders, out.cookies, r.autoMergeCookies.value_or(true));
    return out;
}

}  // namespace kestrune::http
