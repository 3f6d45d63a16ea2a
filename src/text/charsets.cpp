/*
 * Decodes text one character at a time. decodeCharacter picks the decoder for a Charset; each
 * decoder reads from the start of a byte view and reports how many bytes it took, 0 when they
 * start no character and -1 when a sequence is cut short. utf8FromCharset walks a whole buffer
 * through decodeCharacter and writes each code point with appendUtf8, and charsetNamed maps an
 * iconv charset name to a Charset. The GBK, GB18030 and Big5 decoders share the read-only tables
 * of charset_tables.h, using the flat double-byte arrays through flatIndex and the exception lists
 * through findExtra.
 */
#include "text/charsets.h"

#include <algorithm>
#include <array>

#include "text/charset_tables.h"

namespace kestrune::text {
namespace {

using charset_data::Extra;

// The cast to unsigned char comes first, so bytes at 0x80 and above never sign-extend into huge
// values.
inline unsigned byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

constexpr DecodedCharacter kNone{0, 0, 0};
constexpr DecodedCharacter kTooFew{-1, 0, 0};

// The index of a two-byte code in the flat tables; -1 when the trail byte is
// outside every table's range.
inline int flatIndex(unsigned lead, unsigned trail) {
    // Trails 0x7F and 0x80-0xA0 are still indexed; the table entry alone decides whether they are
    // characters. For example, B0 A1 gives (0x2F * 191) + 0x61 = 9074.
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return -1;
    return static_cast<int>((lead - 0x81) * 191 + (trail - 0x40));
}

const Extra* findExtra(const Extra* list, std::size_t count, unsigned code) {
    const Extra* end = list + count;
    // Binary search, so the list must be sorted by code; a code absent from the list gives nullptr
    // and the caller falls back to the flat table.
    const Extra* it = std::lower_bound(list, end, code, [](const Extra& e, unsigned c) { return e.code < c; });
    return it != end && it->code == code ? it : nullptr;
}

// A zero first code point marks a code that is no character; otherwise both code points are passed
// on, with second 0 when there is only one.
inline DecodedCharacter fromExtra(const Extra& e) { return e.first ? DecodedCharacter{2, e.first, e.second} : kNone; }

DecodedCharacter decodeUtf8(std::string_view s) {
    const unsigned c = byteAt(s, 0);
    if (c < 0x80) return {1, c, 0};
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    // C0, C1 and F5-FF fall to the final else: they are either overlong leads or beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return kNone;
    }
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For example, E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    char32_t cp = c & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) {
        // Every earlier byte has already passed, so a valid prefix cut off at the end yields
        // kTooFew rather than kNone.
        if (static_cast<std::size_t>(i) >= s.size()) return kTooFew;
        const unsigned t = byteAt(s, static_cast<std::size_t>(i));
        // Only the first continuation byte has the narrowed range: E0 80 80 (overlong) and ED A0
        // 80 (a surrogate) are both refused here.
        if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF)) return kNone;
        cp = cp << 6 | (t & 0x3F);
    }
    return {n, cp, 0};
}

DecodedCharacter decodeUtf16(std::string_view s, bool littleEndian) {
    const auto unit = [&](std::size_t i) -> char32_t {
        return littleEndian ? byteAt(s, i) | byteAt(s, i + 1) << 8 : byteAt(s, i) << 8 | byteAt(s, i + 1);
    };
    // A single trailing byte is reported as too few, never as a character.
    if (s.size() < 2) return kTooFew;
    const char32_t u = unit(0);
    if (u >= 0xDC00 && u <= 0xDFFF) return kNone;  // a low surrogate alone
    if (u < 0xD800 || u > 0xDBFF) return {2, u, 0};
    if (s.size() < 4) return kTooFew;
    const char32_t low = unit(2);
    if (low < 0xDC00 || low > 0xDFFF) return kNone;
    // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    return {4, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), 0};
}

DecodedCharacter decodeGbk(std::string_view s) {
    const unsigned lead = byteAt(s, 0);
    if (lead < 0x80) return {1, lead, 0};
    if (lead == 0x80) return {1, 0x20AC, 0};  // the euro sign, one byte
    if (lead == 0xFF) return kNone;
    if (s.size() < 2) return kTooFew;
    // A trail byte outside 0x40-0xFE gives k = -1, which is read as code point 0 and therefore as
    // no character.
    const int k = flatIndex(lead, byteAt(s, 1));
    const char32_t cp = k < 0 ? 0 : charset_data::gbk[k];
    return cp ? DecodedCharacter{2, cp, 0} : kNone;
}

