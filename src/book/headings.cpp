#include "book/headings.h"

#include <algorithm>
#include <array>

namespace kestrune::book {

namespace {

constexpr std::size_t kMaxHeadingChars = 40;

// The code point at s[i], advancing i; U+FFFD for a malformed byte (the
// text reaching here is already decoded, so that only guards).
char32_t next(std::string_view s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && c < 0xC0) n = 1;
    if (i + static_cast<std::size_t>(n) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (b(i + static_cast<std::size_t>(k)) & 0x3F);
    i += static_cast<std::size_t>(n);
    return cp;
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) out.push_back(next(s, i));
    return out;
}

bool isSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == 0x3000 || c == 0xA0 || c == 0xFEFF; }

bool isNumeral(char32_t c) {
    static constexpr std::u32string_view kNumerals =
        U"0123456789０１２３４５６７８９零〇一二三四五六七八九十百千万两壹贰叁肆伍陆柒捌玖拾佰仟";
    return kNumerals.find(c) != std::u32string_view::npos;
}

bool isSeparator(char32_t c) {
    static constexpr std::u32string_view kSeparators = U" \t\u3000\u00A0:：、.．·-－—_";
    return kSeparators.find(c) != std::u32string_view::npos;
}

// Words that carry a sentence on from "第三章" where a title would not start.
bool continuesSentence(char32_t c) {
    static constexpr std::u32string_view kWords = U"的了里中是也又就在和与都还，,、；;。！？!?）)”\"";
    return kWords.find(c) != std::u32string_view::npos;
}

// What follows a number or keyword: nothing, or a title.
bool titleFits(std::u32string_view rest, bool mayRunOn) {
    if (rest.empty()) return true;
    if (!isSeparator(rest.front())) {
        if (!mayRunOn || continuesSentence(rest.front())) return false;
    }
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    if (rest.find(U'。') != std::u32string_view::npos) return false;
    if (!rest.empty()) {
        const char32_t last = rest.back();
        if (last == U'，' || last == U'、' || last == U'；' || last == U',') return false;
    }
    return true;
}

}  // namespace

std::string_view trimLine(std::string_view line) {
    // Leading and trailing only; these are all one to three bytes long.
    while (!line.empty()) {
        std::size_t i = 0;
        if (!isSpace(next(line, i))) break;
        line.remove_prefix(i);
    }
    while (!line.empty()) {
        std::size_t start = line.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isSpace(next(line, i))) break;
        line.remove_suffix(line.size() - start);
    }
    return line;
}

Heading classifyLine(std::string_view line) {
    const std::string_view trimmed = trimLine(line);
    if (trimmed.empty() || trimmed.size() > kMaxHeadingChars * 4) return {};
    // Almost every line of a book starts with none of them.
    std::size_t afterFirst = 0;
    if (std::u32string_view(U"第序楔引前后尾完番").find(next(trimmed, afterFirst)) == std::u32string_view::npos)
        return {};
    static constexpr std::string_view kDi = "第";
    static constexpr std::array<std::u32string_view, 9> kKeywords = {U"序章", U"序言", U"楔子",     U"引子", U"前言",
                                                                     U"后记", U"尾声", U"完本感言", U"番外"};
    const std::u32string s = codePoints(trimmed);
    if (s.size() > kMaxHeadingChars) return {};

    if (trimmed.starts_with(kDi)) {
        std::size_t i = 1;
        while (i < s.size() && isNumeral(s[i])) ++i;
        if (i == 1 || i >= s.size()) return {};
        static constexpr std::u32string_view kUnits = U"章节回卷部集篇";
        const char32_t unit = s[i];
        if (kUnits.find(unit) == std::u32string_view::npos) return {};
        if (!titleFits(std::u32string_view(s).substr(i + 1), true)) return {};
        return {unit == U'卷' ? HeadingKind::volume : HeadingKind::chapter, std::string(trimmed)};
    }
    for (const std::u32string_view keyword : kKeywords) {
        if (!std::u32string_view(s).starts_with(keyword)) continue;
        // 番外 runs on into its number or name ("番外一", "番外篇").
        const bool runsOn = keyword == U"番外";
        if (!titleFits(std::u32string_view(s).substr(keyword.size()), runsOn)) return {};
        return {HeadingKind::unnumbered, std::string(trimmed)};
    }
    return {};
}

}  // namespace kestrune::book
