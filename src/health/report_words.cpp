#include "health/report_words.h"

#include <array>
#include <utility>

#include "text/gbk.h"

namespace kestrune::health {

namespace {

using Words = std::pair<std::string_view, std::string_view>;

// Reasons of a fixed text: the transport's, then the check's own.
constexpr std::array kFixedReasons = {
    Words{"connection refused", "连接被拒绝"},
    Words{"network unreachable", "网络不可达"},
    Words{"host unreachable", "主机不可达"},
    Words{"could not connect", "无法连接"},
    Words{"name not resolved", "域名无法解析"},
    Words{"proxy name not resolved", "代理服务器的域名无法解析"},
    Words{"TLS handshake failed", "TLS 握手失败"},
    Words{"connection lost while sending the request", "发送请求时连接中断"},
    Words{"connection closed without an answer", "连接已关闭，没有收到应答"},
    Words{"connection closed before an answer", "收到应答前连接已关闭"},
    Words{"connection closed before the answer's headers were complete", "应答头未收完连接就已关闭"},
    Words{"answer's headers too large", "应答头过大"},
    Words{"too many redirects", "重定向次数过多"},
    Words{"not an HTTP answer", "不是 HTTP 应答"},
    Words{"redirect to an address that is not http or https", "重定向到了非 http/https 地址"},
    Words{"not an http or https address", "不是 http 或 https 地址"},
    Words{"redirect to a bad address", "重定向到了无效的地址"},
    Words{"bad address", "地址无效"},
    Words{"proxy refused the connection", "代理服务器拒绝了连接"},
    Words{"could not start the request", "无法发出请求"},
    Words{"no book listed", "没有列出任何书籍"},
    Words{"no cover address on the book page", "书籍页面上没有封面地址"},
    Words{"no download address", "没有下载地址"},
    Words{"no download page on the book page", "书籍页面上没有下载页"},
    Words{"no link on the download page", "下载页上没有下载链接"},
    Words{"the answer names no Location", "应答中没有跳转地址（Location）"},
    Words{"no search id in the answer", "应答中没有搜索编号"},
    Words{"no result page named in the answer", "应答中没有结果页"},
};

// OpenSSL's words for the commonest reasons a certificate is not trusted.
constexpr std::array kCertificateReasons = {
    Words{"it is for another host name", "证书属于其他主机名"},
    Words{"unable to get local issuer certificate", "找不到签发者的证书"},
    Words{"self-signed certificate", "自签名证书"},
    Words{"self signed certificate", "自签名证书"},
    Words{"self-signed certificate in certificate chain", "证书链中有自签名证书"},
    Words{"self signed certificate in certificate chain", "证书链中有自签名证书"},
    Words{"certificate has expired", "证书已过期"},
    Words{"certificate is not yet valid", "证书尚未生效"},
};

// What the common HTTP statuses mean to a reader.
constexpr std::array kStatusMeanings = {
    std::pair{400, "请求无效"},       std::pair{401, "需要登录"},   std::pair{403, "禁止访问"},
    std::pair{404, "页面不存在"},     std::pair{410, "页面已删除"}, std::pair{429, "请求过于频繁"},
    std::pair{500, "服务器内部错误"}, std::pair{502, "网关错误"},   std::pair{503, "服务暂时不可用"},
    std::pair{504, "网关超时"},
};

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string_view> fixed(std::string_view reason) {
    for (const auto& [english, chinese] : kFixedReasons)
        if (reason == english) return chinese;
    return std::nullopt;
}

// "30 s" → "30 秒", "500 ms" → "500 毫秒".
std::optional<std::string> duration(std::string_view text) {
    if (endsWith(text, " ms") && allDigits(text.substr(0, text.size() - 3)))
        return std::string(text.substr(0, text.size() - 3)) + " 毫秒";
    if (endsWith(text, " s") && allDigits(text.substr(0, text.size() - 2)))
        return std::string(text.substr(0, text.size() - 2)) + " 秒";
    return std::nullopt;
}

// "timed out after D" and "timed out after D waiting for the answer's headers".
std::optional<std::string> timedOut(std::string_view reason) {
    constexpr std::string_view head = "timed out after ";
    constexpr std::string_view headers = " waiting for the answer's headers";
    if (!startsWith(reason, head)) return std::nullopt;
    std::string_view rest = reason.substr(head.size());
    const bool waitingForHeaders = endsWith(rest, headers);
    if (waitingForHeaders) rest.remove_suffix(headers.size());
    const std::optional<std::string> waited = duration(rest);
    if (!waited) return std::nullopt;
    return (waitingForHeaders ? "等待应答头超时（" : "超时（") + *waited + " 内没有收到数据）";
}

// "body cut at N bytes", "body cut at N of M bytes", either followed by
// " (timed out after D)".
std::optional<std::string> bodyCut(std::string_view reason) {
    constexpr std::string_view head = "body cut at ";
    if (!startsWith(reason, head)) return std::nullopt;
    std::string_view rest = reason.substr(head.size());
    std::string stalled;
    if (const std::size_t open = rest.find(" ("); open != std::string_view::npos && endsWith(rest, ")")) {
        const std::optional<std::string> waited = timedOut(rest.substr(open + 2, rest.size() - open - 3));
        if (!waited) return std::nullopt;
        stalled = "，" + *waited;
        rest = rest.substr(0, open);
    }
    if (!endsWith(rest, " bytes")) return std::nullopt;
    rest.remove_suffix(6);
    const std::size_t of = rest.find(" of ");
    const std::string_view got = rest.substr(0, of);
    if (!allDigits(got)) return std::nullopt;
    if (of == std::string_view::npos) return "内容不完整（只收到 " + std::string(got) + " 字节）" + stalled;
    const std::string_view total = rest.substr(of + 4);
    if (!allDigits(total)) return std::nullopt;
    return "内容不完整（共 " + std::string(total) + " 字节，只收到 " + std::string(got) + " 字节）" + stalled;
}

// "HTTP N": the status, and what it means where it is a common one.
std::optional<std::string> httpStatus(std::string_view reason) {
    if (!startsWith(reason, "HTTP ") || !allDigits(reason.substr(5))) return std::nullopt;
    std::string words = "服务器返回 " + std::string(reason);
    const int status = static_cast<int>(text::atoiText(std::string(reason.substr(5))));
    for (const auto& [code, meaning] : kStatusMeanings)
        if (code == status) words += std::string("（") + meaning + "）";
    return words;
}

// "certificate not trusted (WHY)".
std::optional<std::string> certificate(std::string_view reason) {
    constexpr std::string_view head = "certificate not trusted (";
    if (!startsWith(reason, head) || !endsWith(reason, ")")) return std::nullopt;
    const std::string_view why = reason.substr(head.size(), reason.size() - head.size() - 1);
    for (const auto& [english, chinese] : kCertificateReasons)
        if (why == english) return std::string("证书不受信任（") + std::string(chinese) + "）";
    return "证书不受信任（" + std::string(why) + "）";
}

// The check's own reasons that carry a value.
std::optional<std::string> withValue(std::string_view reason) {
    constexpr std::string_view largerHead = "body larger than ";
    if (startsWith(reason, largerHead) && endsWith(reason, " bytes")) {
        const std::string_view bytes = reason.substr(largerHead.size(), reason.size() - largerHead.size() - 6);
        if (allDigits(bytes)) return "内容超过 " + std::string(bytes) + " 字节的上限";
    }
    constexpr std::string_view pictureHead = "not a PNG or JPEG picture (";
    if (startsWith(reason, pictureHead) && endsWith(reason, " bytes)")) {
        const std::string_view bytes = reason.substr(pictureHead.size(), reason.size() - pictureHead.size() - 7);
        if (allDigits(bytes)) return "不是 PNG 或 JPEG 图片（" + std::string(bytes) + " 字节）";
    }
    constexpr std::string_view notAmong = "\" is not among the results";
    if (startsWith(reason, "\"") && endsWith(reason, notAmong) && reason.size() > notAmong.size() + 1)
        return "搜索结果中没有《" + std::string(reason.substr(1, reason.size() - notAmong.size() - 1)) + "》";
    return std::nullopt;
}

}  // namespace

std::string sourceWords(const StepReport& step) {
    return step.source == kUpdatePageSource ? "程序更新" : step.sourceName;
}

std::string stepWords(std::string_view step) {
    constexpr std::array kSteps = {
        Words{"listing", "分类列表"},  Words{"details", "书籍详情"}, Words{"cover", "封面"},
        Words{"download", "下载链接"}, Words{"file", "下载文件"},    Words{"search", "搜索"},
        Words{"update", "更新页"},
    };
    for (const auto& [name, words] : kSteps)
        if (step == name) return std::string(words);
    return std::string(step);
}

std::string lookedForWords(const StepReport& step) {
    // By the descriptor field the pattern is written in ("listing.pages[0].pattern",
    // "listing.pages" for a list of which none matched), else by the step.
    constexpr std::array kFields = {
        Words{"listing.pages", "页数"},          Words{"listing.entry", "书目"},
        Words{"details.covers", "封面地址"},     Words{"file.download_page", "下载页地址"},
        Words{"file.link", "下载链接"},          Words{"search.hit_count", "结果数"},
        Words{"search.search_id", "搜索编号"},   Words{"search.last_page", "结果页"},
        Words{"search.entry", "搜索结果中的书"},
    };
    for (const auto& [field, words] : kFields)
        if (startsWith(step.field, field)) return std::string(words);
    if (step.step == "cover") return "封面图片";
    if (step.step == "file") return "文件的第一个字节";
    if (step.step == "update") return "版本号";
    if (step.pattern == "redirect") return "跳转到文件";
    return step.pattern;
}

std::string outcomeWords(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok: return "正常";
        case Outcome::noMatch: return "未匹配";
        case Outcome::failed: return "失败";
        case Outcome::skipped: return "跳过";
    }
    return "失败";
}

std::optional<std::string> reasonWords(std::string_view reason) {
    if (const std::optional<std::string_view> words = fixed(reason)) return std::string(*words);
    for (auto* form : {timedOut, bodyCut, httpStatus, certificate, withValue})
        if (std::optional<std::string> words = form(reason)) return words;
    return std::nullopt;
}

}  // namespace kestrune::health
