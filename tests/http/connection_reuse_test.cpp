// Kept connections, against servers that count the connections they accept.
#include "http/com_request.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "http/wininet_request.h"

#include <gtest/gtest.h>

#include "test_servers.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace std::chrono_literals;

namespace {

using Answer = KeepAliveServer::Answer;

// Every test starts without kept connections.
class ConnectionReuse : public ::testing::Test {
protected:
    // closeIdleConnections empties the shared pool of kept connections, so connection counts begin
    // at zero and no connection left by another test is taken up.
    void SetUp() override { closeIdleConnections(); }
    void TearDown() override { closeIdleConnections(); }
};

Transfer get(const std::string& url) {
    Transfer t;
    t.url = url;
    // Bounds each wait on a silent server to 5 s.
    t.stallTimeout = 5s;
    return t;
}

Transfer post(const std::string& url, const std::string& body) {
    Transfer t = get(url);
    t.verb = "POST";
    t.body = body;
    return t;
}

// Where each request the server read came: {connection, place on it}.
std::vector<std::pair<int, int>> placesOf(const KeepAliveServer& server) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : server.requests()) out.emplace_back(r.connection, r.index);
    return out;
}

}  // namespace

TEST_F(ConnectionReuse, RequestsInARowShareOneConnectionAndGoOutUnchanged) {
    KeepAliveServer server([](const KeepAliveServer::Request& r) {
        return Answer{keptResponse("200 OK", {}, "answer " + std::to_string(r.index))};
    });
    // The query string, the given header lines and the agent must go out byte for byte on every
    // reuse.
    Transfer t = get(server.url("/a?b=1"));
    t.headerLines = {"Accept: */*", "Cookie: c=1"};
    t.userAgent = "Agent/1";
    for (int i = 0; i < 3; ++i) {
        const TransferResult r = perform(t);
        ASSERT_EQ(r.error, TransferError::None);
        EXPECT_EQ(r.body, "answer " + std::to_string(i));
    }
    // POST and HEAD take up the same kept connection as the GETs.
    ASSERT_EQ(perform(post(server.url("/form"), "k=v")).error, TransferError::None);
    Transfer head = get(server.url("/h"));
    head.verb = "HEAD";
    ASSERT_EQ(perform(head).error, TransferError::None);

    // The three request operations take up the same connection.
    HttpRequest page;
    page.url = server.url("/page");
    EXPECT_EQ(httpRequest(page).statusText, "200 OK");
    ComRequest form;
    form.url = server.url("/com");
    form.method = Method::Post;
    form.bodyText = "q=1";
    EXPECT_EQ(comHttpRequest(form).status, 200);
    WininetRequest link;
    link.url = server.url("/link");
    EXPECT_FALSE(wininetRequest(link).responseHeaders.empty());

    // One connection carried all eight requests: three GETs, the POST, the HEAD, and one each from
    // httpRequest, comHttpRequest and wininetRequest.
    EXPECT_EQ(server.connections(), 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8u);
    // index counts requests on their connection, so 0 to 7 in order shows none of them opened a
    // new one.
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].index, static_cast<int>(i));
    // A request on a kept connection is the same bytes as on a new one.
    EXPECT_EQ(requests[1].raw, requests[0].raw);
    EXPECT_EQ(requests[2].raw, requests[0].raw);
    // Host comes first, then User-Agent, then the given lines in their order, with nothing added
    // for keep-alive.
    EXPECT_EQ(requestLines(requests[0].raw),
              (std::vector<std::string>{"GET /a?b=1 HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(server.port()),
                                        "User-Agent: Agent/1", "Accept: */*", "Cookie: c=1"}));
}

