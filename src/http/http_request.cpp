/*
 * Performs the page and form fetches over the transport. httpRequest runs transferFor, which
 * builds the URL, time-outs and header block into a Transfer or stops with the 701 message, then
 * perform. Next, readAnswer maps the transfer's error to a numbered message, reads the status
 * line, Location and Set-Cookie lines, merges cookies and decodes the body to GBK by its meta
 * charset. PageFetches runs the same two halves around a TransferGroup, keeping each request and
 * partial result by key until next hands its page back. fetchPageText and fetchSitePage return
 * text only for a whole body; readUrlBytes fetches raw bytes without the header builder.
 */
#include "http/http_request.h"

#include "http/headers.h"
#include "http/methods.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "http/url.h"
#include "match/regex_matcher.h"
#include "text/gbk.h"

#include <deque>
#include <map>
#include <utility>

namespace kestrune::http {

using namespace text::literals;

namespace {

const std::string& failureText(int number) {
    // Any number other than 701, 711 or 712 gets the 713 text; pageTextOf compares statusText
    // against this exact text to spot a cut body.
    switch (number) {
        case 701: return u8"701 解析URL地址失败!"_gbk;
        case 711: return u8"711 发送请求失败!"_gbk;
        case 712: return u8"712 服务器未响应!"_gbk;
        default: return u8"713 读取数据失败!"_gbk;
    }
}

// The page fetch's defaults, each line ending in its own "\r\n".
const DefaultHeader kDefaultLines[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n"},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n"},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n"},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n"},
};

// An address whose path is empty ("http://host?x=1") is asked for as "/"
// alone: what follows the host is dropped.
std::string objectUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t end = url.find_first_of("/?#", scheme + 3);
    if (end == std::string::npos) return url + "/";
    if (url[end] == '/') return url;
    return url.substr(0, end) + "/";
}

// Cuts at the first NUL byte; without one, find returns npos and the whole text is kept.
std::string textUpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string buildHeaderBlock(const HttpRequest& r, Method method) {
    std::string block = r.extraHeaders.value_or("");
    // Ends the caller's own lines so that the default lines, each ending in "\r\n", start on a
    // line of their own.
    if (!block.empty()) block += "\r\n";
    if (r.completeHeaders.value_or(true)) block = completeHeaderBlock(std::move(block), kDefaultLines, method);
    // Normalising also drops the trailing "\r\n", so the cookie line below is added after a fresh
    // "\r\n".
    if (r.normaliseHeaders.value_or(true)) block = normaliseHeaderBlock(block);
    // headerValue reads the first line starting with "Connection" in exact case. The removal then
    // needs the line exactly as "Connection: keep-alive\r\n".
    if (text::containsText(block, "Connection") && headerValue(block, "Connection") == "keep-alive") {
        block = text::replaceAll(block, "Connection: keep-alive\r\n", "");
    }
    const std::string cookies = r.cookies.value_or("");
    // A Cookie line already in the caller's headers wins; the cookies text is then not sent.
    if (text::findTextNoCase(block, "Cookie:") < 1 && !cookies.empty()) {
        // A cookies text already containing "Cookie:" is sent as written, as a whole header line,
        // instead of being prefixed.
        if (text::findTextNoCase(cookies, "Cookie:") > 0) {
            block += "\r\n" + cookies + "\r\n";
        } else {
            block += "\r\nCookie: " + cookies + "\r\n";
        }
    }
    return block;
}

}  // namespace

