#include "http/wininet_request.h"

#include "http/com_request.h"
#include "http/headers.h"
#include "http/methods.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "text/gbk.h"

namespace kestrune::http {

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string sessionAgent(const std::string& extraHeaders) {
    if (text::findTextNoCase(extraHeaders, "User-Agent:") < 1) return kAgent;
    std::string agent = text::trimSpaces(textBetween(extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) agent = lineHeaderValue(extraHeaders);
    return agent;
}

}  // namespace

std::string urlHost(const std::string& url, std::optional<bool> keepPort) {
    std::string lower = text::toLowerAscii(url);
    if (!lower.ends_with("/")) lower += "/";
    std::string marker = "https://";
    if (!lower.starts_with("https://")) {
        if (text::findText(lower, "http://") < 1) lower = "http://" + lower;
        marker = "http://";
    }
    std::string host = textBetween(lower, marker, "/");
    if (!keepPort.value_or(false)) {
        const long long colon = text::findText(host, ":");
        if (colon > 0) host.resize(static_cast<std::size_t>(colon - 1));
    }
    return host;
}

int urlPort(const std::string& url) {
    const std::string host = urlHost(url, true);
    const long long colon = text::findLastText(host, ":");
    if (colon < 1) return text::toLowerAscii(url).starts_with("https") ? 443 : 80;
    long long port = 0;
    for (std::size_t i = static_cast<std::size_t>(colon); i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
        port = port * 10 + (host[i] - '0');
        if (port > 0xFFFFFF) break;  // far past any port; keeps the sum small
    }
    return static_cast<int>(port);
}

std::string urlPath(const std::string& url) {
    const long long hostAt = text::findTextNoCase(url, urlHost(url));
    const long long slash = text::findText(url, "/", hostAt < 1 ? 1 : hostAt);
    if (slash < 1) return "/";
    return url.substr(static_cast<std::size_t>(slash - 1));
}

std::string readLocation(const std::string& headerBlock) {
    match::RegexMatcher matcher;
    if (matcher.create("Location:\\s*(.+)", headerBlock, false, false, true, true) && matcher.matchCount() > 0) {
        return matcher.subMatchText(1, 1);
    }
    return {};
}

WininetResult wininetRequest(const WininetRequest& r) {
    WininetResult out;
    out.cookies = r.cookies;
    out.bodyBytes = r.bodyBytes.value_or("");
    out.extraHeaders = r.extraHeaders.value_or("");
    const int method = methodNumber(r.method);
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
    t.connectTimeout = t.stallTimeout = std::chrono::seconds(30);
    t.cancelled = r.cancelled;

    std::string& block = out.extraHeaders;
    if (r.completeHeaders.value_or(true)) {
        if (block.empty()) block = "Accept: */*";
        struct Row {
            std::string search, appended;
            bool postOnly;
        };
        const Row rows[] = {
            {"Accept:", "\r\nAccept: */*", false},
            {"Referer:", "\r\nReferer: " + r.url, false},
            {"Accept-Language:", "\r\nAccept-Language: zh-cn", false},
            {"Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded", true},
        };
        for (const Row& row : rows) {
            if (row.postOnly && method != 1) continue;
            if (text::findTextNoCase(block, row.search) < 1) block += row.appended;
        }
    }
    if (r.normaliseHeaders.value_or(true)) block = normaliseHeaderBlock(block);
    const std::string cookies = r.cookies.value_or("");
    if (!cookies.empty()) block += text::containsText(cookies, "Cookie:") ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    t.headerLines = text::splitText(block, "\r\n");

    if (method != 0) {
        if (out.bodyBytes.empty()) out.bodyBytes = r.bodyText.value_or("");
        t.body = out.bodyBytes;
    }

    TransferResult got = perform(t);
    out.bytes = std::move(got.body);
    out.responseHeaders = std::move(got.headerBlock);
    // A failed exchange has no header block of its own; never hand back a
    // redirect's block as if it were the answer.
    if (!got.headersReceived) out.responseHeaders.clear();

    out.returnedCookies = returnedCookiesOf(out.responseHeaders, out.cookies, r.autoMergeCookies.value_or(true));
    return out;
}

}  // namespace kestrune::http
