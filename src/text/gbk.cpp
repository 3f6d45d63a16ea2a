#include "text/gbk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "text/charset_tables.h"
#include "text/charsets.h"
#include "text/system_charsets.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::text {
namespace {

// glibc's iconv "CP936" is the reference (charset_tables.cpp holds its
// answer for every double-byte code); whole pages go through here, so the
// table is spread once into the forms the conversions read fastest.
struct Tables {
    // GBK -> code point: index (lead - 0x80) * 256 + trail; 0 = not a character.
    std::vector<char16_t> decode;
    // code point -> GBK bytes (lead << 8 | trail, or a single byte); 0 = none.
    std::vector<std::uint16_t> encode;
    // GBK -> UTF-8 for the fast conversion, same index as decode: the UTF-8
    // bytes in the low three bytes, their count in the top byte; 0 = not a
    // double-byte character (so a lead byte before a NUL is never one).
    std::vector<std::uint32_t> utf8;
    // What a lead byte alone becomes, same packing, index lead - 0x80: the
    // euro sign for 0x80, else "?".
    std::vector<std::uint32_t> singleUtf8;

    Tables() : decode(128 * 256, 0), encode(0x10000, 0) {
        // The one single-byte code above 0x7F.
        decode[0] = 0x20AC;
        encode[0x20AC] = 0x80;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char16_t u = charset_data::gbk[(lead - 0x81) * 191 + (trail - 0x40)];
                if (!u) continue;
                decode[(lead - 0x80) * 256 + trail] = u;
                if (!encode[u]) encode[u] = static_cast<std::uint16_t>(lead << 8 | trail);
            }
        }
        for (int c = 0; c < 0x80; ++c) encode[c] = static_cast<std::uint16_t>(c);
        utf8.assign(128 * 256, 0);
        singleUtf8.assign(128, 0);
        for (std::size_t k = 0; k < decode.size(); ++k) {
            char32_t u = decode[k];
            if (k % 256 == 0 && !u) u = '?';
            if (!u) continue;
            unsigned char b[4];
            unsigned len;
            if (u < 0x80) {
                b[0] = static_cast<unsigned char>(u);
                len = 1;
            } else if (u < 0x800) {
                b[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
                b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                len = 2;
            } else {
                b[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
                b[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                len = 3;
            }
            std::uint32_t packed = len << 24;
            for (unsigned j = 0; j < len; ++j) packed |= static_cast<std::uint32_t>(b[j]) << (8 * j);
            (k % 256 == 0 ? singleUtf8[k / 256] : utf8[k]) = packed;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Decodes the GBK character at s[i]; returns the code point (0xFFFD when the
// bytes are no character) and advances i.
inline char32_t decodeGbk(std::string_view s, std::size_t& i, const Tables& t) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (i + 1 < s.size()) {
        unsigned char b2 = static_cast<unsigned char>(s[i + 1]);
        if (char16_t u = t.decode[(b - 0x80) * 256 + b2]; u && b2 >= 0x40) {
            i += 2;
            return u;
        }
    }
    // A single byte that is a character of its own (0x80), or a broken pair:
    // one byte becomes one replacement character.
    char16_t single = t.decode[(b - 0x80) * 256];
    ++i;
    return single ? single : 0xFFFD;
}

// Decodes one UTF-8 character at s[i] and advances i; 0xFFFD for a byte that
// does not start a well-formed sequence (that byte alone is consumed).
inline char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // F5..FF start no sequence (taken for a three-byte lead, F6 8F B3 would
    // pass for U+63F3).
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = cp << 6 | (cc & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

inline void appendGbk(std::string& out, char32_t c, const Tables& t) {
    std::uint16_t g = c < 0x10000 ? t.encode[c] : 0;
    if (c != 0 && g == 0) {
        out += '?';
    } else if (g < 0x100) {
        out += static_cast<char>(g);
    } else {
        out += static_cast<char>(g >> 8);
        out += static_cast<char>(g & 0xFF);
    }
}

inline bool asciiEqualNoCase(unsigned char a, unsigned char b) {
    if (a == b) return true;
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    return a == b;
}

inline bool matchesAt(std::string_view h, std::size_t i, std::string_view n, bool noCase) {
    if (!noCase) return h.compare(i, n.size(), n) == 0;
    for (std::size_t k = 0; k < n.size(); ++k)
        if (!asciiEqualNoCase(static_cast<unsigned char>(h[i + k]), static_cast<unsigned char>(n[k]))) return false;
    return true;
}

long long findStepped(std::string_view h, std::string_view n, long long start, bool noCase) {
    if (n.empty() || h.empty()) return -1;
    std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    while (i + n.size() <= h.size()) {
        if (matchesAt(h, i, n, noCase)) return static_cast<long long>(i) + 1;
        i += charLength(h, i);
    }
    return -1;
}

bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& len) {
    len = charLength(s, i);
    if (s[i] == ' ') return true;
    return len == 2 && static_cast<unsigned char>(s[i]) == 0xA1 && static_cast<unsigned char>(s[i + 1]) == 0xA1;
}

// Copies the ASCII run at p[i] to o, advancing both up to the next byte
// >= 0x80 (or the end). Pages are mostly ASCII markup, so this goes 16 bytes
// a step; the block store may write up to 15 bytes past the run, which the
// callers' buffers leave room for.
inline void copyAscii(const unsigned char* p, std::size_t n, std::size_t& i, char*& o) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const int high = _mm_movemask_epi8(v);
        if (high == 0) {
            i += 16;
            o += 16;
            continue;
        }
        const int ascii = __builtin_ctz(static_cast<unsigned>(high));
        i += static_cast<std::size_t>(ascii);
        o += ascii;
        return;
    }
#endif
    while (i < n && p[i] < 0x80) *o++ = static_cast<char>(p[i++]);
}

// The digits after "0x" as strtod reads them (a point, a binary exponent
// after "p"); 0 when there is no digit.
double hexadecimalValue(std::string_view digits) {
    double value = 0;
    const std::from_chars_result r =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (r.ec == std::errc()) return value;
    if (r.ec != std::errc::result_out_of_range) return 0;
    // Beyond what a double holds: infinity when it is large, 0 when it is
    // small. Its power of two, near enough to tell: four per digit from the
    // first one that is not 0 to the point, plus the exponent.
    long long power = 0;
    bool seen = false, point = false;
    std::size_t k = 0;
    for (; k < digits.size(); ++k) {
        const char c = digits[k];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        seen = seen || c != '0';
        if (!point && seen) power += 4;
        if (point && !seen) power -= 4;
    }
    if (k < digits.size() && (digits[k] | 0x20) == 'p') {
        long long exponent = 0;
        const bool negative = k + 1 < digits.size() && digits[k + 1] == '-';
        for (std::size_t e = k + 1 + (k + 1 < digits.size() && (digits[k + 1] == '-' || digits[k + 1] == '+'));
             e < digits.size() && digits[e] >= '0' && digits[e] <= '9'; ++e)
            exponent = std::min(exponent * 10 + (digits[e] - '0'), 1LL << 40);
        power += negative ? -exponent : exponent;
    }
    return power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::string gbkFromUtf8(std::string_view utf8) {
    const Tables& t = tables();
    const std::size_t n = utf8.size();
    // No character grows: ASCII stays one byte, every longer UTF-8 sequence
    // becomes two GBK bytes or one "?". Room for the block stores on top.
    std::string out;
    out.resize(n + 16);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0;
    while (i < n) {
        copyAscii(p, n, i, o);
        while (i < n && p[i] >= 0x80) {
            const char32_t c = decodeUtf8(utf8, i);
            const std::uint16_t g = c < 0x10000 ? t.encode[c] : 0;
            if (g == 0) {
                *o++ = '?';
            } else if (g < 0x100) {
                *o++ = static_cast<char>(g);
            } else {
                *o++ = static_cast<char>(g >> 8);
                *o++ = static_cast<char>(g & 0xFF);
            }
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string utf8FromGbk(std::string_view gbk) {
    const Tables& t = tables();
    const std::size_t n = gbk.size();
    // Whole pages go through here before every pattern run, so this is the
    // fast path: ASCII in blocks, each double-byte character one table read
    // and one 4-byte store. The buffer keeps room for 3 bytes per 2 bytes
    // still to read (a double-byte character gives at most 3), plus the
    // block stores; only a euro sign (0x80 alone, 3 bytes) can use more, so
    // that is where it grows.
    constexpr std::size_t kSlack = 32;
    std::string out;
    out.resize(n + n / 2 + kSlack);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const std::uint32_t* table = t.utf8.data();
    auto put = [&o](std::uint32_t e) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(o, &e, 4);
        } else {
            o[0] = static_cast<char>(e);
            o[1] = static_cast<char>(e >> 8);
            o[2] = static_cast<char>(e >> 16);
        }
        o += e >> 24;
    };
    std::size_t i = 0;
    while (i < n) {
        // ASCII: copy up to the next byte >= 0x80.
        copyAscii(p, n, i, o);
        // Double-byte characters up to the next ASCII, two a step while both
        // are whole.
        while (i + 4 <= n && p[i] >= 0x80 && p[i + 2] >= 0x80) {
            const std::uint32_t e1 = table[static_cast<std::size_t>(p[i] - 0x80) * 256 + p[i + 1]];
            const std::uint32_t e2 = table[static_cast<std::size_t>(p[i + 2] - 0x80) * 256 + p[i + 3]];
            if (!e1 || !e2) break;
            put(e1);
            put(e2);
            i += 4;
        }
        while (i < n && p[i] >= 0x80) {
            const std::size_t lead = static_cast<std::size_t>(p[i] - 0x80) * 256;
            std::uint32_t e = i + 1 < n ? table[lead + p[i + 1]] : 0;
            if (e) {
                put(e);
                i += 2;
                continue;
            }
            // No character with the next byte: this byte alone ("?", or the
            // euro sign for 0x80).
            put(t.singleUtf8[lead / 256]);
            ++i;
            const std::size_t used = static_cast<std::size_t>(o - out.data());
            const std::size_t needed = used + (n - i) + (n - i) / 2 + kSlack;
            if (needed > out.size()) {
                out.resize(std::max(needed, out.size() * 2));
                o = out.data() + used;
            }
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::u16string utf16FromGbk(std::string_view gbk) {
    const Tables& t = tables();
    std::u16string out;
    out.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size();) {
        char32_t cp = decodeGbk(gbk, i, t);
        out += cp == 0xFFFD ? u'?' : static_cast<char16_t>(cp);
    }
    return out;
}

std::string gbkFromUtf16(std::u16string_view utf16) {
    const Tables& t = tables();
    std::string out;
    out.reserve(utf16.size() * 2);
    for (char16_t u : utf16) {
        if (u >= 0xD800 && u <= 0xDFFF)
            out += '?';  // nothing outside the BMP is in GBK
        else
            appendGbk(out, u, t);
    }
    return out;
}

bool isGbkCharset(std::string_view charset) {
    const std::string name = toLowerAscii(charset);
    return name == "gb2312" || name == "gbk" || name == "x-gbk" || name == "cp936";
}

std::optional<std::string> gbkFromCharset(std::string_view bytes, const std::string& charset) {
    // The charsets books and pages come in are read by the program's own
    // decoders, the same on every system; the system reads the rest.
    const std::optional<Charset> own = isGbkCharset(charset) ? Charset::gbk : charsetNamed(charset);
    if (own) return gbkFromUtf8(utf8FromCharset(*own, bytes, "?"));
    std::optional<std::string> utf8 = system::utf8FromCharset(bytes, charset);
    if (!utf8) return std::nullopt;
    return gbkFromUtf8(*utf8);
}

long long findText(std::string_view haystack, std::string_view needle, long long start) {
    return findStepped(haystack, needle, start, false);
}

long long findTextNoCase(std::string_view haystack, std::string_view needle, long long start) {
    return findStepped(haystack, needle, start, true);
}

bool containsText(std::string_view haystack, std::string_view needle) { return findText(haystack, needle) > 0; }

long long findLastText(std::string_view haystack, std::string_view needle) {
    long long last = -1;
    for (long long p = findText(haystack, needle); p > 0; p = findText(haystack, needle, p + 1)) last = p;
    return last;
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        std::size_t len = charLength(out, i);
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
        i += len;
    }
    return out;
}

std::string replaceTextPairs(std::string_view text, std::optional<long long> count, std::optional<long long> start,
                             std::optional<bool> caseSensitive, std::initializer_list<TextPair> pairs) {
    const bool noCase = !caseSensitive.value_or(false);
    const std::size_t from = start.value_or(0) < 1 ? 0 : static_cast<std::size_t>(*start - 1);
    const long long limit = count.value_or(0);
    std::string current(text);
    std::string next;
    for (const TextPair& pair : pairs) {
        if (current.empty() || pair.find.empty() || from >= current.size()) continue;
        const std::string_view cur = current;
        next.clear();
        next.reserve(cur.size());
        next.append(cur.substr(0, from));
        std::size_t i = from;
        long long made = 0;
        while (i + pair.find.size() <= cur.size()) {
            if (matchesAt(cur, i, pair.find, noCase)) {
                next.append(pair.replacement);
                i += pair.find.size();
                if (limit > 0 && ++made >= limit) break;
            } else {
                std::size_t len = charLength(cur, i);
                next.append(cur.substr(i, len));
                i += len;
            }
        }
        if (i < cur.size()) next.append(cur.substr(i));
        current.swap(next);
    }
    return current;
}

std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
    return replaceTextPairs(text, std::nullopt, std::nullopt, true, {{find, replacement}});
}

std::string halfWidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = charLength(text, i);
        if (len == 2) {
            auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
            if (a == 0xA3 && b >= 0xA1 && b <= 0xFE) {
                out += static_cast<char>(0x21 + (b - 0xA1));
                i += 2;
                continue;
            }
            if (a == 0xA1 && b == 0xA1) {
                out += ' ';
                i += 2;
                continue;
            }
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

long long atoiText(std::string_view s) {
    const std::string t = halfWidth(s);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // Saturates at int's range instead of overflowing (atoi's overflow is
    // undefined): the widest value a caller gets is an int, so the caller's
    // sum with a small step never overflows.
    constexpr long long max = std::numeric_limits<int>::max();
    constexpr long long min = std::numeric_limits<int>::min();
    long long value = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        value = value * 10 + (t[i] - '0');
        if (value > max + 1) break;  // past both ends; the rest changes nothing
    }
    if (negative) return std::max(-value, min);
    return std::min(value, max);
}

double atofText(std::string_view s) {
    // Read as it stands: full-width digits are no digits to atof.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view rest = s.substr(i);
    const auto startsWith = [&](std::string_view word) {
        if (rest.size() < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if ((rest[k] | 0x20) != word[k]) return false;
        return true;
    };
    // C's atof reads infinity, NaN and hexadecimal too; Windows' strtod reads
    // none of them, so they are read here, alike on every system.
    double value = 0;
    if (startsWith("inf")) {
        value = std::numeric_limits<double>::infinity();
    } else if (startsWith("nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (startsWith("0x")) {
        value = hexadecimalValue(rest.substr(2));
    } else {
        const std::string t(s);
        return system::strtodC(t.c_str());
    }
    return negative ? -value : value;
}

std::string formatNumber(double value) {
    // to_chars is printf in the "C" locale, whatever the process's locale.
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
    return std::string(buf, r.ptr);
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i + separator.size() <= text.size()) {
        if (text.compare(i, separator.size(), separator) == 0) {
            pieces.emplace_back(text.substr(begin, i - begin));
            i += separator.size();
            begin = i;
        } else {
            i += charLength(text, i);
        }
    }
    if (begin < text.size()) pieces.emplace_back(text.substr(begin));
    return pieces;
}

std::string trimSpaces(std::string_view text) {
    std::size_t first = std::string_view::npos, end = 0;
    for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
        if (!isSpaceAt(text, i, len)) {
            if (first == std::string_view::npos) first = i;
            end = i + len;
        }
    }
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, end - first));
}

std::string removeSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0, len = 0; i < text.size(); i += len)
        if (!isSpaceAt(text, i, len)) out.append(text.substr(i, len));
    return out;
}

}  // namespace kestrune::text
