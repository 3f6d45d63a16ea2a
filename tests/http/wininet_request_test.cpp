#include "http/wininet_request.h"

#include <gtest/gtest.h>

#include "http/transport.h"
#include "test_servers.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace std::chrono_literals;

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

TEST(WininetRequest, DefaultsOnTheWire) {
    RawServer server(httpResponse("200 OK", {}, "body"));
    WininetRequest r;
    r.url = server.url("/down/1.html");
    WininetResult out = wininetRequest(r);
    EXPECT_EQ(out.bytes, "body");
    EXPECT_EQ(out.agent, "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    EXPECT_EQ(out.extraHeaders, "Accept: */*\r\nReferer: " + r.url + "\r\nAccept-Language: zh-cn");
    EXPECT_EQ(requestLines(server.lastRequest())[0], "GET /down/1.html HTTP/1.1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()),
              (std::vector<std::string>{"User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", "Accept: */*",
                                        "Referer: " + r.url, "Accept-Language: zh-cn"}));

    // The caller's agent becomes the session's and is sent once, as its line.
    r.extraHeaders = "User-Agent: X";
    out = wininetRequest(r);
    EXPECT_EQ(out.agent, "X");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()),
              (std::vector<std::string>{"User-Agent: X", "Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn"}));

    // POST: the body text becomes the body bytes; cookies go last.
    r.extraHeaders.reset();
    r.method = 1;
    r.bodyText = "a=1";
    r.cookies = "s=1";
    out = wininetRequest(r);
    EXPECT_EQ(out.bodyBytes, "a=1");
    EXPECT_EQ(requestBody(server.lastRequest()), "a=1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()).back(), "Cookie: s=1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest())[4], "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(out.cookies, "s=1");
}

TEST(WininetRequest, RedirectNotFollowedGivesItsBodyAndWholeHeaderBlock) {
    // Long headers before the Location line: the whole block comes back.
    const std::string pad(6000, 'p');
    RawServer server([&](const std::string& request) {
        if (request.starts_with("GET /link ")) {
            return Reply{httpResponse("302 Found", {"X-Pad: " + pad, "Set-Cookie: t=2; path=/", "Location: http://127.0.0.1:9/f.rar"},
                                      "redirect body")};
        }
        return Reply{httpResponse("200 OK", {}, "file")};
    });
    WininetRequest r;
    r.url = server.url("/link");
    r.noRedirect = true;
    WininetResult out = wininetRequest(r);
    EXPECT_EQ(out.bytes, "redirect body");
    EXPECT_TRUE(out.responseHeaders.starts_with("HTTP/1.1 302 Found\r\n"));
    EXPECT_GT(out.responseHeaders.size(), 6000u);
    EXPECT_EQ(readLocation(out.responseHeaders), "http://127.0.0.1:9/f.rar\r");
    EXPECT_EQ(out.returnedCookies, "t=2");

    // Followed, the redirect's target answers (same server here).
    RawServer hop([&](const std::string& request) {
        if (request.starts_with("GET /link ")) return Reply{httpResponse("302 Found", {"Location: /file"}, "")};
        return Reply{httpResponse("200 OK", {}, "file")};
    });
    r.url = hop.url("/link");
    r.noRedirect = false;
    EXPECT_EQ(wininetRequest(r).bytes, "file");
}

TEST(WininetRequest, FailuresGiveEmptyResults) {
    WininetRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/x";
    WininetResult out = wininetRequest(r);
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.responseHeaders, "");
    EXPECT_EQ(readLocation(out.responseHeaders), "");

    TlsCertificates certs("Kestrune Redirect Test");
    Running<httplib::SSLServer> server(certs.serverCertificate(), certs.serverKey());
    server.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "https://127.0.0.1/file");
    });
    server.start();
    r.url = server.url("HTTPS", "/x");
    r.noRedirect = true;
    EXPECT_EQ(wininetRequest(r).responseHeaders, "");
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    out = wininetRequest(r);
    clearExtraCaFiles();
    EXPECT_EQ(readLocation(out.responseHeaders), "https://127.0.0.1/file\r");
}
