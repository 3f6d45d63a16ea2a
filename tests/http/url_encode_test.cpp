/*
 * Table tests for urlEncode with its optional keepSafe and utf8 flags, and for base64Encode
 * against published vectors. When keepSafe is unset or false, every byte is escaped, letters
 * included. When keepSafe is true, letters, digits, '-' and '.' stay as they are, while '_', '/',
 * '*', '+' and space are escaped. The utf8 flag changes which bytes a non-ASCII literal produces,
 * as the paired rows show.
 */
#include "http/url_encode.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::text::literals;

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
    // Bytes 1 to 255 are escaped as 255 × 3 = 765 characters.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(urlEncode(all).size(), all.size() * 3);
}

TEST(Base64Encode, Rfc4648Vectors) {
    struct Case {
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
        {"user:pass", "dXNlcjpwYXNz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(base64Encode(c.bytes), c.expected);
    }
}
