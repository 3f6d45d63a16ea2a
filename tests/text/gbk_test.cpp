/*
 * Fixes the GBK text helpers case by case: conversions between GBK and UTF-8, UTF-16 or a named
 * charset, and searching, replacing, reading and writing numbers, splitting and trimming. One rule
 * runs through them: a byte from 0x81 to 0xFE starts a two-byte character. The scanning functions
 * step over that pair, so a match, separator or space is found only where a character starts, even
 * when a trail byte looks like ASCII. Input is written with the _gbk literal, which turns UTF-8
 * source text into GBK bytes. Each group is a table run under SCOPED_TRACE.
 */
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/utf8_check.h"

using namespace kestrune::text;
using namespace kestrune::text::literals;

using kestrune::testing::wellFormedUtf8;

namespace {

// This is the same cast as in the charset tests: it lets a u8 literal's bytes be compared as a
// std::string.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// ---- conversions ---------------------------------------------------------------

TEST(GbkConversion, Literals) {
    // These eight bytes are four two-byte characters. The round trip through utf8FromGbk must give
    // back the source text unchanged.
    const std::string g = u8"知轩藏书"_gbk;
    EXPECT_EQ(g, "\xD6\xAA\xD0\xF9\xB2\xD8\xCA\xE9");
    EXPECT_EQ(utf8FromGbk(g), u8s(u8"知轩藏书"));
}

TEST(GbkConversion, FromUtf8) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"ASCII", "abc 123", "abc 123"},
        {"Chinese", u8s(u8"中文"), "\xD6\xD0\xCE\xC4"},
        {"full-width punctuation", u8s(u8"，！"), "\xA3\xAC\xA3\xA1"},
        {"euro sign is the single byte 0x80", u8s(u8"€"), "\x80"},
        {"Hangul is not in GBK", u8s(u8"a한b"), "a?b"},
        {"outside the BMP", u8s(u8"a😀b"), "a?b"},
        {"a byte that is no UTF-8",
         "a\xFF"
         "b",
         "a?b"},
        {"a sequence cut off at the end", "a\xE4\xB8", "a??"},
        {"F5..FF start no sequence",
         "a\xF6\x8F\xB3"
         "b",
         "a???b"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gbkFromUtf8(c.utf8), c.gbk);
    }
}

// A lead byte whose next byte cannot be a trail becomes "?", and that next byte is read again
// alone: "\xD6" "0b" gives "?0b". At the end of the text, a lead byte gives "?" as well.
TEST(GbkConversion, ToUtf8) {
    struct Case {
        const char* name;
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII longer than a block", "0123456789abcdefghij", "0123456789abcdefghij"},
        {"Chinese between ASCII", "x\xD6\xD0\xCE\xC4y", u8s(u8"x中文y")},
        {"euro sign", "\x80", u8s(u8"€")},
        {"0xFF is no GBK byte",
         "a\xFF"
         "b",
         "a?b"},
        {"lead byte at the end", "a\xD6", "a?"},
        {"lead byte before a byte no trail can be",
         "\xD6"
         "0b",
         "?0b"},
        // A NUL after a lead byte is a character of its own, never a trail.
        {"lead byte before a NUL", std::string("a\xD6\0b", 4), std::string("a?\0b", 4)},
        {"euro sign before a NUL", std::string("\x80\0", 2), u8s(u8"€") + std::string(1, '\0')},
        {"pairs around a lead byte before a NUL", std::string("\xD6\xD0\x81\0\xD6\xD0", 6),
         u8s(u8"中?") + std::string(1, '\0') + u8s(u8"中")},
        {"full-width space", "\xA1\xA1", u8s(u8"\u3000")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8FromGbk(c.gbk), c.utf8);
    }
}

