// GBK text: the one place that knows how the program's text is stored and
// compared.
//
// Every text inside the program is GBK (code page 936) bytes in a std::string.
// Conversions to UTF-8 / UTF-16 happen only at the edges (widgets, terminal,
// files, JSON, PCRE2, page charsets) and go through the functions here.
//
// Conventions shared by every module:
//   * positions count bytes from 1; "not found" is -1;
//   * searches step one character at a time: a byte >= 0x80 and the byte
//     after it form one character, so a match never starts on a trail byte;
//   * text -> integer is C atoi after full-width ASCII (A3 A1..A3 FE) and the
//     full-width space (A1 A1) are turned into ASCII; text -> fraction is C
//     atof of the text as it stands;
//   * fractional numbers are written as "%.13g".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::text {

// ---- conversions (glibc iconv "CP936" is the reference) -------------------

// UTF-8 -> GBK. A character GBK cannot hold, or a byte sequence that is not
// UTF-8, becomes "?".
std::string gbkFromUtf8(std::string_view utf8);
// GBK -> UTF-8. A byte sequence that is not GBK becomes "?".
std::string utf8FromGbk(std::string_view gbk);
// GBK <-> UTF-16 (host order code units).
std::u16string utf16FromGbk(std::string_view gbk);
std::string gbkFromUtf16(std::u16string_view utf16);
// True for the names pages give GBK: gb2312, gbk, x-gbk and cp936, in any
// letter case. Pages that say gb2312 use all of GBK.
bool isGbkCharset(std::string_view charset);
// Any charset the program or the system can read -> GBK. nullopt when neither
// knows the name.
// A GBK name (isGbkCharset) is read as code page 936.
std::optional<std::string> gbkFromCharset(std::string_view bytes, const std::string& charset);

// UTF-8 literal -> GBK, converted once per literal:  u8"知轩藏书"_gbk
template <std::size_t N>
struct Utf8Literal {
    char8_t chars[N]{};
    constexpr Utf8Literal(const char8_t (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(chars), N - 1}; }
};

namespace literals {
template <Utf8Literal L>
const std::string& operator""_gbk() {
    static const std::string converted = gbkFromUtf8(L.view());
    return converted;
}
}  // namespace literals

// ---- stepping --------------------------------------------------------------

// Length in bytes of the character starting at byte offset i (0-based): 2 for
// a lead byte >= 0x80 with a byte after it, else 1.
inline std::size_t charLength(std::string_view s, std::size_t i) {
    return (static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size()) ? 2 : 1;
}

// ---- searching --------------------------------------------------------------

// 1-based byte position of the first occurrence of needle at or after the
// 1-based position start, stepping one GBK character at a time; -1 when none.
// An empty needle is never found.
long long findText(std::string_view haystack, std::string_view needle, long long start = 1);
// The same, comparing ASCII letters A-Z without case (all other bytes exact).
long long findTextNoCase(std::string_view haystack, std::string_view needle, long long start = 1);
// findText(...) > 0, the case-sensitive containment test of the searches.
bool containsText(std::string_view haystack, std::string_view needle);

// Last occurrence (exact, character-stepped), 1-based; -1 when none.
long long findLastText(std::string_view haystack, std::string_view needle);

// ASCII-only case change; GBK trail bytes are never touched.
std::string toLowerAscii(std::string_view s);

// ---- replacing --------------------------------------------------------------

struct TextPair {
    std::string_view find;
    std::string_view replacement;
};

// Batch replace: the pairs are applied one after the other, each to the result
// of the one before. count: at most that many replacements per pair (nullopt:
// all). start: 1-based byte position where replacing begins (nullopt or 0
// means 1). caseSensitive: nullopt means case-insensitive (ASCII letters).
std::string replaceTextPairs(std::string_view text, std::optional<long long> count, std::optional<long long> start,
                             std::optional<bool> caseSensitive, std::initializer_list<TextPair> pairs);

// Every occurrence of find replaced, exact comparison, character-stepped.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement);

// ---- numbers ---------------------------------------------------------------

// C atoi after full-width ASCII and the full-width space become ASCII. A
// number beyond the range of a 32-bit int gives that range's nearest end
// (atoi saturating), so a caller adding or taking 1 never overflows.
long long atoiText(std::string_view s);
// C atof of the text as it stands (no full-width rule: "１.５" holds no
// number); a "." is the decimal point in every locale.
double atofText(std::string_view s);
// "%.13g" as in the "C" locale, whatever locale the process runs in.
std::string formatNumber(double value);

// ---- split and trim ----------------------------------------------------------

// Split at separator (exact, character-stepped): empty pieces between two
// separators are kept, no empty last piece when the text ends with the
// separator, no pieces for an empty text.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);
// Remove ASCII spaces and full-width spaces (A1 A1) at both ends.
std::string trimSpaces(std::string_view text);
// Remove every ASCII space and full-width space.
std::string removeSpaces(std::string_view text);
// Turn full-width ASCII (A3 A1..A3 FE) and the full-width space into ASCII.
std::string halfWidth(std::string_view text);

}  // namespace kestrune::text
