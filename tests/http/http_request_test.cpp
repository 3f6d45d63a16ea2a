/*
 * Tests of httpRequest and fetchPageText against loopback servers: a RawServer keeps each
 * request's raw bytes, so a test can check the request line, the Host line, the other header lines
 * in their order and spelling, and the body exactly as sent. Other tests read the HttpResult
 * instead: status text, returned and merged cookies, Location, page text converted by its declared
 * charset beside the untouched responseBytes, and the numbered failure messages 701, 711, 712 and
 * 713. Some servers stay silent or stop midway, and one serves TLS with a CA that is trusted only
 * once it is added.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>

#include <atomic>

#include "http/transport.h"
#include "test_servers.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace kestrune::text::literals;
using namespace std::chrono_literals;

namespace {

// Default lines expected, in this order, when completeHeaders is left on; in the cases below kForm
// appears only for POST, between kLanguage and kCache.
const std::string kUserAgent = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kLanguage = "Accept-Language: zh-cn";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";
const std::string kCache = "Cache-Control: no-cache";

HttpRequest requestFor(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

}  // namespace

TEST(HttpRequest, HeaderLinesOnTheWire) {
    RawServer server(httpResponse("200 OK", {}, "ok"));
    struct Case {
        const char* name;
        HttpRequest request;
        std::string requestLine;
        std::vector<std::string> lines;
        std::string body;
    };
    // Points each case at the same path and query on this server, then lets the case's lambda
    // change only what it tests.
    const auto make = [&](auto&& fill) {
        HttpRequest r;
        r.url = server.url("/p?a=1");
        fill(r);
        return r;
    };
    const Case cases[] = {
        {"GET defaults",
         make([](HttpRequest&) {}),
         "GET /p?a=1 HTTP/1.1",
         {kUserAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"POST defaults",
         make([](HttpRequest& r) {
             r.method = Method::Post;
             // The body is sent byte for byte, and the form Content-Type line joins the defaults.
             r.bodyText = "k=%CB%D1";
         }),
         "POST /p?a=1 HTTP/1.1",
         {kUserAgent, kAccept, kEncoding, kLanguage, kForm, kCache},
         "k=%CB%D1"},
        {"bodyBytes win over bodyText",
         make([](HttpRequest& r) {
             r.method = Method::Post;
             r.bodyText = "text";
             // The length is given so the zero byte stays in the 3-byte body; these bytes are sent
             // and bodyText is ignored.
             r.bodyBytes = std::string("b\0y", 3);
         }),
         "POST /p?a=1 HTTP/1.1",
         {kUserAgent, kAccept, kEncoding, kLanguage, kForm, kCache},
         std::string("b\0y", 3)},
        {"method outside the table",
         make([](HttpRequest& r) { r.method = static_cast<Method>(9); }),
         "GET /p?a=1 HTTP/1.1",
         {kUserAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"HEAD",
         make([](HttpRequest& r) { r.method = Method::Head; }),
         "HEAD /p?a=1 HTTP/1.1",
         {kUserAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"caller's agent, normalised",
         make([](HttpRequest& r) { r.extraHeaders = "user-agent: X"; }),
         "GET /p?a=1 HTTP/1.1",
         {"User-Agent: X", kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"caller's agent, not normalised",
         make([](HttpRequest& r) {
             // The caller's agent line takes the default's first place; with normalising off its
             // spelling is kept as given.
             r.extraHeaders = "user-agent: X";
             r.normaliseHeaders = false;
         }),
         "GET /p?a=1 HTTP/1.1",
         {"user-agent: X", kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"cookies only",
         make([](HttpRequest& r) {
             // With completeHeaders off no default lines are added, and a bare cookies value gets
             // the Cookie name put in front.
             r.completeHeaders = false;
             r.normaliseHeaders = false;
             r.cookies = "a=1";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"Cookie: a=1"},
         ""},
        {"cookies with their own name",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             // A value that already starts with the name is not prefixed twice.
             r.cookies = "Cookie: a=1; b=2";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"Cookie: a=1; b=2"},
         ""},
        {"caller's Cookie line wins",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             // A Cookie line in extraHeaders is used instead of cookies, and normalising, on by
             // default, respells it.
             r.extraHeaders = "cookie: x=1";
             r.cookies = "a=1";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"Cookie: x=1"},
         ""},
        {"keep-alive dropped",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             // keep-alive is removed while the line after it stays; a close line is kept, as the
             // next case shows.
             r.extraHeaders = "Connection: keep-alive\r\nX-A: 1";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"X-A: 1"},
         ""},
        {"close kept",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             r.extraHeaders = "Connection: close\r\nX-A: 1";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"Connection: close", "X-A: 1"},
         ""},
        {"nothing at all", make([](HttpRequest& r) { r.completeHeaders = false; }), "GET /p?a=1 HTTP/1.1", {}, ""},
        {"server credentials",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             // Both halves give an Authorization: Basic line; with only serverUser set, as in a
             // later case, no line is sent.
             r.serverUser = "user";
             r.serverPassword = "pass";
         }),
         "GET /p?a=1 HTTP/1.1",
         {"Authorization: Basic dXNlcjpwYXNz"},
         ""},
        {"half the credentials",
         make([](HttpRequest& r) {
             r.completeHeaders = false;
             r.serverUser = "user";
         }),
         "GET /p?a=1 HTTP/1.1",
         {},
         ""},
    };
    // Host always follows the request line with the server's port; ownHeaderLines leaves out Host
    // and Content-Length, so lines compares the rest in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result = httpRequest(c.request);
        EXPECT_EQ(result.statusText, "200 OK");
        const std::string raw = server.lastRequest();
        EXPECT_EQ(requestLines(raw)[0], c.requestLine);
        EXPECT_EQ(requestLines(raw)[1], "Host: 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(ownHeaderLines(raw), c.lines);
        EXPECT_EQ(requestBody(raw), c.body);
    }
}

// sentHeaders holds the block as built: here a line break first, then the one Cookie line ending
// in its own CRLF.
TEST(HttpRequest, BlockBuiltForCookiesAlone) {
    RawServer server(httpResponse("200 OK", {}, ""));
    HttpRequest r;
    r.url = server.url();
    r.completeHeaders = false;
    r.normaliseHeaders = false;
    r.cookies = "a=1";
    EXPECT_EQ(httpRequest(r).sentHeaders, "\r\nCookie: a=1\r\n");
}

TEST(HttpRequest, AddressShapes) {
    RawServer server(httpResponse("200 OK", {}, ""));
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url, target;
    };
    // The non-ASCII query bytes and the space are sent percent-escaped as shown, and # is escaped
    // into the path rather than cut off as a fragment.
    const Case cases[] = {
        {root + "?x=1", "/"},  // empty path: "/" alone, the query is not sent
        {root, "/"},
        {root + "/s?q=" + u8"搜索 书"_gbk, "/s?q=%E6%90%9C%E7%B4%A2%20%E4%B9%A6"},
        {root + "/a#b", "/a%23b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest r;
        r.url = c.url;
        EXPECT_EQ(httpRequest(r).statusText, "200 OK");
        EXPECT_EQ(requestLines(server.lastRequest())[0], "GET " + c.target + " HTTP/1.1");
    }
}

TEST(HttpRequest, StatusCookiesAndLocation) {
    RawServer server([](const std::string& request) {
        if (request.starts_with("GET /moved ")) {
            return Reply{
                httpResponse("302 Found", {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2", "Location: /there"}, "gone")};
        }
        return Reply{httpResponse("200 OK", {"Set-Cookie: sid=9; HttpOnly", "set-cookie: lower=1"}, "here")};
    });
    HttpRequest r;
    r.url = server.url("/moved");
    // Without following, the 302 itself is the result: its status, body, raw Location and
    // Set-Cookie values.
    r.noRedirect = true;
    HttpResult result = httpRequest(r);
    EXPECT_EQ(result.statusText, "302 Found");
    // Only name=value is kept from each Set-Cookie line, attributes such as path dropped, joined
    // by "; "; with no cookies given, cookies stays empty.
    EXPECT_EQ(result.returnedCookies, "a=1; b=2");
    EXPECT_EQ(result.cookies, "");
    EXPECT_EQ(result.location, "/there");
    EXPECT_EQ(result.text, "gone");
    EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 302 Found\r\n"));
    EXPECT_TRUE(result.responseHeaders.ends_with("\r\n\r\n"));

    // Given cookies take the server's in; returnedCookies is appended to.
    r.cookies = "a=0; c=3";
    // Worked case: prior "old=1; ", then the server's a=1 and b=2, then the given c=3 whose name
    // the server did not set; the given a=0 loses to the server's a=1.
    r.returnedCookies = "old=1; ";
    result = httpRequest(r);
    EXPECT_EQ(result.returnedCookies, "old=1; a=1; b=2; c=3");
    EXPECT_EQ(result.cookies, result.returnedCookies);
    // Without merging, returnedCookies still gains the server's values but cookies comes back as
    // given.
    r.autoMergeCookies = false;
    result = httpRequest(r);
    EXPECT_EQ(result.returnedCookies, "old=1; a=1; b=2");
    EXPECT_EQ(result.cookies, "a=0; c=3");

    // Followed: the final response's status, cookies and no Location.
    HttpRequest follow;
    follow.url = server.url("/moved");
    // Following the redirect, the fields describe the final 200 response only: its cookies, its
    // body and no Location; the relative /there was asked of the same server.
    result = httpRequest(follow);
    EXPECT_EQ(result.statusText, "200 OK");
    EXPECT_EQ(result.text, "here");
    EXPECT_EQ(result.returnedCookies, "sid=9");  // "set-cookie" in lower case is not read
    EXPECT_FALSE(result.location.has_value());
    EXPECT_EQ(requestLines(server.lastRequest())[0], "GET /there HTTP/1.1");
}

TEST(HttpRequest, CharsetOfThePage) {
    const std::string chinese = reinterpret_cast<const char*>(u8"中文");
    struct Case {
        const char* name;
        std::string body, text;
    };
    const std::string gbkPage = "<meta charset=gb2312>" + u8"中文"_gbk;
    // A utf-8 declaration within the first 1024 bytes, or big5, converts the text to GBK;
    // GBK-family names, no charset, an unknown one or a declaration past byte 1024 leave the bytes
    // as they are.
    const Case cases[] = {
        {"utf-8", "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + chinese,
         "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + u8"中文"_gbk},
        {"quoted UTF-8", "<META charset=\"UTF-8\">" + chinese, "<META charset=\"UTF-8\">" + u8"中文"_gbk},
        {"gb2312 kept", gbkPage, gbkPage},
        // Every GBK name in any case keeps the bytes: 镕 is GBK but not GB2312.
        {"GB2312 is GBK", "<meta charset=GB2312>" + u8"朱镕基"_gbk, "<meta charset=GB2312>" + u8"朱镕基"_gbk},
        {"Gb2312 is GBK", "<meta charset=Gb2312>" + u8"镕"_gbk, "<meta charset=Gb2312>" + u8"镕"_gbk},
        {"GBK", "<meta charset=GBK>" + u8"镕"_gbk, "<meta charset=GBK>" + u8"镕"_gbk},
        {"x-gbk", "<meta charset=x-gbk>" + u8"镕"_gbk, "<meta charset=x-gbk>" + u8"镕"_gbk},
        {"CP936", "<meta charset=CP936>" + u8"镕"_gbk, "<meta charset=CP936>" + u8"镕"_gbk},
        {"GBK bytes kept as they came", "<meta charset=GBK>\xFF\x80", "<meta charset=GBK>\xFF\x80"},
        {"none", u8"中文"_gbk, u8"中文"_gbk},
        {"after byte 1024", std::string(1100, ' ') + "<meta charset=utf-8>" + chinese,
         std::string(1100, ' ') + "<meta charset=utf-8>" + chinese},
        {"unknown charset", "<meta charset=x-nonsense>" + chinese, "<meta charset=x-nonsense>" + chinese},
        {"big5", "<meta charset=big5>\xA4\xA4", "<meta charset=big5>" + u8"中"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, since each answers with its own body; responseBytes is always
        // that body unchanged.
        RawServer server(httpResponse("200 OK", {"Content-Type: text/html"}, c.body));
        HttpRequest r;
        r.url = server.url();
        const HttpResult result = httpRequest(r);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.responseBytes, c.body);
    }
}

TEST(HttpRequest, ZeroByteEndsTheText) {
    const std::string body("abc\0def", 7);
    RawServer server(httpResponse("200 OK", {}, body));
    const HttpResult result = httpRequest(requestFor(server.url()));
    // The text ends at the first zero byte, 3 of the 7 bytes, while responseBytes keeps them all;
    // fetchPageText returns that same shortened text.
    EXPECT_EQ(result.text, "abc");
    EXPECT_EQ(result.responseBytes, body);
    EXPECT_EQ(fetchPageText(server.url()), "abc");
}

TEST(HttpRequest, FailureMessages) {
    // The failure messages are GBK strings beginning with their code, compared whole.
    const std::string m701 = u8"701 解析URL地址失败!"_gbk;
    const std::string m711 = u8"711 发送请求失败!"_gbk;
    const std::string m712 = u8"712 服务器未响应!"_gbk;
    const std::string m713 = u8"713 读取数据失败!"_gbk;

    // No scheme, another scheme, an empty address and a scheme alone all fail to parse: 701 with
    // no text.
    for (const std::string url : {"127.0.0.1/x", "ftp://127.0.0.1/x", "", "http://"}) {
        SCOPED_TRACE(url);
        const HttpResult result = httpRequest(requestFor(url));
        EXPECT_EQ(result.statusText, m701);
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(fetchPageText(url), "");
    }

    HttpRequest refused;
    // A refused connection counts as a failed send, 711.
    refused.url = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
    EXPECT_EQ(httpRequest(refused).statusText, m711);

    // Holds the connection without a word; with a 1 second timeout the result is 712 and no
    // response headers.
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    HttpRequest quiet;
    quiet.url = silent.url();
    quiet.timeoutSeconds = 1;
    HttpResult result = httpRequest(quiet);
    EXPECT_EQ(result.statusText, m712);
    EXPECT_EQ(result.responseHeaders, "");

    // Empty reply bytes make the server close after reading the request, also 712.
    RawServer hangup(std::string{});
    quiet.url = hangup.url();
    EXPECT_EQ(httpRequest(quiet).statusText, m712);

    // A redirect to a file address ends as 712 as well.
    RawServer toFile(httpResponse("302 Found", {"Location: file:///etc/passwd"}, ""));
    quiet.url = toFile.url();
    EXPECT_EQ(httpRequest(quiet).statusText, m712);

    // A body cut off keeps "713" (not the status line) with the bytes so far,
    // whether the server closes early or goes silent.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: s=1\r\n\r\n0123456789");
    // stall writes the same cut body but holds the connection, so it ends by the 1 second timeout
    // instead of a close; both give the same result.
    RawServer stall([](const std::string&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: s=1\r\n\r\n0123456789", 0ms, true};
    });
    for (const RawServer* server : {&cut, &stall}) {
        quiet.url = server->url();
        result = httpRequest(quiet);
        EXPECT_EQ(result.statusText, m713);
        EXPECT_EQ(result.responseBytes, "0123456789");
        EXPECT_EQ(result.text, "0123456789");
        EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(result.returnedCookies, "s=1");
    }
}

TEST(HttpRequest, ProxyAndItsCredentials) {
    RawServer proxy(httpResponse("200 OK", {}, "proxied"));
    HttpRequest r;
    // The request goes to the proxy with the whole address as its target, and the text is the
    // proxy's answer.
    r.url = "http://127.0.0.1:9/page";
    r.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    r.proxyUser = "pu";
    r.proxyPassword = "pp";
    // Even with completeHeaders off, the Proxy-Authorization line built from proxyUser and
    // proxyPassword comes before the caller's line.
    r.completeHeaders = false;
    r.extraHeaders = "X-A: 1";
    const HttpResult result = httpRequest(r);
    EXPECT_EQ(result.text, "proxied");
    EXPECT_EQ(requestLines(proxy.lastRequest())[0], "GET http://127.0.0.1:9/page HTTP/1.1");
    EXPECT_EQ(ownHeaderLines(proxy.lastRequest()),
              (std::vector<std::string>{"Proxy-Authorization: Basic cHU6cHA=", "X-A: 1"}));
}

namespace {
std::atomic<int> pumped{0};
void pumpOnce() { ++pumped; }
}  // namespace

TEST(HttpRequest, KeepsTheWindowLiveWhileItWaits) {
    RawServer slow([](const std::string&) { return Reply{httpResponse("200 OK", {"A: 1", "B: 2"}, "x"), 300ms}; });
    pumped = 0;
    EXPECT_EQ(fetchPageText(slow.url(), {{}, pumpOnce}), "x");
    // The pump, given in the options' second place, ran more than three times during the 300 ms
    // wait.
    EXPECT_GT(pumped, 3);
    // Without a pump nothing is called.
    pumped = 0;
    EXPECT_EQ(fetchPageText(slow.url()), "x");
    EXPECT_EQ(pumped, 0);
}

TEST(HttpRequest, TlsFailsAs711UntilTheCaIsGiven) {
    TlsCertificates certs("Kestrune Page Test");
    // A server certificate signed by a CA made just for this test, so the first request cannot
    // trust it and fails as 711.
    Running<httplib::SSLServer> server(certs.serverCertificate(), certs.serverKey());
    server.server.Get(
        "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure page", "text/html"); });
    server.start();
    HttpRequest r;
    r.url = server.url("https");
    EXPECT_EQ(httpRequest(r).statusText, u8"711 发送请求失败!"_gbk);
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    const HttpResult result = httpRequest(r);
    // Removed straight after the one request that needs it, so no later request trusts this CA.
    clearExtraCaFiles();
    EXPECT_EQ(result.statusText, "200 OK");
    EXPECT_EQ(result.text, "secure page");
}
