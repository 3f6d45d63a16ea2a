/*
 * Turns the transport's English failure phrases into GBK-encoded Chinese text. A reason is first
 * looked up whole in kWholePhrases. Failing that, its leading words pick one parser (time-out, cut
 * body, size cap, HTTP status, certificate, closed connection). The parser takes the numbers off
 * the phrase with takeNumber, takePrefix and takeDuration and writes them back into the Chinese
 * sentence. Each parser returns empty text for a phrase not exactly of its form, and empty text
 * makes knownChineseFailureText return nullopt, so chineseFailureText falls back to the English
 * reason.
 */
#include "http/failure_text.h"

#include <array>
#include <utility>

#include "text/gbk.h"

namespace kestrune::http {

using namespace text::literals;

namespace {

using Rendering = std::pair<std::string_view, const std::string& (*)()>;

// Phrases said whole.
const std::array<Rendering, 21> kWholePhrases = {{
    {"connection refused", []() -> const std::string& { return u8"连接被拒绝"_gbk; }},
    {"network unreachable", []() -> const std::string& { return u8"网络不通"_gbk; }},
    {"host unreachable", []() -> const std::string& { return u8"无法到达服务器"_gbk; }},
    {"could not connect", []() -> const std::string& { return u8"无法连接服务器"_gbk; }},
    {"name not resolved", []() -> const std::string& { return u8"找不到服务器（域名无法解析）"_gbk; }},
    {"proxy name not resolved", []() -> const std::string& { return u8"找不到代理服务器（域名无法解析）"_gbk; }},
    {"proxy refused the connection", []() -> const std::string& { return u8"代理服务器拒绝了连接"_gbk; }},
    {"TLS handshake failed", []() -> const std::string& { return u8"无法建立加密连接（TLS 握手失败）"_gbk; }},
    {"certificate not trusted", []() -> const std::string& { return u8"服务器的证书不可信"_gbk; }},
    {"connection lost while sending the request", []() -> const std::string& { return u8"发送请求时连接中断"_gbk; }},
    {"connection closed without an answer", []() -> const std::string& { return u8"服务器没有回应就关闭了连接"_gbk; }},
    {"connection closed before an answer", []() -> const std::string& { return u8"服务器回应之前连接已关闭"_gbk; }},
    {"not an HTTP answer", []() -> const std::string& { return u8"服务器的回应不是 HTTP 格式"_gbk; }},
    {"answer's headers too large", []() -> const std::string& { return u8"服务器回应的头部过大"_gbk; }},
    {"too many redirects", []() -> const std::string& { return u8"重定向次数过多"_gbk; }},
    {"redirect to an address that is not http or https",
     []() -> const std::string& { return u8"被重定向到非 http/https 的地址"_gbk; }},
    {"redirect to a bad address", []() -> const std::string& { return u8"被重定向到无效的地址"_gbk; }},
    {"not an http or https address", []() -> const std::string& { return u8"不是 http 或 https 地址"_gbk; }},
    {"bad address", []() -> const std::string& { return u8"地址无效"_gbk; }},
    {"could not start the request", []() -> const std::string& { return u8"无法发出请求"_gbk; }},
    {"address leaves the site", []() -> const std::string& { return u8"地址指向书源网站以外，未发出请求"_gbk; }},
}};

// What OpenSSL (and the transport) say inside "certificate not trusted (…)".
const std::array<Rendering, 15> kCertificateReasons = {{
    {"it is for another host name", []() -> const std::string& { return u8"证书属于另一个主机名"_gbk; }},
    {"issued for another name", []() -> const std::string& { return u8"证书属于另一个主机名"_gbk; }},
    {"hostname mismatch", []() -> const std::string& { return u8"证书属于另一个主机名"_gbk; }},
    {"IP address mismatch", []() -> const std::string& { return u8"证书属于另一个地址"_gbk; }},
    {"self-signed certificate", []() -> const std::string& { return u8"自签名证书"_gbk; }},
    {"self signed certificate", []() -> const std::string& { return u8"自签名证书"_gbk; }},
    {"self-signed certificate in certificate chain",
     []() -> const std::string& { return u8"证书链中有自签名证书"_gbk; }},
    {"self signed certificate in certificate chain",
     []() -> const std::string& { return u8"证书链中有自签名证书"_gbk; }},
    {"unable to get local issuer certificate", []() -> const std::string& { return u8"签发机构不受信任"_gbk; }},
    {"unable to get issuer certificate", []() -> const std::string& { return u8"签发机构不受信任"_gbk; }},
    {"unable to verify the first certificate", []() -> const std::string& { return u8"签发机构不受信任"_gbk; }},
    {"certificate has expired", []() -> const std::string& { return u8"证书已过期"_gbk; }},
    {"certificate is not yet valid", []() -> const std::string& { return u8"证书尚未生效"_gbk; }},
    {"certificate revoked", []() -> const std::string& { return u8"证书已被吊销"_gbk; }},
    {"certificate signature failure", []() -> const std::string& { return u8"证书签名无效"_gbk; }},
}};

// Common statuses by name; the rest as their number alone.
const std::array<std::pair<int, const std::string& (*)()>, 11> kStatusNames = {{
    {400, []() -> const std::string& { return u8"请求无效"_gbk; }},
    {401, []() -> const std::string& { return u8"需要登录"_gbk; }},
    {403, []() -> const std::string& { return u8"禁止访问"_gbk; }},
    {404, []() -> const std::string& { return u8"找不到文件或页面"_gbk; }},
    {410, []() -> const std::string& { return u8"已被删除"_gbk; }},
    {416, []() -> const std::string& { return u8"请求的范围无效"_gbk; }},
    {429, []() -> const std::string& { return u8"请求过于频繁"_gbk; }},
    {500, []() -> const std::string& { return u8"服务器内部错误"_gbk; }},
    {502, []() -> const std::string& { return u8"网关错误"_gbk; }},
    {503, []() -> const std::string& { return u8"服务暂不可用"_gbk; }},
    {504, []() -> const std::string& { return u8"网关超时"_gbk; }},
}};

// Linear search of any table of (English phrase, rendering function) pairs for an exact,
// case-sensitive match. The rendering is called only for the matching entry, and its result is
// returned by address; nullptr when no phrase matches.
const std::string* lookUp(std::string_view phrase, const auto& table) {
    for (const auto& [english, chinese] : table)
        if (english == phrase) return &chinese();
    return nullptr;
}

// The decimal digits at the front of text, taken off it; empty when none.
std::string_view takeNumber(std::string_view& text) {
    // The digits are returned as text, never converted, so a number of any length is carried over
    // without overflow; "52311 bytes" yields "52311" and leaves " bytes".
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    const std::string_view digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "30 s" or "500 ms", as the transport writes a duration, at the front of
// text: in Chinese, taken off text; empty (text untouched) when it is none.
std::string takeDuration(std::string_view& text) {
    // Works on a copy so that a number followed by neither unit, such as "30 minutes", leaves the
    // caller's text exactly as it was.
    std::string_view rest = text;
    const std::string_view number = takeNumber(rest);
    if (number.empty()) return {};
    // The unit must follow the number after exactly one space; "30s" or "30  s" is not a duration
    // and the whole phrase stays unknown.
    if (takePrefix(rest, " ms")) {
        text = rest;
        return std::string(number) + u8" 毫秒"_gbk;
    }
    if (takePrefix(rest, " s")) {
        text = rest;
        return std::string(number) + u8" 秒"_gbk;
    }
    return {};
}

// "timed out after D[ waiting for the answer's headers]".
std::string timedOut(std::string_view rest) {
    // For "timed out after 30 s", rest arrives as "30 s"; the duration takes it all, leaving rest
    // empty for the first form.
    const std::string duration = takeDuration(rest);
    if (duration.empty()) return {};
    // The plain form: no answer at all within the duration.
    if (rest.empty()) return u8"超时（"_gbk + duration + u8"没有回应）"_gbk;
    // Only this one trailing wording is known; any other text after the duration makes the phrase
    // unknown.
    if (rest == " waiting for the answer's headers") return u8"等待服务器回应的头部超时（"_gbk + duration + u8"）"_gbk;
    return {};
}

// "body cut at N[ of M] bytes[ (timed out after D)]".
std::string bodyCut(std::string_view rest) {
    // Example: "10240 of 52311 bytes" gives got "10240" and whole "52311", rendered with "10240 /
    // 52311". "10240 bytes" alone omits the " / M" part.
    const std::string_view got = takeNumber(rest);
    if (got.empty()) return {};
    std::string_view whole;
    // " of " present but not followed by digits rejects the phrase rather than dropping the total.
    if (takePrefix(rest, " of ")) {
        whole = takeNumber(rest);
        if (whole.empty()) return {};
    }
    if (!takePrefix(rest, " bytes")) return {};
    std::string out = u8"传输在 "_gbk + std::string(got);
    if (!whole.empty()) out += " / " + std::string(whole);
    out += u8" 字节处中断"_gbk;
    // The time-out note must close the phrase exactly: "(timed out after 30 s)" with nothing after
    // the ")". Any leftover text makes the whole phrase unknown.
    if (takePrefix(rest, " (timed out after ")) {
        const std::string duration = takeDuration(rest);
        if (duration.empty() || rest != ")") return {};
        out += u8"，"_gbk + duration + u8"没有收到数据"_gbk;
    } else if (!rest.empty()) {
        return {};
    }
    return out;
}

// "HTTP N" or "HTTP N does not answer a request for the bytes from M".
std::string httpStatus(std::string_view rest) {
    const std::string_view status = takeNumber(rest);
    // Exactly three digits: "HTTP 4040" or "HTTP 40" is rejected, which also keeps the arithmetic
    // below within 000..999.
    if (status.size() != 3) return {};
    const std::string code = "HTTP " + std::string(status);
    if (rest.empty()) {
        // Builds the number from the three digits, e.g. "404" -> 4*100 + 0*10 + 4 = 404, for
        // lookup in kStatusNames.
        const int value = (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
        for (const auto& [number, name] : kStatusNames)
            if (number == value) return u8"服务器回应 "_gbk + code + u8"（"_gbk + name() + u8"）"_gbk;
        // A status absent from kStatusNames, such as 418, is said with its number alone.
        return u8"服务器回应 "_gbk + code;
    }
    // The ranged form: the server's status did not match a resume from byte M; both numbers are
    // carried into the sentence.
    if (takePrefix(rest, " does not answer a request for the bytes from ")) {
        const std::string_view from = takeNumber(rest);
        if (!from.empty() && rest.empty())
            return u8"服务器的回应（"_gbk + code + u8"）与从第 "_gbk + std::string(from) + u8" 字节续传的请求不符"_gbk;
    }
    return {};
}

}  // namespace

// Never empty for a non-empty reason: an unknown form comes back as the English reason unchanged.
std::string chineseFailureText(std::string_view reason) {
    return knownChineseFailureText(reason).value_or(std::string(reason));
}

std::optional<std::string> knownChineseFailureText(std::string_view reason) {
    // Whole phrases are tried before any prefix parser. This way "connection closed before an
    // answer" gets its own sentence and does not reach the "connection closed before the answer"
    // branch below.
    if (const std::string* whole = lookUp(reason, kWholePhrases)) return *whole;
    std::string_view rest = reason;
    std::string out;
    // Each branch removes its prefix from rest and leaves out empty when the remainder is not of
    // the expected form.
    if (takePrefix(rest, "timed out after ")) {
        out = timedOut(rest);
    } else if (takePrefix(rest, "body cut at ")) {
        out = bodyCut(rest);
    } else if (takePrefix(rest, "body larger than ")) {
        // Accepts only "body larger than N bytes" with nothing after; "body larger than 5 MB"
        // stays unknown.
        const std::string_view limit = takeNumber(rest);
        if (!limit.empty() && rest == " bytes") out = u8"内容超过 "_gbk + std::string(limit) + u8" 字节的上限"_gbk;
    } else if (takePrefix(rest, "HTTP ")) {
        out = httpStatus(rest);
    } else if (takePrefix(rest, "certificate not trusted (") && rest.ends_with(')')) {
        rest.remove_suffix(1);
        const std::string* why = lookUp(rest, kCertificateReasons);
        // A reason inside the parentheses that the table lacks is kept in English inside the
        // Chinese wrapper. This way the certificate form is always rendered once the parentheses
        // match.
        out = u8"服务器的证书不可信（"_gbk + (why != nullptr ? *why : std::string(rest)) + u8"）"_gbk;
    } else if (takePrefix(rest, "connection closed before the answer")) {
        // However the rest of the phrase is worded: the answer began and
        // did not come whole.
        out = u8"服务器回应的头部还没传完，连接就关闭了"_gbk;
    }
    // Empty output means no branch produced a rendering, whether because no prefix matched or
    // because the parser rejected the rest.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace kestrune::http
