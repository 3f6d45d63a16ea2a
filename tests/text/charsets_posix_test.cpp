// The program's own decoders against glibc's iconv, which they stand in for
// on systems without it: every two-byte code, every GB18030 four-byte code
// and random bytes must read the same, the bytes neither can read included.
// (iconv is here only as the reference, hence a test for POSIX systems.)
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/charsets.h"
#include "text/gbk.h"
#include "text/system_charsets.h"

using namespace kestrune::text;

namespace {

struct Named {
    Charset charset;
    const char* iconvName;
};
const std::vector<Named> kDoubleByte = {
    {Charset::gbk, "CP936"},
    {Charset::gb18030, "GB18030"},
    {Charset::big5, "BIG5"},
    {Charset::big5hkscs, "BIG5-HKSCS"},
};

// What iconv makes of the bytes, each byte it cannot read turned into "?".
std::string iconvUtf8(std::string_view bytes, const char* name) {
    std::optional<std::string> utf8 = system::utf8FromCharset(bytes, name);
    EXPECT_TRUE(utf8) << name;
    return utf8.value_or("");
}

std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        static const char* digits = "0123456789ABCDEF";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(CharsetsAgainstIconv, EveryTwoByteCodeReadsAsIconvReadsIt) {
    // Each code alone, then with a neighbour that shows how many bytes a
    // refused code took; all of them in one text as well.
    for (const Named& n : kDoubleByte) {
        SCOPED_TRACE(n.iconvName);
        std::string all;
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            for (int trail = 0; trail <= 0xFF; ++trail) {
                const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                for (const std::string& text : {code, code + "\xA4", "a" + code + "b"})
                    ASSERT_EQ(utf8FromCharset(n.charset, text, "?"), iconvUtf8(text, n.iconvName)) << hex(text);
                all += code;
            }
        }
        EXPECT_TRUE(utf8FromCharset(n.charset, all, "?") == iconvUtf8(all, n.iconvName));
    }
}

TEST(CharsetsAgainstIconv, EveryGb18030FourByteCodeReadsAsIconvReadsIt) {
    // 1.6 million codes, in texts of one first byte each: those beyond the
    // BMP, the unassigned ones between, and what a refused code leaves.
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
        std::string text;
        for (int b2 = 0x30; b2 <= 0x39; ++b2)
            for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (int b4 = 0x30; b4 <= 0x39; ++b4)
                    text +=
                        {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3), static_cast<char>(b4)};
        ASSERT_TRUE(utf8FromCharset(Charset::gb18030, text, "?") == iconvUtf8(text, "GB18030")) << std::hex << b1;
    }
}

TEST(CharsetsAgainstIconv, RandomBytesReadAsIconvReadsThem) {
    struct Case {
        Charset charset;
        const char* iconvName;
    };
    const std::vector<Case> cases = {
        {Charset::gbk, "CP936"},        {Charset::gb18030, "GB18030"},
        {Charset::big5, "BIG5"},        {Charset::big5hkscs, "BIG5-HKSCS"},
        {Charset::utf16le, "UTF-16LE"}, {Charset::utf16be, "UTF-16BE"},
        {Charset::utf8, "UTF-8"},
    };
    std::mt19937 random(27);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconvName);
        for (int round = 0; round < 200; ++round) {
            // Mostly high bytes, with the digits GB18030's four-byte codes
            // and the surrogates UTF-16 pairs are made of.
            std::string text(1 + round * 13 % 500, '\0');
            for (char& b : text) {
                const unsigned r = random();
                b = static_cast<char>(r % 4 == 0 ? 0x30 + (r >> 8) % 10 : r % 4 == 1 ? 0xD8 + (r >> 8) % 8 : r >> 8);
            }
            if (c.charset == Charset::utf8) {
                // iconv passes some ill-formed UTF-8 on that the program
                // then refuses; what counts is the GBK that comes out.
                ASSERT_EQ(gbkFromUtf8(utf8FromCharset(c.charset, text, "?")), gbkFromUtf8(iconvUtf8(text, "UTF-8")))
                    << hex(text);
            } else {
                ASSERT_EQ(utf8FromCharset(c.charset, text, "?"), iconvUtf8(text, c.iconvName)) << hex(text);
            }
        }
    }
}

TEST(CharsetsAgainstIconv, NamesAreIconvsNames) {
    // Every name the program reads itself is one iconv knows, for the same
    // charset: a text of every two-byte code reads the same both ways.
    const std::vector<std::string> names = {"utf-8",   "UTF8",    "utf-16le", "UTF16LE",    "utf-16be",
                                            "UTF16BE", "gbk",     "cp936",    "MS936",      "windows-936",
                                            "GB13000", "gb18030", "big5",     "BIG-5",      "big-five",
                                            "BIGFIVE", "cn-big5", "CP950",    "big5-hkscs", "BIG5HKSCS"};
    std::string all;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x30; trail <= 0xFF; ++trail) all += {static_cast<char>(lead), static_cast<char>(trail)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::optional<Charset> charset = charsetNamed(name);
        ASSERT_TRUE(charset);
        EXPECT_TRUE(gbkFromUtf8(utf8FromCharset(*charset, all, "?")) == gbkFromUtf8(iconvUtf8(all, name.c_str())));
    }
    EXPECT_FALSE(charsetNamed("UTF-16"));
    EXPECT_FALSE(charsetNamed("ISO-8859-1"));
}

}  // namespace
