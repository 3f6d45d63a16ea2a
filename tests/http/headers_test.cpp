/*
 * Pins down, case by case, the text helpers that tidy a request's header block, read fields out of
 * an answer's headers and keep cookie text. Each test walks a table of inputs through one helper
 * under SCOPED_TRACE, so a failing row names its own input. The cookie tests show the path the
 * helpers share: collectSetCookies gathers an answer's cookies, mergeCookieText folds them into
 * the caller's, and returnedCookiesOf ties the two together. GBK literals check that a double-byte
 * name or space is handled as whole characters.
 */
#include "http/headers.h"

#include <gtest/gtest.h>

#include <optional>

#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::text::literals;

// Blank lines and lines without a colon are dropped, and the rest are joined by CRLF with none at
// the end. In each name, the first byte and every byte after a "-" are upper-cased when they are
// ASCII letters, so "1x-y" becomes "1x-Y".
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

// Digits, capitals and a GBK lead byte pass through unchanged, and an empty string stays empty.
TEST(CapitaliseFirst, OnlyAnAsciiLowerCaseFirstByte) {
    EXPECT_EQ(capitaliseFirst(""), "");
    EXPECT_EQ(capitaliseFirst("abc"), "Abc");
    EXPECT_EQ(capitaliseFirst("ABC"), "ABC");
    EXPECT_EQ(capitaliseFirst("1a"), "1a");
    EXPECT_EQ(capitaliseFirst(u8"中a"_gbk), u8"中a"_gbk);
}

// The name is matched exactly, case and all, and needs ": " with its space after it. The first
// matching line wins, and within that line the text after its last "Connection: " is taken. A miss
// gives "".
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

// Here the name matches in any case but only as the whole name, with CR, spaces and tabs trimmed
// from the value. An empty value ("ETag:") gives "", which differs from nullopt for a missing
// field or a line without a colon.
TEST(HeaderField, AnyCaseOfTheNameAndEitherLineEnd) {
    struct Case {
        std::string block, name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Host: a\r\nContent-Length: 42\r\n", "content-length", "42"},
        {"CONTENT-LENGTH:42", "Content-Length", "42"},
        {"Host: a\nContent-Length: \t42 \r\n", "Content-Length", "42"},  // a bare "\n" ends a line too
        {"Content-Length: 1\r\nContent-Length: 2", "Content-Length", "1"},
        {"Content-Lengths: 3\r\nX-Content-Length: 4", "Content-Length", std::nullopt},
        {"Content-Length 5\r\nContent-Length", "Content-Length", std::nullopt},
        {"ETag:\r\n", "etag", ""},
        {u8"名: 值"_gbk, u8"名"_gbk, u8"值"_gbk},
        {"", "Content-Length", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block + " / " + c.name);
        const std::optional<std::string_view> field = headerField(c.block, c.name);
        EXPECT_EQ(field ? std::optional<std::string>(*field) : std::nullopt, c.expected);
    }
    EXPECT_TRUE(sameHeaderName("proxy-AUTHORIZATION", "Proxy-Authorization"));
    EXPECT_FALSE(sameHeaderName("Proxy-Authorization2", "Proxy-Authorization"));
}

// The line splits at its first colon, so "a:8080" stays whole. Both halves are trimmed, GBK
// full-width spaces included, and a line without a colon gives two empty strings.
TEST(LineHeader, NameAndValue) {
    struct Case {
        std::string line, name, value;
    };
    const Case cases[] = {
        {"Accept: */*", "Accept", "*/*"},
        {"  X-B :  two  ", "X-B", "two"},
        {"Host: a:8080", "Host", "a:8080"},  // the first colon
        {"X-C:", "X-C", ""},
        {"no colon", "", ""},
        {u8"名:　值　"_gbk, u8"名"_gbk, u8"值"_gbk},  // full-width spaces trimmed too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(lineHeaderName(c.line), c.name);
        EXPECT_EQ(lineHeaderValue(c.line), c.value);
    }
}

// Each row's search text is looked for anywhere in the block, in any case. A row not found appends
// its CRLF-led line in table order, which is why the empty block's result starts with "\r\n". A
// row whose third field is true counts only for POST, so PUT skips it.
TEST(CompleteHeaderBlock, AddsWhatIsMissingInTableOrder) {
    const DefaultHeader defaults[] = {
        {"Accept:", "\r\nAccept: */*"},
        {"Content-Type:", "\r\nContent-Type: form", true},
        {"X-Last:", "\r\nX-Last: 1"},
    };
    struct Case {
        const char* name;
        std::string block;
        Method method;
        std::string expected;
    };
    const Case cases[] = {
        {"empty GET", "", Method::Get, "\r\nAccept: */*\r\nX-Last: 1"},
        {"empty POST", "", Method::Post, "\r\nAccept: */*\r\nContent-Type: form\r\nX-Last: 1"},
        {"given in another case", "ACCEPT: a/b", Method::Get, "ACCEPT: a/b\r\nX-Last: 1"},
        {"the search text anywhere", "X-A: 1; x-last: 2", Method::Head, "X-A: 1; x-last: 2\r\nAccept: */*"},
        {"POST-only rows looked at for POST alone", "X-A: 1", Method::Put, "X-A: 1\r\nAccept: */*\r\nX-Last: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(completeHeaderBlock(c.block, defaults, c.method), c.expected);
    }
}

// Only lines with the exact name "Set-Cookie:" count. Each cookie keeps the text before its first
// ";", trimmed at both ends, and is followed by "; ".
TEST(SetCookies, CollectedAndReturned) {
    struct Case {
        std::string block, collected;
    };
    const Case cases[] = {
        {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n", "a=1; b=2; "},
        {"HTTP/1.1 200 OK\r\nSet-Cookie:  c = 3 ;x\r\n\r\n", "c = 3; "},
        {"set-cookie: a=1\r\nSet-Cookie2: b=2\r\nX-Set-Cookie: c=3", ""},  // exact name only
        {"Set-Cookie: Set-Cookie:d=4", "d=4; "},  // every "Set-Cookie:" taken out of a line without ";"
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(collectSetCookies(c.block), c.collected);
    }

    const std::string block = "Set-Cookie: sid=1; path=/\r\nSet-Cookie: a=deleted\r\n";
    std::optional<std::string> cookies;
    // When the flag is set but the caller gave no cookies, nothing is merged and the optional
    // stays empty.
    EXPECT_EQ(returnedCookiesOf(block, cookies, true), "sid=1; a=deleted");  // no cookies given: no merge
    EXPECT_FALSE(cookies.has_value());
    cookies = "a=1; b=2";
    EXPECT_EQ(returnedCookiesOf(block, cookies, false), "sid=1; a=deleted");
    EXPECT_EQ(cookies, "a=1; b=2");
    // The merge puts sid=1 first, and a=deleted removes a, leaving "sid=1; b=2".
    EXPECT_EQ(returnedCookiesOf(block, cookies, true), "sid=1; b=2");
    EXPECT_EQ(cookies, "sid=1; b=2");
}

// New cookies come first, then old ones whose names were not replaced. A "deleted" value drops the
// name on both sides, and spaces inside a new cookie are removed. newCookies is rewritten joined
// by ";" with no space, and old valueless names such as "flag" can be replaced.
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

// Every comparison here is case-sensitive. indexOfText gives the last match (2) or -1, and
// dedupeJoin keeps the first of each piece and drops empty ones.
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
