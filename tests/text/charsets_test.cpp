// The charsets a book or a page comes in, read by the program's own code:
// the UTF-8 each input gives is fixed here, so the same table run on every
// system shows they all read alike (on POSIX systems charsets_posix_test
// checks the same decoders against iconv).
#include "text/charsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/gbk.h"

using namespace kestrune::text;

namespace {

// Char8_t literals cannot be compared with a std::string directly, so the cast reads the same
// UTF-8 bytes as plain chars for comparison with what utf8FromCharset returns.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The cases fix how many bytes a refused code uses up. Only the byte that cannot start a character
// becomes "?", and what follows is read again. For example, GB18030 "\x84\x31\xA5\x30" lies past
// the BMP codes: 84 gives "?", 31 reads as "1", A5 gives "?" because 30 cannot follow it, and 30
// reads as "0", giving "?1?0".
TEST(Charsets, EachInputReadsAsFixedHere) {
    struct Case {
        const char* name;
        Charset charset;
        // Inputs that hold a zero byte, as in the UTF-16 cases, are built with an explicit length,
        // since a plain literal would end at the first NUL.
        std::string bytes;
        std::string utf8;  // a byte that starts no character: "?"
    };
    // The same bytes are held to different answers per charset. A2 E3 is no character in GBK but
    // is the euro sign in GB18030. 0x80 alone is the euro sign in GBK, "?" in GB18030 and U+0080
    // in Big5-HKSCS. 88 62 is two code points in Big5-HKSCS and "?b" in Big5.
    const std::vector<Case> cases = {
        {"GBK", Charset::gbk, "\xD6\xD0\xCE\xC4", u8s(u8"中文")},
        {"GBK: 0x80 alone is the euro sign", Charset::gbk, "\x80", u8s(u8"€")},
        {"GBK: A1 AA is the em dash", Charset::gbk, "\xA1\xAA", u8s(u8"—")},
        {"GBK: A2 E3 is no character", Charset::gbk, "\xA2\xE3", "??"},
        {"GBK: no character at A1 40, its trail byte read again", Charset::gbk, "\xA1\x40", "?@"},
        {"GBK: a trail byte 7F", Charset::gbk, "\xD6\x7F", "?\x7F"},
        {"GBK: FF amid text", Charset::gbk,
         "A\xD6\xD0\xFF"
         "B",
         u8s(u8"A中?B")},
        {"GBK: a lead byte cut off", Charset::gbk, "\xD6", "?"},
        {"GB18030: two bytes", Charset::gb18030, "\xD6\xD0\xCE\xC4", u8s(u8"中文")},
        {"GB18030: A2 E3 is the euro sign", Charset::gb18030, "\xA2\xE3", u8s(u8"€")},
        {"GB18030: 0x80 and 0xFF alone", Charset::gb18030, "\x80\xFF", "??"},
        {"GB18030: user-defined codes are private use", Charset::gb18030, "\xAA\xA1", "\xEE\x80\x80"},
        {"GB18030: FE 51 is beyond the BMP in two bytes", Charset::gb18030, "\xFE\x51", u8s(u8"𠂇")},
        {"GB18030: the first four-byte code", Charset::gb18030, "\x81\x30\x81\x30", "\xC2\x80"},
        {"GB18030: a four-byte code amid the ranges", Charset::gb18030, "\x81\x35\xF4\x37", "\xEE\x9F\x87"},
        {"GB18030: the last BMP code", Charset::gb18030, "\x84\x31\xA4\x39", "\xEF\xBF\xBF"},
        {"GB18030: past the BMP codes, nothing", Charset::gb18030, "\x84\x31\xA5\x30", "?1?0"},
        {"GB18030: U+10000", Charset::gb18030, "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},
        {"GB18030: U+20000", Charset::gb18030, "\x95\x32\x82\x36", u8s(u8"𠀀")},
        {"GB18030: U+10FFFF", Charset::gb18030, "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
        {"GB18030: past U+10FFFF", Charset::gb18030, "\xE3\x32\x9A\x36", "?2?6"},
        {"GB18030: a four-byte code with a bad third byte", Charset::gb18030, "\x81\x30\x20\x30", "?0 0"},
        {"GB18030: four bytes cut off after one, two, three", Charset::gb18030, "\x81", "?"},
        {"GB18030: ... two", Charset::gb18030, "\x81\x30", "?0"},
        {"GB18030: ... three", Charset::gb18030, "\x81\x30\x81", "?0?"},
        {"Big5-HKSCS", Charset::big5hkscs, "\xA4\xA4\xA4\xE5", u8s(u8"中文")},
        {"Big5-HKSCS: a code that reads as two code points", Charset::big5hkscs, "\x88\x62", "\xC3\x8A\xCC\x84"},
        {"Big5-HKSCS: beyond the BMP", Charset::big5hkscs, "\xFA\x40", u8s(u8"𠕇")},
        {"Big5-HKSCS: A1 45", Charset::big5hkscs, "\xA1\x45", u8s(u8"•")},
        {"Big5-HKSCS: 0x80 alone", Charset::big5hkscs, "\x80", "\xC2\x80"},
        {"Big5-HKSCS: a lead byte cut off, a trail byte 7F", Charset::big5hkscs, "\xA4\x7F\xA4", "?\x7F?"},
        {"Big5: the same where they agree", Charset::big5, "\xA4\xA4\xA4\xE5", u8s(u8"中文")},
        {"Big5: no Hong Kong additions", Charset::big5, "\x88\x62\xFA\x40", "?b?@"},
        {"Big5: A1 45", Charset::big5, "\xA1\x45", u8s(u8"‧")},
        {"Big5: A1 C3, which Big5-HKSCS lacks", Charset::big5, "\xA1\xC3", u8s(u8"￣")},
        {"UTF-16LE with a byte-order mark, which is kept", Charset::utf16le, "\xFF\xFE\x2D\x4E", u8s(u8"\uFEFF中")},
        {"UTF-16LE without", Charset::utf16le, std::string("A\0\x2D\x4E", 4), u8s(u8"A中")},
        {"UTF-16LE: a surrogate pair", Charset::utf16le, std::string("\x40\xD8\x00\xDC", 4), u8s(u8"𠀀")},
        {"UTF-16LE: a low surrogate alone", Charset::utf16le, std::string("\x00\xDC\x41\x00", 4), u8s(u8"?䇜?")},
        {"UTF-16LE: a high surrogate cut off", Charset::utf16le, "\x40\xD8", "??"},
        {"UTF-16LE: an odd byte at the end", Charset::utf16le, "\x2D\x4E\x87\x65\x80", u8s(u8"中文?")},
        {"UTF-16BE with a byte-order mark", Charset::utf16be, "\xFE\xFF\x4E\x2D", u8s(u8"\uFEFF中")},
        {"UTF-16BE: a surrogate pair", Charset::utf16be, std::string("\xD8\x40\xDC\x00", 4), u8s(u8"𠀀")},
        {"UTF-16BE: an odd byte", Charset::utf16be, "\x4E", "?"},
        {"UTF-8", Charset::utf8, u8s(u8"中𠀀"), u8s(u8"中𠀀")},
        {"UTF-8: a surrogate", Charset::utf8, "\xED\xA0\x80", "???"},
        {"UTF-8: past U+10FFFF", Charset::utf8, "\xF4\x90\x80\x80", "????"},
        {"UTF-8: overlong", Charset::utf8, "\xC0\x80", "??"},
        {"UTF-8: cut off", Charset::utf8, "\xE4\xB8", "??"},
        {"empty", Charset::gb18030, "", ""},
    };
    // The table is checked with EXPECT rather than ASSERT, so one wrong case does not hide the
    // ones after it.
    for (const Case& c : cases) {
        // The case name is attached to any failure below, since many cases share the same bytes.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8FromCharset(c.charset, c.bytes, "?"), c.utf8);
    }
}

// Here the charset is given by name, as a page declares it, in any spelling the program accepts,
// and the result is GBK. Characters GBK lacks become "?". For example, GB18030's four-byte U+20000
// in the first case gives "?", while its A2 E3, the euro sign, becomes the single GBK byte 0x80.
TEST(Charsets, PagesInOtherCharsetsBecomeGbk) {
    using namespace kestrune::text::literals;
    struct Case {
        const char* charset;
        std::string bytes;
        std::string gbk;
    };
    const std::vector<Case> cases = {
        {"GB18030", "\xD6\xD0\x95\x32\x82\x36\xA2\xE3", "\xD6\xD0?\x80"},
        {"big5", "\xA4\xA4\xA4\xE5", u8"中文"_gbk},
        // Ê and the macron GBK lacks: one "?" each.
        {"Big5-HKSCS", "\xA4\xA4\x88\x62", u8"中"_gbk + "??"},
        {"utf-16le", std::string("\x2D\x4E", 2), u8"中"_gbk},
        {"UTF8", "\xE4\xB8\xAD\xFF", u8"中"_gbk + "?"},
    };
    // Each name in the table is one gbkFromCharset knows, so every call must give a value, not
    // nullopt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        // The expected GBK is wrapped in std::optional because gbkFromCharset returns nullopt for
        // a name it does not know.
        EXPECT_EQ(gbkFromCharset(c.bytes, c.charset), std::optional<std::string>(c.gbk));
    }
}

}  // namespace
