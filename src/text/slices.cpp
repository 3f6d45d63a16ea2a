/*
 * Cuts a piece out of a text by the markers around it, using the character-stepped searches of
 * gbk.h; the local find turns a start below 1 into 1 and picks the case-blind or exact search.
 */
#include "text/slices.h"

#include "text/gbk.h"

namespace kestrune::text {

using namespace literals;

namespace {

long long find(std::string_view text, std::string_view needle, long long start, bool ignoreCase) {
    if (start < 1) start = 1;
    return ignoreCase ? findTextNoCase(text, needle, start) : findText(text, needle, start);
}

}  // namespace

std::string textAfterLast(std::string_view text, std::string_view separator) {
    const long long pos = findLastText(text, separator);
    if (pos < 1) return {};
    return std::string(text.substr(static_cast<std::size_t>(pos - 1) + separator.size()));
}

std::string textBefore(std::string_view text, std::string_view separator, std::optional<long long> start,
                       std::optional<bool> ignoreCase) {
    const long long pos = find(text, separator, start.value_or(1), ignoreCase.value_or(false));
    if (pos < 1) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(pos - 1)));
}

std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<long long> start, std::optional<bool> ignoreCase) {
    // A marker cannot carry a double quote itself, so "#引号" in either marker becomes one before
    // searching.
    const std::string& quote = u8"#引号"_gbk;
    const std::string l = replaceAll(left, quote, "\"");
    const std::string r = replaceAll(right, quote, "\"");
    const bool noCase = ignoreCase.value_or(false);
    const long long lp = find(text, l, start.value_or(1), noCase);
    if (lp < 1) return {};
    // p is the 1-based position just past the left marker, so the right marker is never searched
    // inside it. For "x[ab]" with "[" and "]": lp=2, p=3, rp=5, giving substr(2, 2) = "ab".
    const long long p = lp + static_cast<long long>(l.size());
    const long long rp = find(text, r, p, noCase);
    if (rp < 1) return {};
    return std::string(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(rp - p)));
}

}  // namespace kestrune::text