TEST_F(ConnectionReuse, ConnectionCloseIsHonoured) {
    struct Case {
        const char* name;
        std::vector<std::string> requestLines;
        std::vector<std::string> answerLines;
        bool serverCloses;
    };
    // In each case only one exchange fits on a connection. The request says close, even as one
    // item of a list; or the answer says close; or the server closes without saying so.
    const Case cases[] = {
        {"the request says close", {"Connection: close"}, {}, false},
        {"the request lists close", {"Connection: Keep-Alive, Close"}, {}, false},
        {"the answer says close", {}, {"Connection: close"}, false},
        {"the server closes without saying so", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeIdleConnections();
        KeepAliveServer server([&](const KeepAliveServer::Request&) {
            return Answer{keptResponse("200 OK", c.answerLines, "ok"), c.serverCloses};
        });
        Transfer t = get(server.url());
        t.headerLines = c.requestLines;
        for (int i = 0; i < 4; ++i) {
            const TransferResult r = perform(t);
            ASSERT_EQ(r.error, TransferError::None);
            EXPECT_EQ(r.body, "ok");
        }
        // Four requests opened four connections, each request the first on its own.
        EXPECT_EQ(server.connections(), 4);
        for (const auto& [connection, index] : placesOf(server)) EXPECT_EQ(index, 0);
        // The line went out as given, nothing added.
        EXPECT_EQ(ownHeaderLines(server.requests().back().raw), c.requestLines);
    }
}

TEST_F(ConnectionReuse, AStaleConnectionIsRetriedOnceForGetOnlyBeforeAnyByteOfTheAnswer) {
    // The kept connection is closed by the server as the second request
    // arrives, with nothing written (or only the start of an answer).
    const auto staleSecond = [](std::string written) {
        return [written](const KeepAliveServer::Request& r) {
            // Only the second request on connection 0 is cut off. Every other request is answered
            // with its connection number, so the body names the connection that answered.
            if (r.connection == 0 && r.index == 1) return Answer{written, true};
            return Answer{keptResponse("200 OK", {}, "fresh " + std::to_string(r.connection))};
        };
    };
    {
        SCOPED_TRACE("GET: sent again on a new connection");
        KeepAliveServer server(staleSecond(""));
        ASSERT_EQ(perform(get(server.url())).body, "fresh 0");
        const TransferResult r = perform(get(server.url()));
        EXPECT_EQ(r.error, TransferError::None);
        EXPECT_EQ(r.body, "fresh 1");
        // The GET read at {0, 1} got no answer and was sent again once, on connection 1.
        EXPECT_EQ(placesOf(server), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
    }
    {
        SCOPED_TRACE("POST: not sent again, no new connection");
        closeIdleConnections();
        KeepAliveServer server(staleSecond(""));
        ASSERT_EQ(perform(get(server.url())).error, TransferError::None);
        const TransferResult r = perform(post(server.url(), "once=1"));
        // A POST may already have taken effect, so it is not sent again. It reports NoAnswer, and
        // no second connection is opened.
        EXPECT_EQ(r.error, TransferError::NoAnswer);
        EXPECT_EQ(placesOf(server), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
        EXPECT_EQ(server.connections(), 1);
        // The next request is fine again.
        EXPECT_EQ(perform(get(server.url())).body, "fresh 1");
    }
    {
        SCOPED_TRACE("GET after the answer began: not sent again");
        closeIdleConnections();
        // A status line and part of the header arrived before the close, so even a GET is not sent
        // again.
        KeepAliveServer server(staleSecond("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"));
        ASSERT_EQ(perform(get(server.url())).error, TransferError::None);
        const TransferResult r = perform(get(server.url()));
        EXPECT_EQ(r.error, TransferError::NoAnswer);
        EXPECT_EQ(server.connections(), 1);
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST_F(ConnectionReuse, ATransferThatEndsEarlyClosesItsOwnConnection) {
    // The answer's header and the start of its body, then silence.
    const std::string begun = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x');
    struct Case {
        const char* name;
        std::function<void(Transfer&)> setUp;
        TransferError error;
    };
    std::atomic<bool> cancel{false};
    // The stall limit, a sink returning false, the cancel flag set from inside the sink, and a
    // body cap below the 5000 bytes sent each end the transfer early.
    const Case cases[] = {
        {"stalled", [](Transfer& t) { t.stallTimeout = 300ms; }, TransferError::BodyCut},
        {"stopped by the sink", [](Transfer& t) { t.sink.body = [](std::string_view) { return false; }; },
         TransferError::Cancelled},
        {"cancelled",
         [&](Transfer& t) {
             t.sink.body = [&](std::string_view) {
                 cancel = true;
                 return true;
             };
             t.cancelled = [&] { return cancel.load(); };
         },
         TransferError::Cancelled},
        {"over the cap", [](Transfer& t) { t.maxBodyBytes = 1000; }, TransferError::BodyCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeIdleConnections();
        cancel = false;
        KeepAliveServer server([&](const KeepAliveServer::Request& r) {
            if (r.raw.starts_with("GET /file ")) return Answer{begun};
            return Answer{keptResponse("200 OK", {}, "page")};
        });
        ASSERT_EQ(perform(get(server.url("/page"))).error, TransferError::None);  // a kept connection
        Transfer t = get(server.url("/file"));
        c.setUp(t);
        EXPECT_EQ(perform(t).error, c.error);
        // Connection 0 still holds unread body bytes, so the client must close it. Kept in the
        // pool, it would hand those bytes to the next request.
        EXPECT_TRUE(server.clientCloses(0));
        EXPECT_EQ(perform(get(server.url("/page"))).body, "page");
        // The next page comes on a new connection, at place 0.
        EXPECT_EQ(placesOf(server), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
    }
}

TEST_F(ConnectionReuse, TwoThreadsAtOnce) {
    // Answers take a while, so the two threads' requests overlap.
    const auto echoPath = [](const KeepAliveServer::Request& r) {
        // The body is the path: starting at 4 skips "GET ", and the length runs to the next space.
        // For "GET /t1-0 HTTP/1.1" that gives "/t1-0". The 20 ms delay makes the two threads
        // overlap.
        return Answer{keptResponse("200 OK", {}, r.raw.substr(4, r.raw.find(' ', 4) - 4)), false, 20ms};
    };
    TlsCertificates certs("Kestrune Threads");
    KeepAliveServer plain(echoPath), secure(echoPath, &certs);
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));

    std::atomic<int> answered{0};
    const auto fetchAll = [&](int thread) {
        for (int i = 0; i < 8; ++i) {
            const std::string path = "/t" + std::to_string(thread) + "-" + std::to_string(i);
            // Even i go to the plain server and odd i to the TLS one, so each server gets four
            // requests from each thread.
            const TransferResult r = perform(get((i % 2 == 0 ? plain : secure).url(path)));
            if (r.error == TransferError::None && r.body == path) ++answered;
        }
    };
    std::thread first(fetchAll, 1), second(fetchAll, 2);
    first.join();
    second.join();
    EXPECT_EQ(answered, 16);
    // Overlapping threads may each need their own connection, but reuse keeps it to at most two
    // per server.
    EXPECT_LE(plain.connections(), 2);
    EXPECT_LE(secure.connections(), 2);
    EXPECT_EQ(plain.requests().size() + secure.requests().size(), 16u);
    clearExtraCaFiles();
}

TEST_F(ConnectionReuse, ARedirectToAnotherHostOpensASecondConnection) {
    KeepAliveServer there([](const KeepAliveServer::Request&) { return Answer{keptResponse("200 OK", {}, "there")}; });
    KeepAliveServer here([&](const KeepAliveServer::Request&) {
        return Answer{keptResponse("302 Found", {"Location: " + there.url("/end")}, "moved")};
    });
    for (int i = 0; i < 2; ++i) {
        const TransferResult r = perform(get(here.url("/start")));
        ASSERT_EQ(r.error, TransferError::None);
        EXPECT_EQ(r.body, "there");
    }
    // Both runs reuse one connection on each host, for the first request and for the redirect it
    // follows.
    EXPECT_EQ(here.connections(), 1);
    EXPECT_EQ(there.connections(), 1);
    ASSERT_EQ(there.requests().size(), 2u);
    // The request that follows the redirect names the second server in Host, not the first.
    EXPECT_EQ(requestLines(there.requests()[1].raw)[1], "Host: 127.0.0.1:" + std::to_string(there.port()));
}

TEST_F(ConnectionReuse, ACertificateRefusedIsRefusedOnEveryNewConnection) {
    TlsCertificates certs("Kestrune Reuse");
    KeepAliveServer server([](const KeepAliveServer::Request&) { return Answer{keptResponse("200 OK", {}, "secure")}; },
                           &certs);
    const Transfer t = get(server.url());

    // Without the CA the handshake fails, and a failed connection is not kept, so two tries open
    // two connections.
    EXPECT_EQ(perform(t).error, TransferError::NoConnection);
    EXPECT_EQ(perform(t).error, TransferError::NoConnection);
    EXPECT_EQ(server.connections(), 2);

    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    EXPECT_EQ(perform(t).body, "secure");
    EXPECT_EQ(perform(t).body, "secure");
    // Once trusted, the first request opens connection 2 and the second reuses it.
    EXPECT_EQ(server.connections(), 3);

    // Trusting less drops the kept connection and the TLS session with it.
    clearExtraCaFiles();
    // Clearing the CA files makes the next request open a new connection, which fails, instead of
    // reusing connection 2.
    EXPECT_EQ(perform(t).error, TransferError::NoConnection);
    EXPECT_EQ(server.connections(), 4);
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    EXPECT_EQ(perform(t).body, "secure");
    EXPECT_EQ(server.connections(), 5);
    // Connections 0, 1 and 3 failed the handshake, so no request was read on them.
    EXPECT_EQ(placesOf(server), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {4, 0}}));
    clearExtraCaFiles();
}
