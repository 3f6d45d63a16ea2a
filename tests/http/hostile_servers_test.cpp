// Servers that misbehave on purpose, seen through the transport and the page
// fetch: a page that never ends, cookies of 100 KB, lengths that lie, header
// blocks that trickle, overflow or break off. Each gives a clear outcome
// with bounded memory and time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/com_request.h"
#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "http/wininet_request.h"
#include "support/loopback_listener.h"
#include "test_servers.h"

namespace kestrune::http {
namespace {

using testing::httpResponse;
using testing::RawServer;
using testing::Reply;
using testing::requestLines;
using namespace std::chrono_literals;

// Answers one request with a header claiming 200 MB and then streams that
// many bytes, for as long as the client reads.
class EndlessPageServer {
public:
    EndlessPageServer() {
        thread_ = std::thread([this] { run(); });
    }
    ~EndlessPageServer() {
        listener_.shutdown();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/big"; }
    std::size_t bytesSent() const { return sent_; }

    static constexpr std::size_t kPageBytes = std::size_t{200} << 20;

private:
    void run() {
        const int c = listener_.accept();
        if (c < 0) return;
        char request[4096];
        if (::read(c, request, sizeof request) <= 0) return (void)::close(c);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPageBytes) + "\r\nConnection: close\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string piece(65536, 'x');
        while (sent_ < kPageBytes) {
            const ssize_t n = ::send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0) break;  // the client hung up
            sent_ += static_cast<std::size_t>(n);
        }
        ::close(c);
    }

