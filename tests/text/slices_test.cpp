/*
 * Checks the substring helpers textAfterLast, textBefore and textBetween on ASCII, GBK literals
 * and header-like text: a miss gives an empty string, the optional start position is 1-based, and
 * a trailing true makes the search ignore case.
 */
#include "text/slices.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

using namespace kestrune::text;
using namespace kestrune::text::literals;

TEST(TextSlices, AfterLastBeforeBetween) {
    EXPECT_EQ(textAfterLast("a: b: c", ": "), "c");
    // A missing separator gives an empty string, and so does a separator at the very end.
    EXPECT_EQ(textAfterLast("abc", ": "), "");
    EXPECT_EQ(textAfterLast("abc: ", ": "), "");

    EXPECT_EQ(textBefore("Set-Cookie: a=1", ": "), "Set-Cookie");
    EXPECT_EQ(textBefore("abc", ":"), "");
    // The start is 1-based: from position 3 the first ":" found is the one at position 4, so "a:b"
    // comes back.
    EXPECT_EQ(textBefore("a:b:c", ":", 3), "a:b");
    EXPECT_EQ(textBefore("a:b:c", ":", -5), "a");  // a start below 1 counts as 1
    // Matching is case-sensitive by default, so "X" is passed over and the lowercase "x" ends the
    // result; with the fourth argument true, "X" matches first and only "a" is left.
    EXPECT_EQ(textBefore("aXbxc", "x"), "aXb");
    EXPECT_EQ(textBefore("aXbxc", "x", std::nullopt, true), "a");

    const std::string quoted = "a=\"5\"";
    EXPECT_EQ(textBetween(quoted, u8"#引号"_gbk, u8"#引号"_gbk), "5");
    EXPECT_EQ(textBetween("Set-Cookie: sid=9; path=/", "Set-Cookie:", ";"), " sid=9");
    // Adjacent markers give an empty result, and a missing opening or closing marker gives an
    // empty result too.
    EXPECT_EQ(textBetween("ab", "a", "b"), "");
    EXPECT_EQ(textBetween("abc", "x", "c"), "");
    EXPECT_EQ(textBetween("abc", "a", "x"), "");
    // From start 3 the first "[" is the one at position 4, so the second bracket's content comes
    // out.
    EXPECT_EQ(textBetween("[1][2]", "[", "]", 3), "2");
    // With the default case sensitivity "USER-AGENT" does not match; the true flag finds it and
    // returns everything up to the CRLF, leading space included.
    EXPECT_EQ(textBetween("USER-AGENT: X\r\n", "User-Agent:", "\r\n"), "");
    EXPECT_EQ(textBetween("USER-AGENT: X\r\n", "User-Agent:", "\r\n", std::nullopt, true), " X");
    // A marker is never found on the second byte of a GBK character: B2 "[" is one character.
    EXPECT_EQ(textBetween("\xB2[x]\xB2[y][z]", "[", "]"), "z");
}
