// The stand-in sites keep connections open as real servers do, serve many
// clients beside many idle connections, and stop() does not wait for the
// ones still open.
#include "http/transport.h"
#include "sites/stand_in_sites.h"
#include "update/update_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::sites::testing {
namespace {

using namespace std::chrono_literals;

int connectTo(const std::string& root) {
    const int port = std::stoi(root.substr(root.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer with a Content-Length; the header block and body, or empty
// when the connection ended first (within wait).
std::string readAnswer(int fd, std::chrono::milliseconds wait = 2s) {
    std::string in;
    std::size_t need = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline && (need == std::string::npos || in.size() < need)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        in.append(buf, static_cast<std::size_t>(n));
        const std::size_t end = in.find("\r\n\r\n");
        const std::size_t length = in.find("Content-Length: ");
        if (need == std::string::npos && end != std::string::npos && length != std::string::npos && length < end)
            need = end + 4 + std::stoul(in.substr(length + 16));
    }
    return need != std::string::npos && in.size() >= need ? in : std::string();
}

// True when the server ends the connection within two seconds.
bool serverCloses(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        if (::read(fd, buf, sizeof buf) <= 0) return true;
    }
    return false;
}

TEST(KeptConnections, ManyRequestsAndIdleTimeOnOneConnectionAndStopEndsThem) {
    auto sites = StandInSites::start();
    ASSERT_TRUE(sites);
    const std::string root = sites->root("update");
    const int fd = connectTo(root);
    ASSERT_GE(fd, 0);
    const std::string request =
        "GET " + std::string(update::kUpdatePagePath) + " HTTP/1.1\r\nHost: " + root.substr(7) + "\r\n\r\n";
    // cpp-httplib's own limits would end the connection after 5 requests, or
    // after 5 seconds idle; the stand-in sites kept it for 1 second.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        if (i == 11) std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const std::string answer = readAnswer(fd);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos);
    }

    // The transport keeps a connection to the https site as well.
    ASSERT_TRUE(http::addExtraCaFile(sites->caFile()));
    http::Transfer t;
    t.url = sites->root("source2") + "/";
    EXPECT_TRUE(http::perform(t).headersReceived);

    // stop() ends both kept connections instead of waiting a minute for them.
    auto stopped = std::async(std::launch::async, [&] { sites->stop(); });
    EXPECT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(serverCloses(fd));
    ::close(fd);
    stopped.wait();
    http::clearExtraCaFiles();
}

// Each connection held a worker of the server for its whole life, and a
// site had eight: eight idle connections stalled it until one timed out.
// A hundred idle connections are held open while a hundred clients ask at
// once; every client is answered, and every idle connection still answers
// afterwards (a client served only because an idle connection timed out
// would show as that connection closed).
TEST(KeptConnections, ManyIdleConnectionsAndABurstOfClientsAreAllServed) {
    constexpr int kIdle = 100;
    constexpr int kBurst = 100;
    auto sites = StandInSites::start();
    ASSERT_TRUE(sites);
    const std::string root = sites->root("update");
    const std::string request =
        "GET " + std::string(update::kUpdatePagePath) + " HTTP/1.1\r\nHost: " + root.substr(7) + "\r\n\r\n";
    const auto ask = [&](int fd) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        // Well within the keep-alive time: an answer that waits for an idle
        // connection to time out does not come in time.
        return readAnswer(fd, std::chrono::seconds(kKeepAliveSeconds - 1)).starts_with("HTTP/1.1 200 OK\r\n");
    };

    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        SCOPED_TRACE(i);
        const int fd = connectTo(root);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        ASSERT_TRUE(ask(fd));
    }

    std::atomic<int> answered{0};
    std::latch together(kBurst);
    std::vector<std::thread> clients;
    for (int i = 0; i < kBurst; ++i)
        clients.emplace_back([&] {
            together.arrive_and_wait();
            const int fd = connectTo(root);
            if (fd < 0) return;
            if (ask(fd)) ++answered;
            ::close(fd);
        });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered.load(), kBurst);

    int stillOpen = 0;
    for (const int fd : idle) {
        stillOpen += ask(fd) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(stillOpen, kIdle);
}

}  // namespace
}  // namespace kestrune::sites::testing
