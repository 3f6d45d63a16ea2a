/*
 * Turns the health check's English step names, descriptor fields, outcomes and reasons into
 * Chinese UTF-8 text by looking them up in small constant tables. reasonWords tries three forms in
 * order: the check's fixed reasons, reasons that carry a value (a picture's byte count, or a title
 * missing from the search results), and last the request failures worded by http's own table,
 * whose text is converted from GBK. A step or field not in the tables passes through as it is, and
 * a reason not matched by any form gives nullopt.
 */
#include "health/report_words.h"

#include <array>
#include <utility>

#include "http/failure_text.h"
#include "text/gbk.h"

namespace kestrune::health {

namespace {

using Words = std::pair<std::string_view, std::string_view>;

// The check's own reasons; a request's failure is worded by the one table
// of http/failure_text.h.
constexpr std::array kCheckReasons = {
    Words{"no book listed", "没有列出任何书籍"},
    Words{"no cover address on the book page", "书籍页面上没有封面地址"},
    Words{"no download address", "没有下载地址"},
    Words{"no download page on the book page", "书籍页面上没有下载页"},
    Words{"no link on the download page", "下载页上没有下载链接"},
    Words{"the answer names no Location", "应答中没有跳转地址（Location）"},
    Words{"no search id in the answer", "应答中没有搜索编号"},
    Words{"no result page named in the answer", "应答中没有结果页"},
    Words{"no answer", "没有应答"},
};

// substr clamps to the text's length, so a text shorter than head compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
// Empty text counts as not digits, so a reason with nothing between "(" and " bytes)" is left
// untranslated.
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whole-string comparison only: a fixed reason with anything added to it does not match here.
std::optional<std::string_view> fixed(std::string_view reason) {
    for (const auto& [english, chinese] : kCheckReasons)
        if (reason == english) return chinese;
    return std::nullopt;
}

// "30 s" → "30 秒", "500 ms" → "500 毫秒".
std::optional<std::string> withValue(std::string_view reason) {
    constexpr std::string_view pictureHead = "not a PNG or JPEG picture (";
    if (startsWith(reason, pictureHead) && endsWith(reason, " bytes)")) {
        // The 7 is the length of " bytes)"; for "not a PNG or JPEG picture (512 bytes)" the middle
        // taken is "512".
        const std::string_view bytes = reason.substr(pictureHead.size(), reason.size() - pictureHead.size() - 7);
        if (allDigits(bytes)) return "不是 PNG 或 JPEG 图片（" + std::string(bytes) + " 字节）";
    }
    constexpr std::string_view notAmong = "\" is not among the results";
    // The size test requires at least one character between the opening quote and the tail, so an
    // empty title is not reworded; the title is everything between the first quote and the tail.
    if (startsWith(reason, "\"") && endsWith(reason, notAmong) && reason.size() > notAmong.size() + 1)
        return "搜索结果中没有《" + std::string(reason.substr(1, reason.size() - notAmong.size() - 1)) + "》";
    return std::nullopt;
}

}  // namespace

// Update-page rows carry no source name, so they are recognised by the source number alone.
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
    // Prefix match, so "listing.pages" also covers "listing.pages[0].pattern"; the first table
    // entry that fits wins. A step with an empty field matches no entry and falls to the step-name
    // cases below, then to the pattern's own name.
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
    // Reached only for a value outside the enumerators; it is worded as a failure.
    return "失败";
}

std::optional<std::string> reasonWords(std::string_view reason) {
    if (const std::optional<std::string_view> words = fixed(reason)) return std::string(*words);
    if (std::optional<std::string> words = withValue(reason)) return words;
    // The http table's text is GBK, hence the conversion to UTF-8 for the window.
    if (const std::optional<std::string> failure = http::knownChineseFailureText(reason))
        return text::utf8FromGbk(*failure);
    return std::nullopt;
}

}  // namespace kestrune::health
