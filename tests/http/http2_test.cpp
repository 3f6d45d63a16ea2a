// Transfers side by side in one group, against a real HTTP/2 front end
// (nghttpx) on loopback: offered HTTP/2, they wait for the group's one
// connection and go as streams on it; without the offer each transfer in
// flight opens a connection of its own (HTTP/1.1, the header lines as
// written).
#include "http/transport.h"

#include <gtest/gtest.h>

#include "support/http2_front.h"
#include "test_servers.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using kestrune::testing::Http2Front;
using namespace std::chrono_literals;

namespace {

// Answers GET /page/N with "page N" after a pause; notes the most requests
// open at once.
class PausingServer {
public:
    PausingServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                mostOpen_ = std::max(mostOpen_, ++open_);
            }
            std::this_thread::sleep_for(200ms);
            {
                std::lock_guard lock(mutex_);
                --open_;
            }
            response.set_content("page " + request.path.substr(request.path.rfind('/') + 1), "text/plain");
        });
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~PausingServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    int mostOpen() {
        std::lock_guard lock(mutex_);
        return std::exchange(mostOpen_, 0);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int open_ = 0, mostOpen_ = 0;
};

TEST(Http2, AGroupsTransfersGoAsStreamsOnOneConnection) {
    PausingServer backend;
    TlsCertificates certs("nghttpx");
    Http2Front front(certs.certFile(), certs.keyFile(), backend.port());
    if (!front.installed()) GTEST_SKIP() << front.failure();
    ASSERT_EQ(front.failure(), "");
    ASSERT_TRUE(addExtraCaFile(certs.caFile()));
    struct Case {
        bool http2;
        long connections;
        const char* statusLine;
    };
    for (const Case c : {Case{true, 1, "HTTP/2 200"}, Case{false, 4, "HTTP/1.1 200"}}) {
        SCOPED_TRACE(c.http2 ? "HTTP/2 offered" : "HTTP/1.1");
        closeIdleConnections();
        const std::uint64_t before = connectionsOpened();
        TransferGroup group;
        for (std::size_t i = 0; i < 4; ++i) {
            Transfer t;
            t.url = front.root() + "/page/" + std::to_string(i);
            t.stallTimeout = 10s;
            t.http2 = c.http2;
            group.start(i, std::move(t));
        }
        long opened = 0;
        std::vector<bool> seen(4, false);
        while (std::optional<TransferGroup::Finished> done = group.next()) {
            SCOPED_TRACE(done->address);
            ASSERT_EQ(done->result.error, TransferError::None) << done->result.failure;
            EXPECT_EQ(done->result.body, "page " + std::to_string(done->key));
            EXPECT_TRUE(done->result.headerBlock.starts_with(c.statusLine)) << done->result.headerBlock;
            opened += done->result.connectionsOpened;
            seen.at(done->key) = true;
        }
        EXPECT_EQ(seen, std::vector<bool>(4, true));
        EXPECT_EQ(opened, c.connections);
        EXPECT_EQ(connectionsOpened() - before, static_cast<std::uint64_t>(c.connections));
        EXPECT_GE(backend.mostOpen(), 2) << "side by side";
    }
    closeIdleConnections();
}

}  // namespace