namespace {

// The transfer a request makes; nullopt (and the message in out) for an
// address it cannot send to.
std::optional<Transfer> transferFor(const HttpRequest& r, HttpResult& out) {
    // Set before the URL check, so even a 701 failure hands the caller's cookies back unchanged.
    out.cookies = r.cookies.value_or("");
    out.returnedCookies = r.returnedCookies.value_or("");
    // knownMethod turns an absent or unknown method into one the table knows; the same value
    // chooses the verb and the POST-only defaults.
    const Method method = knownMethod(r.method);

    Transfer t;
    t.url = objectUrl(r.url);
    // The bad-address message is set here; no transfer is attempted, so readAnswer never runs.
    if (!prepareUrl(t.url)) {
        out.statusText = failureText(701);
        return std::nullopt;
    }
    t.verb = methodVerb(method);
    t.proxy = r.proxy.value_or("");
    t.serverUser = r.serverUser.value_or("");
    t.serverPassword = r.serverPassword.value_or("");
    t.proxyUser = r.proxyUser.value_or("");
    t.proxyPassword = r.proxyPassword.value_or("");
    const int seconds = r.timeoutSeconds.value_or(0);
    // Absent, zero or negative seconds mean 30 s; 10 gives 10000 ms for both the connect and the
    // stall limit. The 1000LL keeps the product in long long.
    t.connectTimeout = t.stallTimeout = std::chrono::milliseconds(seconds > 0 ? seconds * 1000LL : 30000LL);
    t.followRedirects = !r.noRedirect.value_or(false);
    t.pump = r.pump;
    t.cancelled = r.cancelled;
    t.http2 = r.http2;

    out.sentHeaders = buildHeaderBlock(r, method);
    // The transport gets the same lines that are reported back in sentHeaders.
    t.headerLines = text::splitText(out.sentHeaders, "\r\n");
    const std::string bodyBytes = r.bodyBytes.value_or("");
    // Bytes win over text whenever they are non-empty; with neither given, the body is empty.
    t.body = bodyBytes.empty() ? r.bodyText.value_or("") : bodyBytes;
    return t;
}

// The rest of out from what the transfer got.
void readAnswer(const HttpRequest& r, HttpResult& out, TransferResult got) {
    // Errors with no usable answer set their message and return, leaving headers, cookies and body
    // empty.
    switch (got.error) {
        case TransferError::None: break;
        case TransferError::BadUrl: out.statusText = failureText(701); return;
        case TransferError::NoConnection: out.statusText = failureText(711); return;
        case TransferError::NoAnswer: out.statusText = failureText(712); return;
        case TransferError::Cancelled:
        case TransferError::BodyCut:
            // Without headers nothing can be parsed, so a cancel or cut before the answer counts
            // as no answer.
            if (!got.headersReceived) {
                out.statusText = failureText(712);
                return;
            }
            // A body cut off keeps its message: the bytes so far are no "200 OK".
            out.statusText = failureText(713);
            break;
    }

    out.responseHeaders = got.headerBlock;
    if (got.error == TransferError::None) {
        // What follows the protocol on the status line: "200 OK" (an
        // HTTP/2 answer has no reason phrase, "HTTP/2 200").
        const std::size_t lineEnd = out.responseHeaders.find("\r\n");
        const std::size_t space = out.responseHeaders.find(' ');
        // Example: "HTTP/1.1 200 OK\r\n…" gives "200 OK". With no "\r\n", lineEnd is npos and the
        // text runs to the end. On a cut body the 713 message is kept.
        if (space != std::string::npos && space < lineEnd)
            out.statusText = out.responseHeaders.substr(space + 1, lineEnd - space - 1);
    }

    const std::function<void()>& pump = r.pump;
    // Appends to the caller's returnedCookies passed in, rather than replacing them.
    out.returnedCookies += collectSetCookies(out.responseHeaders);
    for (const std::string& line : text::splitText(out.responseHeaders, "\r\n")) {
        // The name is matched without case but must be followed by exactly ": "; a later Location
        // line replaces an earlier one.
        if (line.size() >= 10 && text::findTextNoCase(line.substr(0, 10), "Location: ") == 1) {
            out.location = line.substr(10);
        }
        // pump runs once per header line, letting the caller's loop advance during long header
        // blocks.
        if (pump) pump();
    }
    if (out.returnedCookies.ends_with("; ")) out.returnedCookies.resize(out.returnedCookies.size() - 2);
    // Merging needs a non-empty cookie text; with none given, returnedCookies stays the collected
    // list and out.cookies stays empty.
    if (r.autoMergeCookies.value_or(true) && !out.cookies.empty()) {
        out.returnedCookies = mergeCookieText(out.cookies, out.returnedCookies);
    }

    out.responseBytes = std::move(got.body);
    out.text = textUpToZero(out.responseBytes);

    match::RegexMatcher matcher;
    // Only the first 1024 bytes of the NUL-cut text are searched for a meta charset; one declared
    // later is not seen.
    if (matcher.create("<meta.+?charset=[^\\w]?([-\\w]+)", out.text.substr(0, 1024))) {
        // Takes the captured charset name; a failed match leaves it empty, so the bytes are read
        // as GBK.
        const std::string charset = matcher.matchCount() > 0 ? matcher.subMatchText(1, 1) : std::string();
        // Every GBK name keeps the bytes as they are: "GB2312" is read as
        // GBK too, not as the smaller charset.
        if (!charset.empty() && !text::isGbkCharset(charset)) {
            // A charset neither the program nor the system reads leaves the
            // bytes as they are.
            if (std::optional<std::string> decoded = text::gbkFromCharset(out.responseBytes, charset)) {
                // The decoded text is cut at its first NUL like the undecoded one; responseBytes
                // keeps the raw bytes.
                out.text = textUpToZero(*decoded);
            }
        }
    }
    if (pump) pump();
}

HttpRequest pageRequest(const std::string& url, const Waiting& waiting, bool http2) {
    HttpRequest r;
    r.url = url;
    r.method = Method::Get;
    r.cancelled = waiting.cancelled;
    r.pump = waiting.pump;
    r.http2 = http2;
    return r;
}

// A body cut short (over the size cap, stalled, abandoned) is no page: its
// first part must not pass for the whole.
std::string pageTextOf(const HttpResult& result) {
    // Any transfer ending with the 713 message returns empty text, though the partial body is
    // still in result.text.
    if (result.statusText == failureText(713)) return {};
    return result.text;
}

}  // namespace