// Four-byte codes: b1 and b3 0x81-0xFE, b2 and b4 0x30-0x39, counted in runs
// (charset_tables.h); those beyond the BMP run on from U+10000 at 90 30 81 30.
DecodedCharacter decodeGb18030(std::string_view s) {
    const unsigned lead = byteAt(s, 0);
    if (lead < 0x80) return {1, lead, 0};
    // Unlike GBK, a lone 0x80 is no character in GB18030.
    if (lead == 0x80 || lead == 0xFF) return kNone;
    if (s.size() < 2) return kTooFew;
    const unsigned second = byteAt(s, 1);
    if (second >= 0x30 && second <= 0x39) {
        // The third byte is checked before the length, so a bad third byte is refused even when
        // the fourth byte has not arrived yet.
        if (s.size() >= 3 && (byteAt(s, 2) < 0x81 || byteAt(s, 2) > 0xFE)) return kNone;
        if (s.size() < 4) return kTooFew;
        const unsigned fourth = byteAt(s, 3);
        if (fourth < 0x30 || fourth > 0x39) return kNone;
        // Each lead covers 12600 codes: the second byte steps 1260, the third steps 10. So 81 30
        // 81 30 is 0, 81 30 81 31 is 1, and 90 30 81 30 is 189000.
        const std::uint32_t index =
            ((lead - 0x81) * 10 + (second - 0x30)) * 1260 + (byteAt(s, 2) - 0x81) * 10 + (fourth - 0x30);
        const auto* runs = charset_data::gb18030FourByte;
        const auto* end = runs + charset_data::gb18030FourByteCount;
        // upper_bound finds the first run starting past index; the run before it is the one
        // holding index, and an index below every run has none.
        const auto* run = std::upper_bound(
            runs, end, index, [](std::uint32_t i, const charset_data::FourByteRun& r) { return i < r.first; });
        if (run == runs) return kNone;
        --run;
        if (!run->codePoint) return kNone;
        // The offset into the run is added to its start: an index three past run->first reads as
        // codePoint + 3.
        return {4, run->codePoint + (index - run->first), 0};
    }
    const unsigned code = lead << 8 | second;
    // The GB18030 differences are checked first; only codes absent from that list read from the
    // shared GBK table.
    if (const Extra* e = findExtra(charset_data::gb18030TwoByte, charset_data::gb18030TwoByteCount, code))
        return fromExtra(*e);
    const int k = flatIndex(lead, second);
    const char32_t cp = k < 0 ? 0 : charset_data::gbk[k];
    return cp ? DecodedCharacter{2, cp, 0} : kNone;
}

DecodedCharacter decodeBig5(std::string_view s, bool hongKong) {
    const unsigned lead = byteAt(s, 0);
    if (lead <= 0x80) return {1, lead, 0};  // 0x80 is U+0080 in both
    if (lead == 0xFF) return kNone;
    if (s.size() < 2) return kTooFew;
    const unsigned code = lead << 8 | byteAt(s, 1);
    if (!hongKong) {
        // Plain Big5 keeps its own readings where they differ and otherwise reads like Big5-HKSCS.
        if (const Extra* e = findExtra(charset_data::big5, charset_data::big5Count, code)) return fromExtra(*e);
    }
    const int k = flatIndex(lead, byteAt(s, 1));
    const char32_t cp = k < 0 ? 0 : charset_data::big5hkscs[k];
    // kSeeExtras marks codes whose reading is kept in big5hkscsExtras, some of them as two code
    // points.
    if (cp == charset_data::kSeeExtras) {
        const Extra* e = findExtra(charset_data::big5hkscsExtras, charset_data::big5hkscsExtrasCount, code);
        return e ? fromExtra(*e) : kNone;
    }
    return cp ? DecodedCharacter{2, cp, 0} : kNone;
}

// Only a-z change, so the names compare case-insensitively, e.g. "big5-hkscs" matches
// "BIG5-HKSCS".
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace

DecodedCharacter decodeCharacter(Charset charset, std::string_view bytes) {
    switch (charset) {
        case Charset::utf8: return decodeUtf8(bytes);
        case Charset::utf16le: return decodeUtf16(bytes, true);
        case Charset::utf16be: return decodeUtf16(bytes, false);
        case Charset::gbk: return decodeGbk(bytes);
        case Charset::gb18030: return decodeGb18030(bytes);
        case Charset::big5: return decodeBig5(bytes, false);
        case Charset::big5hkscs: return decodeBig5(bytes, true);
    }
    // Reached only for a value outside the enumerators listed in the switch.
    return kNone;
}

std::optional<Charset> charsetNamed(std::string_view name) {
    // The names and aliases glibc's iconv has for these charsets. "UTF-16"
    // alone (a byte-order mark decides) is left to the system.
    struct Name {
        std::string_view name;
        Charset charset;
    };
    static constexpr std::array<Name, 19> kNames{{
        {"UTF-8", Charset::utf8},
        {"UTF8", Charset::utf8},
        {"UTF-16LE", Charset::utf16le},
        {"UTF16LE", Charset::utf16le},
        {"UTF-16BE", Charset::utf16be},
        {"UTF16BE", Charset::utf16be},
        {"GBK", Charset::gbk},
        {"CP936", Charset::gbk},
        {"MS936", Charset::gbk},
        {"WINDOWS-936", Charset::gbk},
        {"GB13000", Charset::gbk},
        {"GB18030", Charset::gb18030},
        {"BIG5", Charset::big5},
        {"BIG-5", Charset::big5},
        {"BIG-FIVE", Charset::big5},
        {"BIGFIVE", Charset::big5},
        {"CN-BIG5", Charset::big5},
        {"BIG5-HKSCS", Charset::big5hkscs},
        {"BIG5HKSCS", Charset::big5hkscs},
    }};
    // Linear search over the 19 names; an unlisted name such as "UTF-16" gives nullopt.
    const std::string upper = upperAscii(name);
    for (const Name& n : kNames)
        if (upper == n.name) return n.charset;
    // glibc also calls plain Big5 CP950.
    if (upper == "CP950") return Charset::big5;
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example, 0x4E2D gives E4 B8 AD.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8FromCharset(Charset charset, std::string_view bytes, std::string_view replacement) {
    std::string out;
    // Room for half again the input size up front, to limit regrowth as multi-byte output is
    // appended.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const DecodedCharacter c = decodeCharacter(charset, bytes.substr(i));
        // Both kNone and kTooFew take this branch and skip one byte, so a UTF-8 E4 B8 cut off at
        // the end gives two replacements: E4 is too few, and B8 starts no character.
        if (c.length <= 0) {
            out.append(replacement);
            ++i;
            continue;
        }
        appendUtf8(out, c.codePoint);
        // Set only for the Big5-HKSCS codes that read as two code points.
        if (c.second) appendUtf8(out, c.second);
        i += static_cast<std::size_t>(c.length);
    }
    return out;
}

}  // namespace kestrune::text
