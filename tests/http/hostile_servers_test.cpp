// Servers that misbehave on purpose, seen through the page fetch: a page
// that never ends, cookies of 100 KB, lengths that lie. Each gives a clear
// outcome with bounded memory.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/http_request.h"
#include "test_servers.h"
#include "http/transport.h"

namespace kestrune::http {
namespace {

using testing::httpResponse;
using testing::RawServer;
using testing::Reply;
using testing::requestLines;

// Answers one request with a header claiming 200 MB and then streams that
// many bytes, for as long as the client reads.
class EndlessPageServer {
public:
    EndlessPageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~EndlessPageServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big"; }
    std::size_t bytesSent() const { return sent_; }

    static constexpr std::size_t kPageBytes = std::size_t{200} << 20;

private:
    void run() {
        const int c = ::accept(fd_, nullptr, nullptr);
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

    int fd_ = -1;
    int port_ = 0;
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

}  // namespace
}  // namespace kestrune::http
