/*
 * Turns GBK addresses into percent-encoded UTF-8 text for the wire and checks them with libcurl's
 * URL parser; prepareUrl feeds siteOf, which leavesSite uses to compare scheme, host and port.
 * urlHost, urlPort and urlPath instead split the raw text by plain search, without libcurl;
 * urlPort and urlPath both start from urlHost. The text helpers used here count positions from 1
 * and give less than 1 when nothing is found. readLocation pulls a Location value out of a header
 * block with the regex matcher.
 */
#include "http/url.h"

#include <curl/curl.h>

#include <algorithm>

#include "match/regex_matcher.h"
#include "text/gbk.h"
#include "text/slices.h"

namespace kestrune::http {

std::string percentEncode(std::string_view bytes, bool (*kept)(unsigned char)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes per input byte is the worst case, every byte becoming "%XX": 0xE4 gives hex[14]
    // and hex[4], so "%E4".
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (kept(b)) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

bool keptInAddress(unsigned char b) { return b > 0x20 && b < 0x7F && b != '#'; }

std::string addressText(std::string_view gbk) { return percentEncode(text::utf8FromGbk(gbk), keptInAddress); }

std::optional<std::string> prepareUrl(std::string_view gbkUrl) {
    std::string url = addressText(gbkUrl);
    const std::string scheme = text::toLowerAscii(std::string_view(url).substr(0, 8));
    std::size_t authorityStart;
    if (scheme.starts_with("http://")) {
        authorityStart = 7;
    } else if (scheme.starts_with("https://")) {
        authorityStart = 8;
    } else {
        return std::nullopt;
    }
    // The authority ends at the first "/" or "?"; when there is neither, npos is clamped to the
    // text's end.
    const std::size_t authorityEnd = std::min(url.find_first_of("/?", authorityStart), url.size());
    std::string_view host = std::string_view(url).substr(authorityStart, authorityEnd - authorityStart);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.empty() || host.front() == ':') return std::nullopt;

    // libcurl only vets the text here; what is returned is the encoded text itself, not libcurl's
    // rebuilt form.
    CURLU* parsed = curl_url();
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) return std::nullopt;
    return url;
}

namespace {

// Scheme, host and port of an address, all in lower case, as libcurl connects.
struct Site {
    std::string scheme, host, port;
    bool operator==(const Site&) const = default;
};

std::optional<Site> siteOf(const std::string& gbkUrl) {
    const std::optional<std::string> url = prepareUrl(gbkUrl);
    if (!url) return std::nullopt;
    CURLU* parts = curl_url();
    if (parts == nullptr) return std::nullopt;
    std::optional<Site> site;
    if (curl_url_set(parts, CURLUPART_URL, url->c_str(), 0) == CURLUE_OK) {
        const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
            char* text = nullptr;
            if (curl_url_get(parts, which, &text, flags) != CURLUE_OK) return std::nullopt;
            std::string out = text::toLowerAscii(text);
            curl_free(text);
            return out;
        };
        std::optional<std::string> scheme = part(CURLUPART_SCHEME, 0);
        std::optional<std::string> host = part(CURLUPART_HOST, 0);
        std::optional<std::string> port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        if (scheme && host && port) site = Site{std::move(*scheme), std::move(*host), std::move(*port)};
    }
    curl_url_cleanup(parts);
    return site;
}

}  // namespace

bool leavesSite(const std::string& address, const std::string& root) {
    const std::optional<Site> target = siteOf(address);
    if (!target) return false;
    // A root that siteOf refuses is nullopt, which never equals a real site, so every valid
    // address counts as leaving it.
    return target != siteOf(root);
}

std::string urlHost(const std::string& url, std::optional<bool> keepPort) {
    std::string lower = text::toLowerAscii(url);
    if (!lower.ends_with("/")) lower += "/";
    std::string marker = "https://";
    if (!lower.starts_with("https://")) {
        if (text::findText(lower, "http://") < 1) lower = "http://" + lower;
        marker = "http://";
    }
    std::string host = text::textBetween(lower, marker, "/");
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
    // With positions from 1, index colon is the byte after ":": in "host.test:8080" colon is 10
    // and host[10] is '8'. Reading stops at the first non-digit; no digit gives 0.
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
    // Only the first match is read; with no Location line the result is empty.
    if (matcher.create("Location:\\s*(.+)", headerBlock, false, false, true, true) && matcher.matchCount() > 0) {
        return matcher.subMatchText(1, 1);
    }
    return {};
}

}  // namespace kestrune::http
