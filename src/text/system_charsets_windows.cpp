// The Windows body: code pages (MultiByteToWideChar) for the charsets the
// program has no decoder of its own for, _strtod_l for numbers.
#include <windows.h>

#include <array>
#include <clocale>
#include <cstdlib>

#include "text/charsets.h"
#include "text/system_charsets.h"

namespace kestrune::text::system {
namespace {

// iconv's names for the charsets a page may still name, and the code page
// that reads them.
unsigned codePageNamed(const std::string& charset) {
    struct Name {
        const char* name;
        unsigned codePage;
    };
    static constexpr std::array<Name, 32> kNames{{
        {"US-ASCII", 20127},    {"ASCII", 20127},       {"ANSI_X3.4-1968", 20127}, {"ISO-8859-1", 28591},
        {"ISO8859-1", 28591},   {"LATIN1", 28591},      {"ISO-8859-2", 28592},     {"ISO-8859-5", 28595},
        {"ISO-8859-7", 28597},  {"ISO-8859-15", 28605}, {"WINDOWS-1250", 1250},    {"WINDOWS-1251", 1251},
        {"WINDOWS-1252", 1252}, {"WINDOWS-1253", 1253}, {"WINDOWS-1254", 1254},    {"WINDOWS-1257", 1257},
        {"CP1250", 1250},       {"CP1251", 1251},       {"CP1252", 1252},          {"KOI8-R", 20866},
        {"KOI8-U", 21866},      {"SHIFT_JIS", 932},     {"SHIFT-JIS", 932},        {"SJIS", 932},
        {"CP932", 932},         {"WINDOWS-31J", 932},   {"EUC-JP", 20932},         {"EUC-KR", 51949},
        {"CP949", 949},         {"UHC", 949},           {"EUC-CN", 20936},         {"GB_2312-80", 20936},
    }};
    std::string upper = charset;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    for (const Name& n : kNames)
        if (upper == n.name) return n.codePage;
    return 0;
}

void appendUtf16(std::string& out, const wchar_t* units, int count) {
    for (int i = 0; i < count; ++i) {
        char32_t u = static_cast<char16_t>(units[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00);
        appendUtf8(out, u);
    }
}

}  // namespace

std::optional<std::string> utf8FromCharset(std::string_view bytes, const std::string& charset) {
    const unsigned codePage = codePageNamed(charset);
    if (codePage == 0 || !IsValidCodePage(codePage)) return std::nullopt;
    std::string utf8;
    if (bytes.empty()) return utf8;
    // The whole text at once when it is all readable.
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (units > 0) {
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), units);
        appendUtf16(utf8, wide.data(), units);
        return utf8;
    }
    // Else a character at a time: a byte that starts none becomes "?".
    wchar_t wide[8];
    for (std::size_t i = 0; i < bytes.size();) {
        int taken = 0, got = 0;
        for (int n = 1; n <= 4 && i + static_cast<std::size_t>(n) <= bytes.size() && got <= 0; ++n) {
            got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data() + i, n, wide, 8);
            taken = n;
        }
        if (got > 0) {
            appendUtf16(utf8, wide, got);
            i += static_cast<std::size_t>(taken);
        } else {
            utf8 += '?';
            ++i;
        }
    }
    return utf8;
}

double strtodC(const char* text) {
    // strtod reads by the process's locale; this reads by "C".
    static const _locale_t c = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(text, nullptr, c);
}

}  // namespace kestrune::text::system