HttpResult httpRequest(const HttpRequest& r) {
    HttpResult out;
    const std::optional<Transfer> t = transferFor(r, out);
    // A bad address returns with only the 701 message and the caller's cookies set.
    if (!t) return out;
    readAnswer(r, out, perform(*t));
    return out;
}

std::string fetchPageText(const std::string& url, const Waiting& waiting, bool http2) {
    return pageTextOf(httpRequest(pageRequest(url, waiting, http2)));
}

struct PageFetches::Impl {
    struct Asked {
        HttpRequest request;
        HttpResult result;
    };
    bool http2 = false;
    bool takesSpare = false;
    std::function<void()> pump;
    TransferGroup group;
    // Keyed by the caller's key; next extracts the entry when the group reports that key finished.
    std::map<std::size_t, Asked> asked;  // started, not handed back yet
    std::deque<Page> ready;              // never sent (an address it cannot send to)
};

PageFetches::PageFetches(bool http2, bool takesSpare, std::function<void()> pump) : impl_(std::make_unique<Impl>()) {
    impl_->http2 = http2;
    impl_->takesSpare = takesSpare;
    impl_->pump = std::move(pump);
}

PageFetches::~PageFetches() = default;

void PageFetches::start(std::size_t key, const std::string& url, std::function<bool()> cancelled) {
    // The shared pump goes with every request, and each request has its own cancel check.
    Impl::Asked a{pageRequest(url, {std::move(cancelled), impl_->pump}, impl_->http2), {}};
    std::optional<Transfer> t = transferFor(a.request, a.result);
    if (!t) {
        // An unsendable address is queued at once with empty text and no failure entry.
        impl_->ready.push_back({key, {}, {}});
        return;
    }
    // Held back for next(): the caller reports them in its own order.
    t->reportFailure = false;
    t->takesSpare = impl_->takesSpare;
    impl_->group.start(key, std::move(*t));
    // Starting a key that is already pending replaces the stored request and result.
    impl_->asked.insert_or_assign(key, std::move(a));
}

std::optional<PageFetches::Page> PageFetches::next() {
    // Queued unsendable pages are handed back before any finished transfer is waited on.
    if (!impl_->ready.empty()) {
        Page page = std::move(impl_->ready.front());
        impl_->ready.pop_front();
        return page;
    }
    std::optional<TransferGroup::Finished> done = impl_->group.next();
    // nullopt once the group has nothing left to hand back.
    if (!done) return std::nullopt;
    auto asked = impl_->asked.extract(done->key);
    Page page;
    page.key = done->key;
    // A failure reason is recorded with the transfer's address. The page text is still read, so a
    // page can carry both a failure and empty text.
    if (std::string reason = requestFailureReason(done->result); !reason.empty())
        page.failures.push_back({done->address, std::move(reason)});
    readAnswer(asked.mapped().request, asked.mapped().result, std::move(done->result));
    page.text = pageTextOf(asked.mapped().result);
    return page;
}

bool staysOnSite(const std::string& address, const std::string& root) {
    // An address leaving the site is not fetched. Its failure is reported under the prepared
    // address, or under the address as given when it cannot be prepared.
    if (!leavesSite(address, root)) return true;
    reportRequestFailure({prepareUrl(address).value_or(address), std::string(kLeavesSite)});
    return false;
}

std::string fetchSitePage(const std::string& address, const std::string& root, const Waiting& waiting, bool http2) {
    if (!staysOnSite(address, root)) return {};
    return fetchPageText(address, waiting, http2);
}

std::string readUrlBytes(const std::string& address, std::function<bool()> cancelled) {
    // Sites serve pictures to browsers; the agent of the page fetch is sent.
    constexpr const char* kBrowserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
    constexpr std::chrono::seconds kReadTimeout{30};
    // An empty address returns empty bytes without starting a transfer.
    if (address.empty()) return {};
    Transfer transfer;
    transfer.url = address;
    transfer.userAgent = kBrowserAgent;
    transfer.connectTimeout = kReadTimeout;
    transfer.stallTimeout = kReadTimeout;
    // The body is capped at kMaxReadBytes.
    transfer.maxBodyBytes = kMaxReadBytes;
    transfer.cancelled = std::move(cancelled);
    TransferResult result = perform(transfer);
    // Any error, including a body cut at the cap or by cancelling, returns empty bytes rather than
    // the part received.
    if (result.error != TransferError::None) return {};
    return std::move(result.body);
}

}  // namespace kestrune::http
