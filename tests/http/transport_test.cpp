/*
 * Exercises perform() against local test servers. Each test fills a Transfer with only the fields
 * under test, calls perform, then checks the TransferResult together with the raw request that the
 * server recorded. The checks cover request-line and header order, how error, status, headerBlock,
 * body and headersReceived are filled on success and on each failure kind, the redirect limits,
 * the body cap, cancellation and pumping, proxies, and CA trust. Extra CA files added with
 * addExtraCaFile keep applying to later perform calls until clearExtraCaFiles runs. When sink
 * callbacks are set, the final answer's header block goes to the headers callback once, and the
 * body goes to the body callback in pieces rather than into result.body.
 */
#include "http/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "test_servers.h"
#include "text/gbk.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace kestrune::text::literals;
using namespace std::chrono_literals;

// The caller's lines must follow Host verbatim, keeping their order and case. Empty lines and
// lines without a colon are dropped, while "X-Empty:" with no value is kept.
TEST(Transport, SendsOnlyTheGivenLinesInOrder) {
    RawServer server(httpResponse("200 OK", {}, "ok"));
    struct Case {
        std::string verb;
        std::vector<std::string> lines;
        std::string body;
        std::string requestLine;
        std::vector<std::string> expected;
    };
    // 2 << 20 is 2,097,152 bytes. The empty expected list for this case also shows that no Expect
    // line reaches the server.
    const std::string big(2 << 20, 'x');  // large enough for libcurl to think of "Expect: 100-continue"
    const Case cases[] = {
        {"GET", {}, "", "GET / HTTP/1.1", {}},
        {"POST", {}, big, "POST / HTTP/1.1", {}},
        {"POST", {}, "", "POST / HTTP/1.1", {}},
        {"PUT", {"B: 2", "a: 1"}, "", "PUT / HTTP/1.1", {"B: 2", "a: 1"}},
        {"DELETE", {"X-Empty:", "", "no colon", "Accept: a/b"}, "", "DELETE / HTTP/1.1", {"X-Empty:", "Accept: a/b"}},
        {"GET", {"Z: 1", "Cookie: a=1", "A: 2"}, "q=1", "GET / HTTP/1.1", {"Z: 1", "Cookie: a=1", "A: 2"}},
    };
    for (const Case& c : cases) {
        // The header count tells apart cases that share a verb, such as "GET 0" and "GET 3".
        SCOPED_TRACE(c.verb + " " + std::to_string(c.lines.size()));
        Transfer t;
        t.url = server.url();
        t.verb = c.verb;
        t.headerLines = c.lines;
        t.body = c.body;
        const TransferResult r = perform(t);
        ASSERT_EQ(r.error, TransferError::None);
        EXPECT_EQ(r.body, "ok");
        const std::string raw = server.lastRequest();
        const std::vector<std::string> lines = requestLines(raw);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.requestLine);
        // Host is always the second line and carries the loopback address with the server's port.
        EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(ownHeaderLines(raw), c.expected);
        EXPECT_EQ(requestBody(raw), c.body);
        // The search includes the surrounding CRLFs, so a longer Content-Length cannot match by
        // prefix.
        const bool hasLength =
            raw.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n") != std::string::npos;
        // POST and PUT send Content-Length even for an empty body, so "Content-Length: 0" is sent.
        // A GET carrying "q=1" sends length 3. A body-less GET or DELETE sends no length line.
        EXPECT_EQ(hasLength, c.verb == "POST" || c.verb == "PUT" || !c.body.empty());
    }
}

