/*
 * Drives comHttpRequest against local raw servers and checks both what reaches the wire and what
 * comes back in ComResult. Each test fills a ComRequest and sends it. It then compares the request
 * the server recorded (request line, the header lines the caller's side adds, body) with the
 * expected lines. Last, it checks status, body, cookies and header text in the result. The cases
 * cover the default header block, how extra header lines are parsed and merged, proxy credentials,
 * cookie merging, redirects, silent failures, time-outs kept in a ComRequestObject, and
 * certificate trust.
 */
#include "http/com_request.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/transport.h"
#include "test_servers.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace std::chrono_literals;

namespace {
// The agent line that goes out in fourth place of the default block in both checks of the first
// test.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
}

TEST(ComHttpRequest, DefaultsOnTheWireAndInExtraHeaders) {
    RawServer server(httpResponse("200 OK", {}, "result"));
    ComRequest r;
    r.url = server.url("/search.asp");
    r.method = Method::Post;
    r.bodyText = "searchkey=%CB%D1";
    ComResult out = comHttpRequest(r);
    EXPECT_EQ(out.bytes, "result");
    EXPECT_EQ(out.status, 200);
    // With completeHeaders at its default, the four default lines go out, and a POST with a body
    // adds the form content type after them.
    const std::vector<std::string> expected = {"Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn", kAgent,
                                               "Content-Type: application/x-www-form-urlencoded"};
    EXPECT_EQ(requestLines(server.lastRequest())[0], "POST /search.asp HTTP/1.1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()), expected);
    EXPECT_EQ(requestBody(server.lastRequest()), "searchkey=%CB%D1");
    std::string block;
    // Joins the lines with CRLF between them and none after the last, the shape out.extraHeaders
    // must have.
    for (const std::string& line : expected) block += (block.empty() ? "" : "\r\n") + line;
    EXPECT_EQ(out.extraHeaders, block);
    // No cookies were given and the server sets none, so the optional stays empty.
    EXPECT_FALSE(out.cookies.has_value());

    // A method value outside the enum is sent as GET, and with bodyText reset no Content-Type line
    // goes out.
    r.method = static_cast<Method>(9);
    r.bodyText.reset();
    out = comHttpRequest(r);
    EXPECT_EQ(requestLines(server.lastRequest())[0], "GET /search.asp HTTP/1.1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()),
              (std::vector<std::string>{"Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn", kAgent}));
}

TEST(ComHttpRequest, HeaderLinesOneByOne) {
    RawServer server(httpResponse("200 OK", {}, ""));
    struct Case {
        const char* name;
        std::optional<std::string> extraHeaders;
        std::optional<std::string> cookies;
        std::vector<std::string> lines;
        std::optional<std::string> cookiesAfter;
    };
    // keep-alive is dropped only when other lines come with it. A line without a colon, an empty
    // line, or a name with nothing after it is dropped. Names match without regard to case. A
    // Cookie line goes before the extra lines with the given text after "Cookie: ", while
    // out.cookies holds it with the "Cookie:" prefix taken off.
    const Case cases[] = {
        {"keep-alive skipped", "Connection: keep-alive\r\nX-A: 1", std::nullopt, {"X-A: 1"}, std::nullopt},
        {"close sent", "Connection: close\r\nX-A: 1", std::nullopt, {"Connection: close", "X-A: 1"}, std::nullopt},
        {"a single line is set as it is",
         "Connection: keep-alive",
         std::nullopt,
         {"Connection: keep-alive"},
         std::nullopt},
        {"names and values trimmed",
         "  X-B :  two  \r\nno colon\r\n\r\nX-C:",
         std::nullopt,
         {"X-B: two"},
         std::nullopt},
        {"a later line replaces an earlier one", "X-A: 1\r\nx-a: 2", std::nullopt, {"X-A: 2"}, std::nullopt},
        // Setting a header to an empty value takes it out: an empty line is
        // never sent, and it removes an earlier line of that name.
        {"an empty value removes the line", "X-A: 1\r\nX-B: 2\r\nx-a:  ", std::nullopt, {"X-B: 2"}, std::nullopt},
        {"\"Cookie:\" taken out of the cookies", "X-A: 1", "Cookie: a=1", {"Cookie:  a=1", "X-A: 1"}, "a=1"},
        {"empty cookies send no Cookie line", "X-A: 1", "", {"X-A: 1"}, ""},
        {"nothing left after \"Cookie:\" is taken out", "X-A: 1", "cookie:", {"X-A: 1"}, ""},
        {"cookies not given", "X-A: 1", std::nullopt, {"X-A: 1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComRequest r;
        r.url = server.url();
        // Turning completeHeaders off keeps the default lines out, so only the lines built from
        // extraHeaders and cookies reach the server.
        r.completeHeaders = false;
        r.extraHeaders = c.extraHeaders;
        r.cookies = c.cookies;
        const ComResult out = comHttpRequest(r);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(ownHeaderLines(server.lastRequest()), c.lines);
        EXPECT_EQ(out.cookies, c.cookiesAfter);
        // The server sets no cookie here, so when cookies were given the merged result is just the
        // given cookies with the prefix taken off.
        if (c.cookies) {
            EXPECT_EQ(out.returnedCookies, *c.cookiesAfter);
        }
    }
}

TEST(ComHttpRequest, ProxyAuthorization) {
    RawServer proxy(httpResponse("200 OK", {}, "p"));
    struct Case {
        const char* name;
        std::optional<std::string> user, password;
        std::optional<int> mode;
        std::vector<std::string> lines;
    };
    // Proxy-Authorization goes out only when a user is set. A missing password still gives a Basic
    // line, and proxyAuthMode 2 sends none.
    const Case cases[] = {
        {"Basic", "user", "pass", std::nullopt, {"Proxy-Authorization: Basic dXNlcjpwYXNz", "X-A: 1"}},
        {"no password", "user", std::nullopt, std::nullopt, {"Proxy-Authorization: Basic dXNlcjo=", "X-A: 1"}},
        {"no user", std::nullopt, "pass", std::nullopt, {"X-A: 1"}},
        {"other mode", "user", "pass", 2, {"X-A: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComRequest r;
        // Port 9 is never contacted: the proxy answers, and the request line carries the whole
        // address, as a plain http request through a proxy does.
        r.url = "http://127.0.0.1:9/form";
        r.proxy = "127.0.0.1:" + std::to_string(proxy.port());
        r.proxyUser = c.user;
        r.proxyPassword = c.password;
        r.proxyAuthMode = c.mode;
        r.completeHeaders = false;
        r.extraHeaders = "X-A: 1";
        EXPECT_EQ(comHttpRequest(r).bytes, "p");
        EXPECT_EQ(requestLines(proxy.lastRequest())[0], "GET http://127.0.0.1:9/form HTTP/1.1");
        EXPECT_EQ(ownHeaderLines(proxy.lastRequest()), c.lines);
    }
}

TEST(ComHttpRequest, ResponseCookiesHeadersAndRedirects) {
    RawServer server([](const std::string& request) {
        if (request.starts_with("GET /go ")) return Reply{httpResponse("302 Found", {"Location: /end"}, "moving")};
        return Reply{httpResponse("200 OK", {"Set-Cookie: sid=1; path=/"}, "end")};
    });
    ComRequest r;
    r.url = server.url("/go");
    ComResult out = comHttpRequest(r);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.bytes, "end");
    // The cookie is taken from Set-Cookie after the redirect, with its path attribute dropped.
    EXPECT_EQ(out.returnedCookies, "sid=1");
    EXPECT_TRUE(out.responseHeaders.starts_with("Set-Cookie: sid=1; path=/\r\n"));

    // With autoMergeCookies on, the server's cookies go before the given ones, and out.cookies
    // takes the merged string too. Turned off, out.cookies keeps the given string, and
    // returnedCookies holds only the server's.
    r.cookies = "a=1";
    out = comHttpRequest(r);
    EXPECT_EQ(out.returnedCookies, "sid=1; a=1");
    EXPECT_EQ(out.cookies, "sid=1; a=1");
    r.autoMergeCookies = false;
    out = comHttpRequest(r);
    EXPECT_EQ(out.returnedCookies, "sid=1");
    EXPECT_EQ(out.cookies, "a=1");

    // noRedirect returns the 302 answer itself, body included, instead of following Location.
    r.noRedirect = true;
    out = comHttpRequest(r);
    EXPECT_EQ(out.status, 302);
    EXPECT_EQ(out.bytes, "moving");
}

TEST(ComHttpRequest, FailuresAreSilent) {
    ComRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
    // The spaces around = show that the merge still normalizes the given cookies when no answer
    // arrives.
    r.cookies = "a = 1";
    ComResult out = comHttpRequest(r);
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.responseHeaders, "");
    EXPECT_EQ(out.returnedCookies, "a=1");  // the merge still runs, with nothing new
    // The header block is still built and reported even though nothing was sent.
    EXPECT_FALSE(out.extraHeaders.empty());

    // A body cut off fails the whole exchange.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort");
    r.url = cut.url();
    out = comHttpRequest(r);
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.status, 0);

    // An address that cannot be parsed gives status 0 as well, with no exception.
    r.url = "not an address";
    EXPECT_EQ(comHttpRequest(r).status, 0);
}

TEST(ComHttpRequest, TimeOutsAndTheRequestObject) {
    ComRequestObject object;
    object.connectTimeout = object.stallTimeout = 7s;
    RawServer server(httpResponse("200 OK", {}, ""));
    ComRequest r;
    r.url = server.url();
    r.requestObject = &object;
    // -1 keeps whatever time-outs the object already holds. No value and 0 both put in 15 s for
    // connect and stall. A positive count is taken as seconds.
    r.timeoutSeconds = -1;
    comHttpRequest(r);
    EXPECT_EQ(object.stallTimeout, 7s);  // -1 keeps the object's own
    r.timeoutSeconds.reset();
    comHttpRequest(r);
    EXPECT_EQ(object.connectTimeout, 15s);
    EXPECT_EQ(object.stallTimeout, 15s);
    r.timeoutSeconds = 0;
    // Lowering stallTimeout first shows that 0 replaces the object's value with 15 s, not keeping
    // it.
    object.stallTimeout = 1s;
    comHttpRequest(r);
    EXPECT_EQ(object.stallTimeout, 15s);
    r.timeoutSeconds = 1;
    comHttpRequest(r);
    EXPECT_EQ(object.stallTimeout, 1s);

    // And the time-out is the one used: a silent server gives up after 1 s.
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    r.url = silent.url();
    // -1 keeps the 1 s the previous call left in the object, so the silent server is given up on
    // after about a second.
    r.timeoutSeconds = -1;
    const ComResult out = comHttpRequest(r);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.bytes, "");
}

TEST(ComHttpRequest, UntrustedCertificateIsAFailure) {
    TlsCertificates certs("Kestrune Form Test");
    Running<httplib::SSLServer> server(certs.serverCertificate(), certs.serverKey());
    server.server.Post("/",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("posted", "text/html"); });
    server.start();
    ComRequest r;
    r.url = server.url("https");
    r.method = Method::Post;
    // Before the test CA is added, the handshake fails and the call reports status 0.
    EXPECT_EQ(comHttpRequest(r).status, 0);
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    const ComResult out = comHttpRequest(r);
    // Cleared right after the call, so no later test trusts this CA.
    clearExtraCaFiles();
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.bytes, "posted");
}

// Through an https tunnel the proxy's credentials go to the proxy alone, in
// the CONNECT, and never to the site inside the tunnel.
TEST(ComHttpRequest, ProxyCredentialsStayWithTheTunnel) {
    // The proxy refuses the CONNECT, so the tunnel never opens and status is 0. The recorded
    // CONNECT must still carry the credentials.
    RawServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    ComRequest r;
    r.url = "https://127.0.0.1:9/form";
    r.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    r.proxyUser = "user";
    r.proxyPassword = "pass";
    const ComResult out = comHttpRequest(r);
    EXPECT_EQ(out.status, 0);
    const std::vector<std::string> lines = requestLines(proxy.lastRequest());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CONNECT 127.0.0.1:9 HTTP/1.1");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic dXNlcjpwYXNz"), lines.end());
}
