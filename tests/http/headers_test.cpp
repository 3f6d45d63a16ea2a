#include "http/headers.h"

#include <gtest/gtest.h>

#include "http/url_encode.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::text::literals;

TEST(NormaliseHeaderBlock, Cases) {
    struct Case {
        std::string block, expected;
    };
    const Case cases[] = {
        {"accept: */*\r\n\r\nx-requested-with: XMLHttpRequest\r\n\r\nno colon here\r\n\r\n\r\n",
         "Accept: */*\r\nX-Requested-With: XMLHttpRequest"},
        {"Host: a\r\nUser-Agent: b\r\n", "Host: a\r\nUser-Agent: b"},
        {"", ""},
        {"\r\n\r\n", ""},
        {"x-: 1", "X-: 1"},
        {"-x: 1", "-X: 1"},
        {"a--b: 1", "A--B: 1"},
        {"cookie: a=b:c; d", "Cookie: a=b:c; d"},  // values are never touched
        {"accept-encoding:gbk", "Accept-Encoding:gbk"},
        {"1x-y: z", "1x-Y: z"},
        // A GBK name is left as it is; its trail bytes never count as "-" or ":".
        {u8"名-称: 值"_gbk, u8"名-称: 值"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(normaliseHeaderBlock(c.block), c.expected);
    }
}

TEST(CapitaliseFirst, OnlyAnAsciiLowerCaseFirstByte) {
    EXPECT_EQ(capitaliseFirst(""), "");
    EXPECT_EQ(capitaliseFirst("abc"), "Abc");
    EXPECT_EQ(capitaliseFirst("ABC"), "ABC");
    EXPECT_EQ(capitaliseFirst("1a"), "1a");
    EXPECT_EQ(capitaliseFirst(u8"中a"_gbk), u8"中a"_gbk);
}

TEST(HeaderValue, Cases) {
    struct Case {
        std::string block, name, expected;
    };
    const Case cases[] = {
        {"Host: a\r\nConnection: keep-alive", "Connection", "keep-alive"},
        {"Host: a\r\nConnection: keep-alive", "connection", ""},
        {"Connection:keep-alive", "Connection", ""},
        {"Connection: a\r\nConnection: b", "Connection", "a"},
        {"X-Connection: 1\r\nConnection: close", "Connection", "close"},
        {"Connection: a Connection: b", "Connection", "b"},  // the last "Connection: " of the line
        {"", "Connection", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block + " / " + c.name);
        EXPECT_EQ(headerValue(c.block, c.name), c.expected);
    }
}

TEST(TextCutting, AfterLastBeforeBetween) {
    EXPECT_EQ(textAfterLast("a: b: c", ": "), "c");
    EXPECT_EQ(textAfterLast("abc", ": "), "");
    EXPECT_EQ(textAfterLast("abc: ", ": "), "");

    EXPECT_EQ(textBefore("Set-Cookie: a=1", ": "), "Set-Cookie");
    EXPECT_EQ(textBefore("abc", ":"), "");
    EXPECT_EQ(textBefore("a:b:c", ":", 3), "a:b");
    EXPECT_EQ(textBefore("a:b:c", ":", -5), "a");  // a start below 1 counts as 1
    EXPECT_EQ(textBefore("aXbxc", "x"), "aXb");
    EXPECT_EQ(textBefore("aXbxc", "x", std::nullopt, true), "a");

    const std::string quoted = "a=\"5\"";
    EXPECT_EQ(textBetween(quoted, u8"#引号"_gbk, u8"#引号"_gbk), "5");
    EXPECT_EQ(textBetween("Set-Cookie: sid=9; path=/", "Set-Cookie:", ";"), " sid=9");
    EXPECT_EQ(textBetween("ab", "a", "b"), "");
    EXPECT_EQ(textBetween("abc", "x", "c"), "");
    EXPECT_EQ(textBetween("abc", "a", "x"), "");
    EXPECT_EQ(textBetween("[1][2]", "[", "]", 3), "2");
    EXPECT_EQ(textBetween("USER-AGENT: X\r\n", "User-Agent:", "\r\n"), "");
    EXPECT_EQ(textBetween("USER-AGENT: X\r\n", "User-Agent:", "\r\n", std::nullopt, true), " X");
    // A marker is never found on the second byte of a GBK character: B2 "[" is one character.
    EXPECT_EQ(textBetween("\xB2[x]\xB2[y][z]", "[", "]"), "z");
}

TEST(MergeCookieText, Cases) {
    struct Case {
        std::string cookies, newCookies, merged, newAfter;
    };
    const Case cases[] = {
        {"a=1; b=2", "b=3; c=deleted", "b=3; a=1", "b=3;c=deleted"},
        {"a=1", "a=deleted", "", "a=deleted"},
        {"a=1", "a=1; a=1", "a=1", "a=1;a=1"},
        {"", "", "", ""},
        {"a=1", "", "a=1", ""},
        {"", "s = x y", "s=xy", "s=xy"},
        {"a=1;b=2;", "c=3", "c=3; a=1; b=2", "c=3"},
        {"flag; a=1", "flag=on", "flag=on; a=1", "flag=on"},
        {"x=deleted", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookies + " + " + c.newCookies);
        std::string cookies = c.cookies, newCookies = c.newCookies;
        EXPECT_EQ(mergeCookieText(cookies, newCookies), c.merged);
        EXPECT_EQ(cookies, c.merged);
        EXPECT_EQ(newCookies, c.newAfter);
    }
}

TEST(CookieHelpers, NamesListsAndDedupe) {
    EXPECT_EQ(cookieName(" sid = 1"), "sid");
    EXPECT_EQ(cookieName("flag"), "flag");
    EXPECT_EQ(cookieName("a=b=c"), "a");
    EXPECT_TRUE(hasCookieNamed({"a=1", " b =2"}, "b"));
    EXPECT_FALSE(hasCookieNamed({"a=1"}, "A"));
    EXPECT_FALSE(hasCookieNamed({}, ""));
    EXPECT_EQ(indexOfText({"a", "b", "b"}, "b"), 2);
    EXPECT_EQ(indexOfText({"a"}, "A"), -1);
    EXPECT_EQ(dedupeJoin("a; b; a; c; b", "; "), "a; b; c");
    EXPECT_EQ(dedupeJoin("a; A", "; "), "a; A");
    EXPECT_EQ(dedupeJoin("", "; "), "");
    EXPECT_EQ(dedupeJoin("a; ", "; "), "a");
}

TEST(UrlEncode, Cases) {
    struct Case {
        std::string text;
        std::optional<bool> keepSafe, utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, ""},
        {"", true, true, ""},
        {"a b", std::nullopt, std::nullopt, "%61%20%62"},
        {"a b", std::nullopt, true, "%61%20%62"},
        {u8"搜索"_gbk, std::nullopt, std::nullopt, "%CB%D1%CB%F7"},
        {u8"搜索"_gbk, std::nullopt, true, "%E6%90%9C%E7%B4%A2"},
        {"\n", std::nullopt, std::nullopt, "%0A"},
        {"-._~", false, false, "%2D%2E%5F%7E"},
        {"a-b.c_d", true, std::nullopt, "a-b.c%5Fd"},
        {"a/b", true, std::nullopt, "a%2Fb"},
        {"Az09 *+", true, std::nullopt, "Az09%20%2A%2B"},
        {u8"书 a"_gbk, true, true, "%E4%B9%A6%20a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlEncode(c.text, c.keepSafe, c.utf8), c.expected);
    }
    // Without keepSafe every byte becomes three characters.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(urlEncode(all).size(), all.size() * 3);
}

TEST(Base64Encode, Rfc4648Vectors) {
    struct Case {
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},  {"user:pass", "dXNlcjpwYXNz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(base64Encode(c.bytes), c.expected);
    }
}