TEST(Transport, UserAgentGoesAfterHostUnlessTheLinesHaveOne) {
    RawServer server(httpResponse("200 OK", {}, ""));
    Transfer t;
    t.url = server.url();
    t.userAgent = "Agent/1";
    t.headerLines = {"Accept: */*"};
    ASSERT_EQ(perform(t).error, TransferError::None);
    // Index 2 puts the agent directly after the request line and Host, ahead of the caller's
    // Accept.
    EXPECT_EQ(requestLines(server.lastRequest())[2], "User-Agent: Agent/1");
    // A caller line named user-agent in any letter case replaces the Transfer's own agent, so only
    // the two given lines appear.
    t.headerLines = {"Accept: */*", "user-agent: Mine"};
    ASSERT_EQ(perform(t).error, TransferError::None);
    EXPECT_EQ(ownHeaderLines(server.lastRequest()), (std::vector<std::string>{"Accept: */*", "user-agent: Mine"}));
}

TEST(Transport, FinalHeaderBlockAndFailureKinds) {
    const std::string page = httpResponse("200 OK", {"X-A: 1"}, "body");
    RawServer redirecting([&](const std::string& request) {
        // Only the first path redirects, so following the 302 once reaches the page.
        if (request.starts_with("GET /start ")) return Reply{httpResponse("302 Found", {"Location: /end"}, "moved")};
        return Reply{page};
    });
    Transfer t;
    t.url = redirecting.url("/start");
    TransferResult r = perform(t);
    EXPECT_EQ(r.error, TransferError::None);
    EXPECT_TRUE(r.headersReceived);
    EXPECT_EQ(r.status, 200);
    // headerBlock belongs to the final 200, not the 302. The + 4 keeps the blank line that ends
    // the block.
    EXPECT_EQ(r.headerBlock, page.substr(0, page.find("\r\n\r\n") + 4));
    EXPECT_EQ(r.body, "body");

    // With redirects off, the 302 itself becomes the result, body included.
    t.followRedirects = false;
    r = perform(t);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.body, "moved");

    Transfer refused;
    refused.url = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
    // A refused connection is reported as NoConnection.
    EXPECT_EQ(perform(refused).error, TransferError::NoConnection);

    // This reply sends nothing, so after the 1 s stallTimeout no header has arrived.
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    Transfer waiting;
    waiting.url = silent.url();
    waiting.stallTimeout = 1s;
    r = perform(waiting);
    EXPECT_EQ(r.error, TransferError::NoAnswer);
    EXPECT_FALSE(r.headersReceived);

    // A server that closes without sending any bytes is also NoAnswer.
    RawServer closing(std::string{});
    waiting.url = closing.url();
    EXPECT_EQ(perform(waiting).error, TransferError::NoAnswer);

    // Headers and part of the body, then silence: the bytes so far are kept.
    RawServer stalling([](const std::string&) {
        // Content-Length says 100, but only 10 bytes arrive before the silence.
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 0ms, true};
    });
    waiting.url = stalling.url();
    r = perform(waiting);
    EXPECT_EQ(r.error, TransferError::BodyCut);
    EXPECT_TRUE(r.headersReceived);
    EXPECT_EQ(r.body, "0123456789");
}

TEST(Transport, RedirectsStayOnHttpAndStopAfterTen) {
    RawServer toFile(httpResponse("302 Found", {"Location: file:///etc/passwd"}, ""));
    Transfer t;
    t.url = toFile.url();
    TransferResult r = perform(t);
    // A Location on the file scheme is not followed; it ends as NoAnswer with none of that file's
    // text in the body.
    EXPECT_EQ(r.error, TransferError::NoAnswer);
    EXPECT_EQ(r.body.find("root:"), std::string::npos);

    RawServer loop(httpResponse("302 Found", {"Location: /again"}, ""));
    t.url = loop.url();
    r = perform(t);
    EXPECT_EQ(r.error, TransferError::NoAnswer);
    // A redirect loop stops after the eleventh request.
    EXPECT_EQ(loop.requests().size(), 11u);  // the first request and ten redirects
}

