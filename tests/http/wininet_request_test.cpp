/*
 * Runs wininetRequest against local test servers and checks what it sends and returns: the default
 * agent and headers, a caller's agent, a POST body with cookies, a 302 read without following it,
 * and failures that leave the result empty, including a TLS server whose certificate is accepted
 * only after its CA file is added.
 */
#include "http/wininet_request.h"

#include <gtest/gtest.h>

#include "http/transport.h"
#include "test_servers.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace std::chrono_literals;

TEST(WininetRequest, DefaultsOnTheWire) {
    RawServer server(httpResponse("200 OK", {}, "body"));
    WininetRequest r;
    r.url = server.url("/down/1.html");
    WininetResult out = wininetRequest(r);
    EXPECT_EQ(out.bytes, "body");
    EXPECT_EQ(out.agent, "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    // With no extra headers, Accept, a Referer equal to the request's own URL and Accept-Language
    // are filled in and reported back in out.extraHeaders.
    EXPECT_EQ(out.extraHeaders, "Accept: */*\r\nReferer: " + r.url + "\r\nAccept-Language: zh-cn");
    EXPECT_EQ(requestLines(server.lastRequest())[0], "GET /down/1.html HTTP/1.1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()),
              (std::vector<std::string>{"User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", "Accept: */*",
                                        "Referer: " + r.url, "Accept-Language: zh-cn"}));

    // The caller's agent becomes the session's and is sent once, as its line.
    r.extraHeaders = "User-Agent: X";
    out = wininetRequest(r);
    EXPECT_EQ(out.agent, "X");
    // The default Accept, Referer and Accept-Language lines are still added after the caller's
    // header line.
    EXPECT_EQ(
        ownHeaderLines(server.lastRequest()),
        (std::vector<std::string>{"User-Agent: X", "Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn"}));

    // POST: the body text becomes the body bytes; cookies go last.
    r.extraHeaders.reset();
    r.method = Method::Post;
    r.bodyText = "a=1";
    r.cookies = "s=1";
    out = wininetRequest(r);
    EXPECT_EQ(out.bodyBytes, "a=1");
    EXPECT_EQ(requestBody(server.lastRequest()), "a=1");
    EXPECT_EQ(ownHeaderLines(server.lastRequest()).back(), "Cookie: s=1");
    // Content-Type comes fifth, after the four lines above, and the Cookie line comes last.
    EXPECT_EQ(ownHeaderLines(server.lastRequest())[4], "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(out.cookies, "s=1");
}

TEST(WininetRequest, RedirectNotFollowedGivesItsBodyAndWholeHeaderBlock) {
    // Long headers before the Location line: the whole block comes back.
    const std::string pad(6000, 'p');
    RawServer server([&](const std::string& request) {
        if (request.starts_with("GET /link ")) {
            return Reply{httpResponse(
                "302 Found", {"X-Pad: " + pad, "Set-Cookie: t=2; path=/", "Location: http://127.0.0.1:9/f.rar"},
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
    // More than 6000 bytes shows the whole header block comes back, not a fixed-size part of it.
    EXPECT_GT(out.responseHeaders.size(), 6000u);
    EXPECT_EQ(readLocation(out.responseHeaders), "http://127.0.0.1:9/f.rar\r");
    // Only the cookie's name and value are returned; its path attribute is dropped.
    EXPECT_EQ(out.returnedCookies, "t=2");

    // Followed, the redirect's target answers (same server here).
    RawServer hop([&](const std::string& request) {
        // The relative target "/file" resolves against the same server.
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
    // Before its CA file is added the server's certificate is refused and the headers stay empty;
    // clearing the files afterwards keeps this CA out of later requests.
    EXPECT_EQ(wininetRequest(r).responseHeaders, "");
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    out = wininetRequest(r);
    clearExtraCaFiles();
    EXPECT_EQ(readLocation(out.responseHeaders), "https://127.0.0.1/file\r");
}