// Each lone 0x80 is one byte in GBK and three in UTF-8. In 3000 rounds, 2000 add "\x80" (1 byte
// becomes 3), and 1000 add "\x80\xD6\xD0a" (4 bytes become 3+3+1 = 7). So 6000 input bytes give
// 13000 output bytes, more than twice the input. The reverse conversion must bring back every
// 0x80.
TEST(GbkConversion, EuroSignsGrowTheOutput) {
    // 0x80 alone is the only byte that grows threefold.
    std::string gbk, utf8;
    for (int i = 0; i < 3000; ++i) {
        // A nonzero remainder picks the lone euro sign, so rounds 0, 3, 6 and so on take the
        // longer piece.
        gbk += i % 3 ? "\x80"
                     : "\x80\xD6\xD0"
                       "a";
        utf8 += i % 3 ? u8s(u8"€") : u8s(u8"€中a");
    }
    EXPECT_EQ(utf8FromGbk(gbk), utf8);
    EXPECT_EQ(gbkFromUtf8(utf8), gbk);
}

// Any bytes must give well-formed UTF-8. In two rounds of three every byte has bit 7 set, so the
// input is mostly lead and trail bytes. Lengths run from 0 to 96 through round % 97. The fixed
// seed makes a failing round repeatable from the number printed.
TEST(GbkConversion, RandomBytesGiveWellFormedUtf8) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string s(static_cast<std::size_t>(round % 97), '\0');
        for (char& c : s) c = static_cast<char>(round % 3 ? byte(random) | 0x80 : byte(random));
        ASSERT_TRUE(wellFormedUtf8(utf8FromGbk(s))) << round;
    }
}

// In UTF-16 the emoji is a surrogate pair, and each half, having no GBK code, gives its own "?".
// In UTF-8 the same character gives just one "?". A lone 0xFF gives "?" in UTF-16 as it does in
// UTF-8.
TEST(GbkConversion, Utf16) {
    EXPECT_EQ(utf16FromGbk(u8"知轩a"_gbk), u"知轩a");
    EXPECT_EQ(gbkFromUtf16(u"知轩a"), u8"知轩a"_gbk);
    EXPECT_EQ(gbkFromUtf16(u"a\U0001F600b"), "a??b");  // each surrogate half
    EXPECT_EQ(utf16FromGbk("\xFF"), u"?");
}

