/*
 * Runs the redirect-resolving request as a single transport transfer. The URL is rebuilt from
 * urlHost, urlPort and urlPath; the extra header block is completed with defaults, normalised, and
 * given the cookies; then perform() runs once. The body, the header block and the merged cookies
 * are copied back, along with the header block and body that were sent and the agent used.
 */
#include "http/wininet_request.h"

#include "http/headers.h"
#include "http/methods.h"
#include "http/transport.h"
#include "http/url.h"
#include "text/gbk.h"
#include "text/slices.h"

namespace kestrune::http {

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string sessionAgent(const std::string& extraHeaders) {
    // Without a "User-Agent:" line in the extra headers the fixed agent is used; the added "\r\n"
    // lets a last line without a line end still be read.
    if (text::findTextNoCase(extraHeaders, "User-Agent:") < 1) return kAgent;
    std::string agent = text::trimSpaces(text::textBetween(extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) agent = lineHeaderValue(extraHeaders);
    return agent;
}

}  // namespace

WininetResult wininetRequest(const WininetRequest& r) {
    WininetResult out;
    out.cookies = r.cookies;
    out.bodyBytes = r.bodyBytes.value_or("");
    out.extraHeaders = r.extraHeaders.value_or("");
    const Method method = knownMethod(r.method);
    const bool secure = text::toLowerAscii(r.url.substr(0, 8)) == "https://";
    out.agent = sessionAgent(out.extraHeaders);

    // The request is made of the URL's own pieces, as the session would
    // connect: host, port, then the path.
    Transfer t;
    const int port = urlPort(r.url);
    t.url = std::string(secure ? "https://" : "http://") + urlHost(r.url);
    if (port != (secure ? 443 : 80)) t.url += ":" + std::to_string(port);
    t.url += urlPath(r.url);
    t.verb = methodVerb(method);
    t.userAgent = out.agent;
    t.proxy = r.proxy.value_or("");
    t.followRedirects = !r.noRedirect.value_or(false);
    // Both time-outs are fixed here; the caller cannot change them.
    t.connectTimeout = t.stallTimeout = std::chrono::seconds(30);
    t.cancelled = r.cancelled;

    std::string& block = out.extraHeaders;
    if (r.completeHeaders.value_or(true)) {
        // An empty block starts as an Accept line, so completion works on a block that already has
        // a first line.
        if (block.empty()) block = "Accept: */*";
        // No User-Agent line: the agent travels with the session.
        const DefaultHeader defaults[] = {
            {"Accept:", "\r\nAccept: */*"},
            {"Referer:", "\r\nReferer: " + r.url},
            {"Accept-Language:", "\r\nAccept-Language: zh-cn"},
            {"Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded", true},
        };
        block = completeHeaderBlock(std::move(block), defaults, method);
    }
    if (r.normaliseHeaders.value_or(true)) block = normaliseHeaderBlock(block);
    const std::string cookies = r.cookies.value_or("");
    // Cookies are added after normalising; text holding its own "Cookie:" goes on as given,
    // anything else gets the "Cookie: " prefix.
    if (!cookies.empty()) block += text::containsText(cookies, "Cookie:") ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    t.headerLines = text::splitText(block, "\r\n");

    // GET never sends a body; other verbs send bodyBytes, or bodyText when bodyBytes is empty, and
    // out.bodyBytes records what was sent.
    if (method != Method::Get) {
        if (out.bodyBytes.empty()) out.bodyBytes = r.bodyText.value_or("");
        t.body = out.bodyBytes;
    }

    TransferResult got = perform(t);
    out.bytes = std::move(got.body);
    out.responseHeaders = std::move(got.headerBlock);
    // A failed exchange has no header block of its own; never hand back a
    // redirect's block as if it were the answer.
    if (!got.headersReceived) out.responseHeaders.clear();

    // Returned cookies come only from the answer's own header block, which is empty after a
    // failure.
    out.returnedCookies = returnedCookiesOf(out.responseHeaders, out.cookies, r.autoMergeCookies.value_or(true));
    return out;
}

}  // namespace kestrune::http
