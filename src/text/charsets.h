// Reading text in the charsets books and pages come in, by the program's own
// code on every system: UTF-8, UTF-16, GBK, GB18030 (two- and four-byte
// codes), Big5 and Big5-HKSCS. The double-byte charsets read exactly as
// glibc's iconv reads them (their tables were made from it), so a book or a
// page converts to the same bytes wherever the program runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::text {

enum class Charset { utf8, utf16le, utf16be, gbk, gb18030, big5, big5hkscs };

// One character read from the start of some bytes.
struct DecodedCharacter {
    // Bytes it took; 0 when the bytes start no character, -1 when they are
    // too few to tell (more bytes could still make a character).
    int length = 0;
    char32_t codePoint = 0;
    char32_t second = 0;  // a few Big5-HKSCS codes read as two code points
};

// bytes must not be empty.
DecodedCharacter decodeCharacter(Charset charset, std::string_view bytes);

// The charset for a name iconv gives it ("GB18030", "big5", "UTF8", ...; any
// letter case); nullopt for a charset read by the system instead.
std::optional<Charset> charsetNamed(std::string_view name);

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// The whole of bytes to UTF-8; each byte that starts no character (or a
// sequence cut off at the end) becomes the replacement, and reading goes on
// at the byte after it.
std::string utf8FromCharset(Charset charset, std::string_view bytes, std::string_view replacement);

}  // namespace kestrune::text