    kestrune::testing::LoopbackListener listener_;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST(HostileServers, APageOf200MegabytesFailsAtTheCap) {
    // The page fetch the sources read through stops at the body cap and gives
    // no text; the client hangs up long before the page's end.
    EndlessPageServer server;
    EXPECT_EQ(fetchPageText(server.url()), "");
    EXPECT_GE(server.bytesSent(), kMaxBodyBytes);
    EXPECT_LT(server.bytesSent(), EndlessPageServer::kPageBytes);
}

TEST(HostileServers, CookiesOf100Kilobytes) {
    const std::string big(100 * 1024, 'c');
    // The caller's cookie text goes out whole on one line.
    RawServer echo(httpResponse("200 OK", {}, "ok"));
    HttpRequest r;
    r.url = echo.url();
    r.cookies = "big=" + big;
    HttpResult result = httpRequest(r);
    EXPECT_EQ(result.text, "ok");
    bool sent = false;
    for (const std::string& line : requestLines(echo.lastRequest())) sent = sent || line == "Cookie: big=" + big;
    EXPECT_TRUE(sent);

    // A server's cookie of 50 KB is taken whole; one of 100 KB is a header
    // line past what the client reads: the answer fails and the caller's
    // cookies stay as they were.
    const std::string half(50 * 1024, 'h');
    RawServer setsHalf(httpResponse("200 OK", {"Set-Cookie: half=" + half}, "ok"));
    HttpRequest s;
    s.url = setsHalf.url();
    s.cookies = "a=1";
    result = httpRequest(s);
    EXPECT_EQ(result.text, "ok");
    EXPECT_EQ(result.cookies, "half=" + half + "; a=1");

    RawServer setsBig(httpResponse("200 OK", {"Set-Cookie: big=" + big}, "ok"));
    s.url = setsBig.url();
    s.cookies = "a=1";
    result = httpRequest(s);
    EXPECT_TRUE(result.statusText.starts_with("712 ")) << result.statusText;
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.cookies, "a=1");
    EXPECT_EQ(result.returnedCookies, "");
}

TEST(HostileServers, ContentLengthThatLies) {
    struct Case {
        const char* name;
        std::string length;
        const char* status;  // the start of the status text
        const char* page;    // what fetchPageText gives
    };
    const Case cases[] = {
        {"negative", "-1", "712 ", ""},
        {"not a number", "abc", "712 ", ""},
        // Past 2^63 the length is not believed: the body is read to the close.
        {"2^63", "9223372036854775808", "200 OK", "body"},
        {"over 2^64", "99999999999999999999", "200 OK", "body"},
        // More promised than sent: the page is cut short, so it is no page.
        {"larger than the body", "100", "713 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server("HTTP/1.1 200 OK\r\nContent-Length: " + c.length + "\r\nConnection: close\r\n\r\nbody");
        HttpRequest r;
        r.url = server.url();
        const HttpResult result = httpRequest(r);
        EXPECT_TRUE(result.statusText.starts_with(c.status)) << result.statusText;
        EXPECT_EQ(fetchPageText(server.url()), c.page);
    }
}

// What a misbehaving server's header block ends in: no answer, with the
// reason said, and a failed request reported.
TEST(HostileServers, HeaderBlocksThatNeverComeWhole) {
    // A line every 200 ms for 6 s: each resets the silence, nothing the
    // header block as a whole.
    const auto trickle = [](const std::string& line) { return std::vector<std::string>(30, line); };
    struct Case {
        const char* name;
        Reply reply;
        std::string failure;
    };
    const Case cases[] = {
        {"one header line at a time",
         {"HTTP/1.1 200 OK\r\n", 0ms, false, trickle("X-Drip: 1\r\n"), 200ms},
         "timed out after 1 s waiting for the answer's headers"},
        {"one 100 Continue after another",
         {"", 0ms, false, trickle("HTTP/1.1 100 Continue\r\n\r\n"), 200ms},
         "timed out after 1 s waiting for the answer's headers"},
        {"a status line, then silence",
         {"HTTP/1.1 200 OK\r\n", 0ms, true},
         "timed out after 1 s waiting for the answer's headers"},
        // Nothing at all came: the plain time-out.
        {"silence", {"", 0ms, true}, "timed out after 1 s"},
        {"header lines of 400 KB",
         {httpResponse("200 OK", std::vector<std::string>(400, "X-Pad: " + std::string(1000, 'p')), "ok")},
         "answer's headers too large"},
        {"one header line of 150 KB",
         {httpResponse("200 OK", {"X-Pad: " + std::string(150 * 1024, 'p')}, "ok")},
         "answer's headers too large"},
        {"closed after a header line",
         {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"},
         "connection closed before the answer's headers were complete"},
        {"closed inside a header line",
         {"HTTP/1.1 200 OK\r\nContent-Ty"},
         "connection closed before the answer's headers were complete"},
        // A 1xx block is not the answer's.
        {"closed after a 100 Continue", {"HTTP/1.1 100 Continue\r\n\r\n"}, "connection closed without an answer"},
        {"no status line (HTTP/0.9)", {"just some bytes\n"}, "not an HTTP answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const std::string&) { return c.reply; });
        Transfer t;
        t.url = server.url();
        t.stallTimeout = 1s;
        const FailureTally tally;
        const TransferResult r = perform(t);
        EXPECT_EQ(r.error, TransferError::NoAnswer);
        EXPECT_FALSE(r.headersReceived);
        EXPECT_EQ(r.failure, c.failure);
        std::vector<std::string> reported;
        for (const RequestFailure& f : tally.failures()) reported.push_back(f.reason);
        EXPECT_EQ(reported, std::vector<std::string>{c.failure});
    }
}

// Each request of a redirect chain has the whole time for its own answer's
// header block: two answers of 1.2 s each come within a 2 s time-out.
TEST(HostileServers, EachRedirectsAnswerHasItsOwnTime) {
    const std::vector<std::string> slowLines(3, "X-Drip: 1\r\n");
    RawServer server([&](const std::string& request) {
        std::vector<std::string> pieces = slowLines;
        if (request.starts_with("GET /start ")) {
            pieces.push_back("Location: /end\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return Reply{"HTTP/1.1 302 Found\r\n", 0ms, false, pieces, 400ms};
        }
        pieces.push_back("Content-Length: 4\r\nConnection: close\r\n\r\nfile");
        return Reply{"HTTP/1.1 200 OK\r\n", 0ms, false, pieces, 400ms};
    });
    Transfer t;
    t.url = server.url("/start");
    t.stallTimeout = 2s;
    const TransferResult r = perform(t);
    EXPECT_EQ(r.error, TransferError::None) << r.failure;
    EXPECT_EQ(r.body, "file");
    EXPECT_EQ(server.requests().size(), 2u);
}

// An answer cut off inside its header block is a failure for each of the
// three request operations, never an answer with the lines so far.
TEST(HostileServers, AHeaderBlockCutOffFailsEveryOperation) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\n");
    const FailureTally tally;

    HttpRequest page;
    page.url = server.url();
    const HttpResult paged = httpRequest(page);
    EXPECT_TRUE(paged.statusText.starts_with("712 ")) << paged.statusText;
    EXPECT_EQ(paged.responseHeaders, "");
    EXPECT_EQ(paged.returnedCookies, "");
    EXPECT_EQ(fetchPageText(server.url()), "");

    ComRequest form;
    form.url = server.url();
    const ComResult formed = comHttpRequest(form);
    EXPECT_EQ(formed.status, 0);
    EXPECT_EQ(formed.responseHeaders, "");
    EXPECT_EQ(formed.returnedCookies, "");

    WininetRequest link;
    link.url = server.url();
    const WininetResult linked = wininetRequest(link);
    EXPECT_EQ(linked.responseHeaders, "");
    EXPECT_EQ(linked.bytes, "");

    // httpRequest, fetchPageText, comHttpRequest and wininetRequest.
    std::vector<std::string> reported;
    for (const RequestFailure& f : tally.failures()) reported.push_back(f.reason);
    EXPECT_EQ(reported, std::vector<std::string>(4, "connection closed before the answer's headers were complete"));
}

}  // namespace
}  // namespace kestrune::http
