#include "http/com_request.h"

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
// replaces its value in place.
class RequestHeaders {
public:
    void set(const std::string& name, const std::string& value) {
        if (name.empty()) return;  // the object refuses a header without a name
        for (auto& [n, v] : headers_) {
            if (text::toLowerAscii(n) == text::toLowerAscii(name)) {
                v = value;
                return;
            }
        }
        headers_.emplace_back(name, value);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [n, v] : headers_) out.push_back(n + ": " + v);
        return out;
    }

private:
    std::vector<std::pair<std::string, std::string>> headers_;
};

std::string completeBlock(std::string block, const std::string& url, int method) {
    struct Row {
        std::string search, appended;
        bool postOnly;
    };
    const Row rows[] = {
        {"Accept:", "\r\nAccept: */*", false},
        {"Referer:", "\r\nReferer: " + url, false},
        {"Accept-Language:", "\r\nAccept-Language: zh-cn", false},
        {"User-Agent:", "\r\nUser-Agent: " + std::string(kUserAgent), false},
        {"Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded", true},
    };
    for (const Row& row : rows) {
        if (row.postOnly && method != 1) continue;
        if (text::findTextNoCase(block, row.search) < 1) block += row.appended;
    }
    return block;
}

}  // namespace

std::string lineHeaderName(std::string_view line) {
    const long long colon = text::findText(line, ":");
    if (colon < 1) return {};
    return text::trimSpaces(line.substr(0, static_cast<std::size_t>(colon - 1)));
}

std::string lineHeaderValue(std::string_view line) {
    const long long colon = text::findText(line, ":");
    if (colon < 1) return {};
    return text::trimSpaces(line.substr(static_cast<std::size_t>(colon)));
}

std::string collectSetCookies(std::string_view headerBlock) {
    std::string cookies;
    for (const std::string& line : text::splitText(headerBlock, "\r\n")) {
        if (textBefore(line, ": ") != "Set-Cookie") continue;
        std::string cookie;
        if (text::containsText(line, ";")) {
            cookie = textBetween(line, "Set-Cookie:", ";");
        } else {
            cookie = text::replaceTextPairs(line, std::nullopt, std::nullopt, std::nullopt, {{"Set-Cookie:", ""}});
        }
        cookies += text::trimSpaces(cookie) + "; ";
    }
    return cookies;
}

std::string returnedCookiesOf(std::string_view headerBlock, std::optional<std::string>& cookies,
                              bool merge) {
    std::string returned = collectSetCookies(headerBlock);
    if (returned.ends_with("; ")) returned.resize(returned.size() - 2);
    if (merge && cookies) returned = mergeCookieText(*cookies, returned);
    return returned;
}

ComResult comHttpRequest(const ComRequest& r) {
    ComResult out;
    out.cookies = r.cookies;
    const int method = methodNumber(r.method);

    ComRequestObject fresh;
    ComRequestObject& object = r.requestObject != nullptr ? *r.requestObject : fresh;
    const int seconds = r.timeoutSeconds.value_or(0);
    if (seconds != -1) {
        const std::chrono::milliseconds t(seconds >= 1 ? seconds * 1000LL : 15000LL);
        object.connectTimeout = object.stallTimeout = t;
    }

    Transfer t;
    t.url = r.url;
    t.verb = methodVerb(method);
    t.proxy = r.proxy.value_or("");
    t.followRedirects = !r.noRedirect.value_or(false);
    t.connectTimeout = object.connectTimeout;
    t.stallTimeout = object.stallTimeout;
    t.cancelled = r.cancelled;

    out.extraHeaders = r.extraHeaders.value_or("");
    if (r.completeHeaders.value_or(true)) out.extraHeaders = completeBlock(out.extraHeaders, r.url, method);
    if (r.normaliseHeaders.value_or(true)) out.extraHeaders = normaliseHeaderBlock(out.extraHeaders);

    RequestHeaders headers;
    const std::string proxyUser = r.proxyUser.value_or("");
    if (!t.proxy.empty() && !proxyUser.empty() && r.proxyAuthMode.value_or(1) == 1) {
        headers.set("Proxy-Authorization", "Basic " + base64Encode(proxyUser + ":" + r.proxyPassword.value_or("")));
    }
    if (out.cookies) {
        std::string& cookies = *out.cookies;
        if (!cookies.empty() && text::findTextNoCase(cookies, "Cookie:") > 0) {
            cookies = text::replaceTextPairs(cookies, std::nullopt, std::nullopt, std::nullopt, {{"Cookie:", ""}});
        }
        headers.set("Cookie", cookies);
    }
    if (!text::containsText(out.extraHeaders, "\r\n")) {
        headers.set(lineHeaderName(out.extraHeaders), lineHeaderValue(out.extraHeaders));
    } else {
        for (const std::string& line : text::splitText(out.extraHeaders, "\r\n")) {
            if (line.empty()) continue;
            const std::string name = lineHeaderName(line), value = lineHeaderValue(line);
            if (name == "Connection" && value == "keep-alive") continue;
            headers.set(name, value);
        }
    }
    t.headerLines = headers.lines();
    const std::string bodyBytes = r.bodyBytes.value_or("");
    t.body = bodyBytes.empty() ? r.bodyText.value_or("") : bodyBytes;

    TransferResult got = perform(t);
    if (got.error == TransferError::None) {
        out.bytes = std::move(got.body);
        const std::size_t statusEnd = got.headerBlock.find("\r\n");
        out.responseHeaders = statusEnd == std::string::npos ? std::string() : got.headerBlock.substr(statusEnd + 2);
        out.status = static_cast<int>(got.status);
    }

    out.returnedCookies = returnedCookiesOf(out.responseHeaders, out.cookies, r.autoMergeCookies.value_or(true));
    return out;
}

}  // namespace kestrune::http