// gbkFromCharset returns nullopt only for a name it does not know. Unreadable bytes in a known
// charset still give a value, with "?" for each.
TEST(GbkConversion, FromCharset) {
    EXPECT_EQ(gbkFromCharset(u8s(u8"中文"), "UTF-8"), std::optional<std::string>("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(gbkFromCharset("\xD6\xD0", "gb2312"), std::optional<std::string>("\xD6\xD0"));
    EXPECT_EQ(gbkFromCharset("a\xFF"
                             "b",
                             "UTF-8"),
              std::optional<std::string>("a?b"));
    // Here the unknown name gives no result at all, rather than the text passed through.
    EXPECT_EQ(gbkFromCharset("abc", "no-such-charset"), std::nullopt);
    // Pages that say GB2312 in any spelling use all of GBK: 镕 is not in
    // GB2312 and would come out as "?" and a stray byte.
    for (const char* name : {"GB2312", "gb2312", "Gb2312", "GBK", "gbk", "x-gbk", "X-GBK", "cp936", "CP936"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isGbkCharset(name));
        EXPECT_EQ(gbkFromCharset(u8"朱镕基"_gbk, name), u8"朱镕基"_gbk);
    }
    // Names are matched as whole words from a fixed set, with case ignored, as "Gb2312" and
    // "X-GBK" above show. So "gb", "x-gbk2" and "GB_2312-80" are refused, as is the empty name.
    for (const char* name : {"", "gb18030", "big5", "utf-8", "gb", "x-gbk2", "GB_2312-80"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isGbkCharset(name));
    }
}

// ---- finding -------------------------------------------------------------------

TEST(GbkFind, Table) {
    // Start and the results are 1-based byte positions. A result of -1 means no match. A start
    // below 1 counts as 1.
    struct Case {
        const char* name;
        std::string haystack;
        std::string needle;
        long long start;
        long long exact;
        long long noCase;
    };
    // An empty needle or haystack never matches. The trail-byte cases below show that a match may
    // begin only at a character start, yet inside a match every byte is compared, trail bytes
    // included.
    const Case cases[] = {
        {"first", "abcabc", "bc", 1, 2, 2},
        {"from a start", "abcabc", "bc", 3, 5, 5},
        {"start below 1 counts as 1", "abc", "a", -4, 1, 1},
        {"start past the end", "abc", "c", 9, -1, -1},
        {"not found", "abc", "d", 1, -1, -1},
        {"empty needle", "abc", "", 1, -1, -1},
        {"empty haystack", "", "a", 1, -1, -1},
        {"ASCII case", "xABC", "abc", 1, -1, 2},
        {"full-width letters keep their case", u8"Ａ"_gbk, u8"ａ"_gbk, 1, -1, -1},
        // 中 is D6 D0 and 行 D0 D0: the bytes at 2 spell 行 but start on a
        // trail byte.
        {"never from a trail byte", u8"中行"_gbk, u8"行"_gbk, 1, 3, 3},
        // 乶 is 81 6E: its trail byte is the letter n.
        {"trail byte n is no letter",
         "\x81\x6E"
         "bs",
         "nbs", 1, -1, -1},
        {"trail byte n is no letter without case",
         "\x81\x6E"
         "bs",
         "NBS", 1, -1, -1},
        // Inside a match the bytes compare one by one, letters folded: 乶
        // (81 6E) matches 81 4E when case is ignored.
        {"a letter trail byte folds inside a match", "\x81\x6E", "\x81\x4E", 1, -1, 1},
        {"Chinese", u8"知轩藏书"_gbk, u8"藏书"_gbk, 1, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findText(c.haystack, c.needle, c.start), c.exact);
        EXPECT_EQ(findTextNoCase(c.haystack, c.needle, c.start), c.noCase);
        // containsText must say yes exactly when findText, from its default start, finds a
        // positive position.
        EXPECT_EQ(containsText(c.haystack, c.needle), findText(c.haystack, c.needle) > 0);
    }
}

// findLastText gives the 1-based position of the last match. For "a,b,c" the last comma is byte 4.
// In 中行中, D6 D0 D0 D0 D6 D0, the character 行 starts at byte 3.
TEST(GbkFind, Last) {
    EXPECT_EQ(findLastText("a,b,c", ","), 4);
    EXPECT_EQ(findLastText("abc", ","), -1);
    EXPECT_EQ(findLastText(u8"中行中"_gbk, "\xD0\xD0"), 3);
}

// Only ASCII letters at character starts are lowered.
TEST(GbkFind, LowerCaseLeavesTrailBytes) {
    // 81 41: the trail byte is the letter A and stays.
    EXPECT_EQ(toLowerAscii("AbC\x81\x41Z"), "abc\x81\x41z");
}

// ---- replacing -----------------------------------------------------------------

TEST(GbkReplace, Pairs) {
    // Unset options take the defaults that the first cases show: every match, from byte 1, with
    // case ignored.
    struct Case {
        const char* name;
        std::string text;
        std::optional<long long> count;
        std::optional<long long> start;
        std::optional<bool> caseSensitive;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string expected;
    };
    // Pairs are applied in order, each to the result of the one before: "abc" becomes "bbc" after
    // a→b and "ccc" after b→c. Count applies to each pair separately. Replaced text is not scanned
    // again, which is why "&nb&nbsp;sp;" becomes "&nbsp;".
    const Case cases[] = {
        {"all, case ignored by default", "aAa", {}, {}, {}, {{"a", "x"}}, "xxx"},
        {"case kept when asked", "aAa", {}, {}, true, {{"a", "x"}}, "xAx"},
        {"case ignored when asked", "aAa", {}, {}, false, {{"A", "x"}}, "xxx"},
        {"count", "aaaa", 2, {}, {}, {{"a", "x"}}, "xxaa"},
        {"count per pair", "aabb", 1, {}, {}, {{"a", "x"}, {"b", "y"}}, "xayb"},
        {"start", "aaaa", {}, 3, {}, {{"a", "x"}}, "aaxx"},
        {"start 0 means 1", "aa", {}, 0, {}, {{"a", "x"}}, "xx"},
        {"start at the last byte", "aaa", {}, 3, {}, {{"a", "x"}}, "aax"},
        {"start beyond the end", "aaa", {}, 4, {}, {{"a", "x"}}, "aaa"},
        {"start and count", "aaaaa", 2, 2, {}, {{"a", "x"}}, "axxaa"},
        {"pairs one after the other", "abc", {}, {}, {}, {{"a", "b"}, {"b", "c"}}, "ccc"},
        {"five pairs", "12345", {}, {}, {}, {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}, "abcde"},
        {"empty text", "", {}, {}, {}, {{"a", "x"}}, ""},
        {"empty find", "abc", {}, {}, {}, {{"", "x"}}, "abc"},
        {"longer replacement is not scanned again", "aa", {}, {}, {}, {{"a", "aa"}}, "aaaa"},
        {"a deletion can join a new match", "&nb&nbsp;sp;", {}, {}, {}, {{"&nbsp;", ""}}, "&nbsp;"},
        {"Chinese", u8"中文中"_gbk, {}, {}, {}, {{u8"中"_gbk, "-"}}, u8"-文-"_gbk},
        {"never from a trail byte", u8"中行"_gbk, {}, {}, {}, {{u8"行"_gbk, "x"}}, u8"中x"_gbk},
        {"trail byte n",
         "\x81\x6E"
         "bs nbs",
         {},
         {},
         {},
         {{"nbs", ""}},
         "\x81\x6E"
         "bs "},
        // A start on a second byte steps from there, as the bytes say.
        {"start on a trail byte", u8"中行"_gbk, {}, 2, {}, {{"\xD0\xD0", "x"}}, "\xD6x\xD0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextPair> pairs;
        for (const auto& [find, replacement] : c.pairs) pairs.push_back({find, replacement});
        std::string result;
        // replaceTextPairs takes its pairs as a braced list, so the vector is spread into one by
        // its size. Only 1, 2 and 5 pairs occur in the table, and any other size fails the case.
        switch (pairs.size()) {
            case 1: result = replaceTextPairs(c.text, c.count, c.start, c.caseSensitive, {pairs[0]}); break;
            case 2: result = replaceTextPairs(c.text, c.count, c.start, c.caseSensitive, {pairs[0], pairs[1]}); break;
            case 5:
                result = replaceTextPairs(c.text, c.count, c.start, c.caseSensitive,
                                          {pairs[0], pairs[1], pairs[2], pairs[3], pairs[4]});
                break;
            default: FAIL() << "pairs";
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST(GbkReplace, All) {
    // Unlike replaceTextPairs, whose default ignores case, replaceAll matches case exactly.
    EXPECT_EQ(replaceAll("aAa", "a", "b"), "bAb");  // exact
    EXPECT_EQ(replaceAll(u8"#引号x#引号"_gbk, u8"#引号"_gbk, "\""), "\"x\"");
}

// ---- numbers -------------------------------------------------------------------

TEST(GbkNumbers, Atoi) {
    // atoiText skips leading ASCII whitespace and full-width spaces, then reads an optional sign
    // and digits. Full-width digits and minus count like ASCII ones and may be mixed: "1２3页" gives
    // 123. It stops at the first other character, so "共37页" gives 0. The result saturates at the
    // int limits, and 25 leading zeros still give 42.
    struct Case {
        std::string text;
        long long value;
    };
    const Case cases[] = {
        {"123", 123},
        {"  42abc", 42},
        {"\t\n 5", 5},
        {"-7", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {u8"１２３"_gbk, 123},
        {u8"　１２"_gbk, 12},
        {u8"－３"_gbk, -3},
        {u8"1２3页"_gbk, 123},
        {"12 3", 12},
        {u8"共37页"_gbk, 0},
        // A 32-bit int's range, saturated at both ends.
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {u8"９９９９９９９９９９９"_gbk, INT_MAX},
        {"000000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atoiText(c.text), c.value);
    }
}

// atof reads the text as it stands: full-width digits and a full-width
// space are no number to it.
TEST(GbkNumbers, Atof) {
    // "1.５" gives 1 because reading stops at the first full-width byte. "0x1p" gives 1: an
    // exponent marker with no digits after it is not read. "0x1p-2000" underflows to 0.
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"1.5", 1.5},
        {"  1.25abc", 1.25},
        {"1.3.1", 1.3},
        {"-2", -2},
        {"abc", 0},
        {"", 0},
        {u8"１.５"_gbk, 0},
        {u8"1.５"_gbk, 1},
        {u8"　1.5"_gbk, 0},
        {u8"1２"_gbk, 1},
        // What C's atof reads besides decimals, which Windows' strtod does not.
        {"0x1A", 26},
        {" -0x1p3", -8},
        {"0X.8p1", 1},
        {"0x", 0},
        {"0xg", 0},
        {"0x1p", 1},
        {"0x1p99999", std::numeric_limits<double>::infinity()},
        {"0x1p-2000", 0},
        {"0x" + std::string(300, 'f') + "p-1", std::numeric_limits<double>::infinity()},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"+INFx", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(atofText(c.text), c.value);
    }
    // A NaN is checked with isnan, since EXPECT_DOUBLE_EQ never finds two NaNs equal.
    EXPECT_TRUE(std::isnan(atofText("nan")));
    EXPECT_TRUE(std::isnan(atofText(" -NaN(12)")));
    // EXPECT_DOUBLE_EQ cannot tell -0 from 0, so the sign of "-nan" and of the underflowed
    // "-0x1p-2000" is checked with signbit.
    EXPECT_TRUE(std::signbit(atofText("-nan")));
    EXPECT_TRUE(std::signbit(atofText("-0x1p-2000")));
}

TEST(GbkNumbers, Format) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.1 + 0.2 is 0.30000000000000004, and at 13 significant digits it rounds to "0.3". 1.0 / 3
    // gives thirteen threes, and the smallest subnormal number is printed to 13 digits.
    const Case cases[] = {
        {1.5, "1.5"},
        {2, "2"},
        {0.05, "0.05"},
        {1.234, "1.234"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.3333333333333"},
        {-2.5, "-2.5"},
        {1e20, "1e+20"},
        {0, "0"},
        // The whole of "%.13g": integers, the switch to an exponent at 13
        // digits and below 1e-4, two exponent digits at least, rounding.
        {-0.0, "-0"},
        {42, "42"},
        {-7, "-7"},
        {1234567, "1234567"},
        {1e12, "1000000000000"},
        {1e13, "1e+13"},
        {123456789012345.0, "1.234567890123e+14"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {0.00012345678901234, "0.0001234567890123"},
        {2.0 / 3, "0.6666666666667"},
        {-1e20, "-1e+20"},
        {1e100, "1e+100"},
        {2.5e-300, "2.5e-300"},
        {4.9e-324, "4.940656458412e-324"},
        {1.7976931348623157e308, "1.797693134862e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatNumber(c.value), c.text);
    }
}

// A window toolkit sets the locale from the environment (setlocale(LC_ALL,
// "")), and a German one writes "1,5": numbers must not follow it.
TEST(GbkNumbers, IndependentOfTheLocale) {
    // The locale name is copied into a string because a later setlocale call may overwrite the
    // buffer the returned pointer points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    struct Restore {
        std::string locale;
        // The destructor puts the locale back even when an ASSERT below leaves the test early.
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{before};
    // The POSIX name, else the Windows one.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "German_Germany"))
        << "the locale de_DE.UTF-8 is missing: scripts/setup generates it";
    // This check confirms the German locale really writes a comma, so the checks below show the
    // number functions ignore it.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(formatNumber(1.5), "1.5");
    EXPECT_EQ(formatNumber(-1234.25), "-1234.25");
    EXPECT_EQ(formatNumber(1e-5), "1e-05");
    EXPECT_DOUBLE_EQ(atofText("1.5"), 1.5);
}

// ---- split and trim --------------------------------------------------------------

TEST(GbkSplit, Table) {
    // No empty piece follows a final separator, and empty text gives no pieces. A lone "," gives
    // one empty piece, the one before it. A separator can be longer than one byte, and is found
    // only at a character start.
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"empty pieces between separators", "a,b,,c", ",", {"a", "b", "", "c"}},
        {"no empty last piece", "a,b,", ",", {"a", "b"}},
        {"leading separator", ",a", ",", {"", "a"}},
        {"empty text", "", ",", {}},
        {"no separator", "abc", ",", {"abc"}},
        {"longer separator", "a\r\nb\r\n\r\nc", "\r\n", {"a", "b", "", "c"}},
        {"separator only", ",", ",", {""}},
        // 81 7C: the trail byte is "|".
        {"never at a trail byte", "\x81\x7C|b", "|", {"\x81\x7C", "b"}},
        {"Chinese separator", u8"甲、乙"_gbk, u8"、"_gbk, {u8"甲"_gbk, u8"乙"_gbk}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitText(c.text, c.separator), c.pieces);
    }
}

// trimSpaces removes ASCII spaces and full-width spaces (A1 A1) from both ends, and removeSpaces
// removes them everywhere. Tabs stay. In "\xB0\xA1\xA1a", B0 A1 is one character and A1 61
// another, so no full-width space starts anywhere in it.
TEST(GbkSpaces, TrimAndRemove) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
        std::string removed;
    };
    const Case cases[] = {
        {"ASCII spaces", "  a b  ", "a b", "ab"},
        {"full-width spaces", u8"　a　b　"_gbk, u8"a　b"_gbk, "ab"},
        {"only spaces", u8" 　 "_gbk, "", ""},
        {"empty", "", "", ""},
        {"tabs are not spaces", "\ta ", "\ta", "\ta"},
        // B0 A1 is 啊; the A1 A1 that follows it is its trail byte and an
        // A1 with the letter a, no full-width space.
        {"A1 A1 across a character",
         "\xB0\xA1\xA1"
         "a",
         "\xB0\xA1\xA1"
         "a",
         "\xB0\xA1\xA1"
         "a"},
        // A lead byte takes the space after it as its second byte.
        {"space after a lead byte", "a\x81 ", "a\x81 ", "a\x81 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimSpaces(c.text), c.trimmed);
        EXPECT_EQ(removeSpaces(c.text), c.removed);
    }
}

// halfWidth maps A3 A1 to A3 FE onto ASCII by taking 0x80 from the trail byte: A3 FE gives 0x7E,
// "~". It also maps A1 A1 to a plain space.
TEST(GbkSpaces, HalfWidth) {
    // A3 A1..A3 FE and A1 A1; the last of the range, A3 FE, is "~".
    EXPECT_EQ(halfWidth(u8"ＡＢ１！　中"_gbk + "\xA3\xFE"), "AB1! " + u8"中"_gbk + "~");
    // A3 A1 found across a character boundary is not a full-width "!".
    EXPECT_EQ(halfWidth("\xB0\xA3\xA3\xA1"), "\xB0\xA3!");
}

}  // namespace
