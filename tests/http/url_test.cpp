/*
 * Checks the URL helpers against case tables: percentEncode and addressText escaping, prepareUrl's
 * choice of which addresses to accept, the host, port and path readers, leavesSite's comparison of
 * an address with a site root, and readLocation's pick from a raw header block. Each case goes
 * through SCOPED_TRACE so a failure names it.
 */
#include "http/url.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::text::literals;

namespace {
// With keptNothing every byte is escaped; keptLetterA keeps 'a' only, so "ab" gives "a%62", 0x62
// being 'b'.
bool keptNothing(unsigned char) { return false; }
bool keptLetterA(unsigned char b) { return b == 'a'; }
}  // namespace

TEST(PercentEncode, KeepsOnlyWhatItIsTold) {
    struct Case {
        std::string bytes;
        bool (*kept)(unsigned char);
        std::string expected;
    };
    // Each byte that is not kept becomes '%' and two upper-case hex digits; in an address 0x1F,
    // 0x7F and 0xE4 are escaped while {, }, | and ~ are kept.
    const Case cases[] = {
        {"", keptNothing, ""},
        {"ab", keptLetterA, "a%62"},
        {std::string("\0\x0F\x10\xFF", 4), keptNothing, "%00%0F%10%FF"},  // two upper-case digits each
        // An address keeps printable ASCII but "#"; "%" stays as typed.
        {"a b#%41{}|~\x7F\x1F\xE4", keptInAddress, "a%20b%23%41{}|~%7F%1F%E4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(percentEncode(c.bytes, c.kept), c.expected);
    }
    // The GBK input comes out as escaped UTF-8 bytes, three per character against two in GBK, so
    // addressText converts the text before escaping it.
    EXPECT_EQ(addressText("q=" + u8"搜 索"_gbk), "q=%E6%90%9C%20%E7%B4%A2");
}

// Only http and https, in any case, with a host and a port up to 65535 are accepted; a missing or
// other scheme, an empty host, a larger port or empty input gives nullopt.
TEST(PrepareUrl, Cases) {
    struct Case {
        std::string url;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a?b=1", "http://127.0.0.1/a?b=1"},
        {"HTTPS://127.0.0.1:8443/x", "HTTPS://127.0.0.1:8443/x"},
        {"http://127.0.0.1/s?q=" + u8"搜索"_gbk, "http://127.0.0.1/s?q=%E6%90%9C%E7%B4%A2"},
        {"http://127.0.0.1/a b#c\t", "http://127.0.0.1/a%20b%23c%09"},
        {"http://127.0.0.1/%41{}|", "http://127.0.0.1/%41{}|"},  // everything else as typed
        {"127.0.0.1/x", std::nullopt},
        {"ftp://127.0.0.1/x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://", std::nullopt},
        {"http:///x", std::nullopt},
        {"http://127.0.0.1:99999/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(prepareUrl(c.url), c.expected);
    }
}

// urlHost lower-cases; with true it adds the port as written, so ":x" stays though urlPort reads
// it as 0. No port means 80, or 443 for https; no scheme reads as http here, though prepareUrl
// refuses it. urlPath is "/" when the address has none.
TEST(UrlParts, HostPortPath) {
    struct Case {
        std::string url, host, hostWithPort;
        int port;
        std::string path;
    };
    const Case cases[] = {
        {"HTTP://Host.Test:8080/A?b", "host.test", "host.test:8080", 8080, "/A?b"},
        {"host.test/x", "host.test", "host.test", 80, "/x"},
        {"https://host.test/", "host.test", "host.test", 443, "/"},
        {"http://host.test:8080/x", "host.test", "host.test:8080", 8080, "/x"},
        {"http://host.test", "host.test", "host.test", 80, "/"},
        {"http://host.test/a/B?c=1", "host.test", "host.test", 80, "/a/B?c=1"},
        {"https://host.test:8443", "host.test", "host.test:8443", 8443, "/"},
        {"http://host.test:x/", "host.test", "host.test:x", 0, "/"},
        {"http://host.test/a#frag", "host.test", "host.test", 80, "/a#frag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlHost(c.url), c.host);
        EXPECT_EQ(urlHost(c.url, true), c.hostWithPort);
        EXPECT_EQ(urlPort(c.url), c.port);
        EXPECT_EQ(urlPath(c.url), c.path);
    }
}

// A path after a root that names another site once joined: the address is
// read as the transport reads it (after prepareUrl, so a "#" is no fragment).
TEST(LeavesSite, ComparesSchemeHostAndPortAsTheTransportReadsThem) {
    struct Case {
        std::string address, root;
        bool leaves;
    };
    const Case cases[] = {
        {"http://site/book", "http://site", false},
        {"HTTP://SITE:80/x", "http://site", false},  // case, and the scheme's own port
        {"https://site:443/x", "https://site", false},
        {"http://site/base/x", "http://site/base", false},
        {"http://[::1]:8080/x", "http://[::1]:8080", false},
        {"http://site/x@elsewhere:8080/", "http://site", false},  // in the path
        {"http://site?@elsewhere/", "http://site", false},        // in the query
        {"http://site:81@site/x", "http://site", false},          // a user name, the same host
        {"http://site@127.0.0.2:47899/book", "http://site", true},
        {"http://site#@elsewhere/", "http://site", true},  // "#" goes out encoded: a user name
        {"http://site.example/x", "http://site", true},
        {"http://site:8080/x", "http://site", true},
        {"https://site/x", "http://site", true},
        {"http://elsewhere/x", "", true},  // no root: nowhere is its site
        {"/book", "http://site", false},   // no address: the request refuses it itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " after " + c.root);
        EXPECT_EQ(leavesSite(c.address, c.root), c.leaves);
    }
}

// The value runs to the line feed, keeping the CR, or to the end of the block; the name matches in
// any case, and also inside Content-Location.
TEST(ReadLocation, Cases) {
    struct Case {
        std::string block, location;
    };
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: http://h/f.rar\r\nServer: x\r\n\r\n", "http://h/f.rar\r"},
        {"HTTP/1.1 302 Found\r\nlocation:   x", "x"},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", ""},
        {"", ""},
        {"Content-Location: /a\r\nLocation: /b\r\n", "/a\r"},  // the first line that has it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(readLocation(c.block), c.location);
    }
}