TEST(Transport, BodyOverTheCapFails) {
    RawServer server(httpResponse("200 OK", {}, std::string(5000, 'b')));
    Transfer t;
    t.url = server.url();
    // The 5000-byte body against a 1000 cap is cut to exactly 1000 bytes and reported as BodyCut.
    t.maxBodyBytes = 1000;
    const TransferResult r = perform(t);
    EXPECT_EQ(r.error, TransferError::BodyCut);
    EXPECT_EQ(r.body.size(), 1000u);
    // A cap equal to the body size passes, so the cap is inclusive.
    t.maxBodyBytes = 5000;
    EXPECT_EQ(perform(t).error, TransferError::None);
}

TEST(Transport, CancelAbandonsAWaitingTransfer) {
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    Transfer t;
    t.url = silent.url();
    // The stall timeout is far longer than the test allows, so only the cancelled callback can end
    // the wait early.
    t.stallTimeout = 20s;
    t.cancelled = [&] { return stop.load(); };
    const auto started = std::chrono::steady_clock::now();
    const TransferResult r = perform(t);
    canceller.join();
    EXPECT_EQ(r.error, TransferError::Cancelled);
    // Cancellation is polled while waiting, so the transfer ends soon after the flag flips at 200
    // ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

namespace {
std::atomic<int> pumpCalls{0};
void countingPump() { ++pumpCalls; }
// Each call blocks for 300 ms, like a pump that runs a long handler.
void slowPump() {
    ++pumpCalls;
    std::this_thread::sleep_for(300ms);
}
}  // namespace

TEST(Transport, PumpOnlyWhenGivenAndNotCountedAsStall) {
    RawServer slow([](const std::string&) { return Reply{httpResponse("200 OK", {}, "late"), 400ms}; });
    Transfer t;
    t.url = slow.url();
    pumpCalls = 0;
    EXPECT_EQ(perform(t).error, TransferError::None);
    // With no pump set, nothing is pumped.
    EXPECT_EQ(pumpCalls, 0);
    t.pump = countingPump;
    EXPECT_EQ(perform(t).body, "late");
    // Over a 400 ms wait the pump runs repeatedly, not just once.
    EXPECT_GT(pumpCalls, 1);

    // The answer comes after 1.5 s, but all but a little of that time is spent
    // inside the pump (a modal dialog, say): no stall.
    RawServer slower([](const std::string&) { return Reply{httpResponse("200 OK", {}, "later"), 1500ms}; });
    t.pump = slowPump;
    t.url = slower.url();
    // A 1.5 s delay passes a 1 s stall limit only because the time spent inside slowPump is not
    // counted as silence.
    t.stallTimeout = 1s;
    const TransferResult r = perform(t);
    EXPECT_EQ(r.error, TransferError::None);
    EXPECT_EQ(r.body, "later");
}

TEST(Transport, ProxyGetsTheAbsoluteAddressAndNothingExtra) {
    RawServer proxy(httpResponse("200 OK", {}, "via proxy"));
    Transfer t;
    // The target is never reached, since every byte goes to the proxy.
    t.url = "http://127.0.0.1:9/p?q=1";  // never contacted: the proxy answers
    t.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    t.proxyUser = "u";
    t.proxyPassword = "p";
    t.headerLines = {"Accept: */*"};
    const TransferResult r = perform(t);
    EXPECT_EQ(r.body, "via proxy");
    const std::vector<std::string> lines = requestLines(proxy.lastRequest());
    // Through a proxy, the request line carries the absolute URL, query included.
    EXPECT_EQ(lines[0], "GET http://127.0.0.1:9/p?q=1 HTTP/1.1");
    // The proxy credentials come as one Basic line before the caller's lines, and nothing else is
    // added.
    EXPECT_EQ(ownHeaderLines(proxy.lastRequest()),
              (std::vector<std::string>{"Proxy-Authorization: Basic dTpw", "Accept: */*"}));
}

TEST(Transport, CertificatesAreCheckedAndAnExtraCaAdds) {
    TlsCertificates certs("Kestrune Test");
    Running<httplib::SSLServer> server(certs.serverCertificate(), certs.serverKey());
    server.server.Get("/",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    server.start();

    Transfer t;
    t.url = server.url("https");
    TransferResult r = perform(t);
    // The test CA is not trusted by default, so the handshake fails as NoConnection and no body is
    // kept.
    EXPECT_EQ(r.error, TransferError::NoConnection);
    EXPECT_TRUE(r.body.empty());

    // After the CA file is added, the same URL succeeds on a fresh perform.
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    r = perform(t);
    EXPECT_EQ(r.error, TransferError::None);
    EXPECT_EQ(r.body, "secure");

    // The extra CA adds to what is trusted; a stranger's certificate is still refused.
    TlsCertificates other("Stranger");
    Running<httplib::SSLServer> strange(other.serverCertificate(), other.serverKey());
    strange.server.Get("/",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    strange.start();
    t.url = strange.url("https");
    EXPECT_EQ(perform(t).error, TransferError::NoConnection);

    // A second CA file adds to the first (--ca-file and --demo together).
    ASSERT_TRUE(addExtraCaFile(other.caFile()));
    EXPECT_EQ(perform(t).error, TransferError::None);
    t.url = server.url("https");
    // Adding the second file did not drop the first CA.
    EXPECT_EQ(perform(t).error, TransferError::None);

    // A missing file returns false.
    EXPECT_FALSE(addExtraCaFile("/nonexistent/ca.pem"));
    // Clearing removes every extra CA, so the first server is refused again.
    clearExtraCaFiles();
    t.url = server.url("https");
    EXPECT_EQ(perform(t).error, TransferError::NoConnection);
}

TEST(TransportSink, SeesTheAnswerFirstThenTheBodyInPiecesWithoutTheCap) {
    std::string big(300000, '\0');
    // The pattern covers all byte values, including zeros; for example i = 7 gives 217 + 1 = 218.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 7);
    const std::string reply = httpResponse("206 Partial Content", {"Content-Range: bytes 5-300004/300005"}, big);
    RawServer server(reply);
    std::vector<std::string> calls;  // "H" for the header call, "B" for each piece
    std::string seenBlock, received;
    long seenStatus = 0;
    std::size_t largest = 0;
    Transfer t;
    t.url = server.url();
    t.maxBodyBytes = 1000;  // the page cap is not for a sink
    // Each piece given to the body callback is at most this size, as checked at the end.
    t.receiveBufferBytes = 10240;
    t.sink.headers = [&](long status, std::string_view block) {
        calls.push_back("H");
        seenStatus = status;
        seenBlock = block;
        return true;
    };
    t.sink.body = [&](std::string_view bytes) {
        calls.push_back("B");
        received += bytes;
        largest = std::max(largest, bytes.size());
        return true;
    };
    const TransferResult r = perform(t);
    EXPECT_EQ(r.error, TransferError::None);
    EXPECT_EQ(r.status, 206);
    // With a sink, result.body stays empty even though the status is still filled in.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(seenStatus, 206);
    EXPECT_EQ(seenBlock, reply.substr(0, reply.find("\r\n\r\n") + 4));
    EXPECT_TRUE(received == big);
    ASSERT_GT(calls.size(), 2u);
    EXPECT_EQ(calls[0], "H");
    // Exactly one header call, and it comes first.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "H"), 1);
    EXPECT_LE(largest, 10240u);
}

TEST(TransportSink, RefusalEndsTheTransferBeforeAnyBodyByte) {
    // The answer is refused at its header, or stopped after its first piece;
    // either way the sink gets nothing more, and the rest of a body the server
    // is still sending (here: never) is not waited for.
    for (const bool refuseHeader : {true, false}) {
        SCOPED_TRACE(refuseHeader ? "header refused" : "body stopped");
        RawServer server([](const std::string&) {
            // The server declares 100000 bytes, sends 20000, then goes silent.
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(20000, 'x'), 0ms, true};
        });
        int pieces = 0;
        Transfer t;
        t.url = server.url();
        t.stallTimeout = 20s;
        t.receiveBufferBytes = 4096;
        // Returning false from the headers callback refuses the answer before any body byte.
        t.sink.headers = [&](long, std::string_view) { return !refuseHeader; };
        t.sink.body = [&](std::string_view) {
            ++pieces;
            return false;
        };
        const auto started = std::chrono::steady_clock::now();
        const TransferResult r = perform(t);
        EXPECT_EQ(r.error, TransferError::Cancelled);
        // A body callback returning false stops after that piece, and the result is Cancelled
        // rather than a stall.
        EXPECT_EQ(pieces, refuseHeader ? 0 : 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
}

TEST(TransportSink, AnswersWithoutBodyAreShownOnce) {
    struct Case {
        std::string verb, reply;
        long status;
        // Cases omit the error unless they expect one.
        TransferError error = TransferError::None;
    };
    const Case cases[] = {
        {"GET", httpResponse("200 OK", {}, ""), 200},
        {"GET", httpResponse("416 Range Not Satisfiable", {"Content-Range: bytes */10"}, ""), 416},
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\n", 200},
        // The body never came: the answer is still shown, after the transfer.
        {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\n", 200, TransferError::BodyCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        RawServer server(c.reply);
        int headerCalls = 0, bodyCalls = 0;
        long seen = 0;
        Transfer t;
        t.url = server.url();
        t.verb = c.verb;
        t.sink.headers = [&](long status, std::string_view) {
            ++headerCalls;
            seen = status;
            return true;
        };
        t.sink.body = [&](std::string_view) {
            ++bodyCalls;
            return true;
        };
        EXPECT_EQ(perform(t).error, c.error);
        EXPECT_EQ(headerCalls, 1);
        EXPECT_EQ(bodyCalls, 0);
        EXPECT_EQ(seen, c.status);
    }
}

TEST(TransportSink, RedirectBodiesNeverReachTheSink) {
    RawServer server([](const std::string& request) {
        if (request.starts_with("GET /start ")) return Reply{httpResponse("302 Found", {"Location: /end"}, "moved")};
        return Reply{httpResponse("200 OK", {}, "file")};
    });
    std::string received, block;
    Transfer t;
    t.url = server.url("/start");
    t.sink.headers = [&](long, std::string_view b) {
        block = b;
        return true;
    };
    t.sink.body = [&](std::string_view bytes) {
        received += bytes;
        return true;
    };
    ASSERT_EQ(perform(t).error, TransferError::None);
    // The 302's "moved" body is not delivered; only the final page's bytes reach the sink.
    EXPECT_EQ(received, "file");
    EXPECT_TRUE(block.starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(TransportSink, TimeInsideTheSinkIsNotAStall) {
    // Two pieces 600 ms apart; the sink takes 500 ms over each (a modal dialog
    // opened from a progress routine, say). Only 100 ms of that gap is the
    // network's silence, well inside the 400 ms allowed.
    const std::string piece(4096, 'p');  // outlives the server's threads
    Running<httplib::Server> server;
    server.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(2 * piece.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The first piece goes out at once, and the second 600 ms
                                     // later.
                                     if (offset > 0) std::this_thread::sleep_for(600ms);
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.start();
    std::size_t received = 0;
    Transfer t;
    t.url = server.url("http");
    t.stallTimeout = 400ms;
    t.sink.body = [&](std::string_view bytes) {
        received += bytes.size();
        // 500 ms of each 600 ms gap is spent here, leaving 100 ms of real silence against the 400
        // ms limit.
        std::this_thread::sleep_for(500ms);
        return true;
    };
    EXPECT_EQ(perform(t).error, TransferError::None);
    EXPECT_EQ(received, 2 * piece.size());
}
