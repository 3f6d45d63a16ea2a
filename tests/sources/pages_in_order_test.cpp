// Result pages in page order: one after another by default, or up to the
// number a site allows side by side, every page asked for once and handed on
// in page order, a failed page counted by the run in page order, a run that
// a newer one supersedes abandoning the requests it has in flight, and over
// HTTP/2 the pages side by side as streams on one connection.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "sources/delaying_proxy.h"
#include "sources/pages_in_order.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "support/http2_front.h"
#include "ui/tasks.h"

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

// Answers GET /page/N with "page N" after a pause, or holds every answer
// until released; /missing/N is a 404. Counts the requests open at once.
class PageServer {
public:
    explicit PageServer(std::chrono::milliseconds pause) : pause_(pause) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            targets_.push_back(request.target);
            mostOpen_ = std::max(mostOpen_, ++open_);
            changed_.notify_all();
            changed_.wait_for(lock, held_ ? 60s : pause_, [this] { return released_; });
            --open_;
            if (request.path.starts_with("/missing/")) {
                response.status = 404;
                return;
            }
            response.set_content("page " + request.path.substr(request.path.rfind('/') + 1), "text/html; charset=gbk");
        });
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~PageServer() {
        release();
        // The connections kept open to it would hold its stop back.
        http::closeIdleConnections();
        server_.stop();
        thread_.join();
    }

    std::string address(const std::string& kind, std::size_t n) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + kind + "/" + std::to_string(n);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits until `n` requests are open at once; false after 10 s.
    bool waitForOpen(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return open_ >= n; });
    }
    int mostOpen() {
        std::lock_guard lock(mutex_);
        return mostOpen_;
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::chrono::milliseconds pause_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int open_ = 0, mostOpen_ = 0;
    bool held_ = false, released_ = false;
    std::vector<std::string> targets_;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Asks for the pages at urls with flow and notes "i:page" as each is handed on.
struct Handed {
    bool finished = false;
    std::vector<std::string> pages;
};
Handed fetchAll(const std::vector<std::string>& urls, const sources::PageFlow& flow) {
    ui::TaskLanes lanes;
    const ui::TaskToken token = lanes.claim(ui::Lane::listing);
    sources::Caller caller;
    caller.cancelled = token.abortPredicate();
    const sources::Run listing{testSession(), caller, 0};
    const sources::RowSink noRows;
    const sources::ListingRun run{listing, noRows};
    Handed handed;
    handed.finished = sources::fetchPagesInOrder(run, urls, flow, [&](std::size_t i, const sources::FetchedPage& page) {
        handed.pages.push_back(std::to_string(i) + ":" + page.text);
        return true;
    });
    return handed;
}

TEST(PagesInOrder, AtMostTheAllowedNumberInFlightHandedOnInPageOrder) {
    struct Case {
        std::size_t pages, inFlight;
        int mostOpenAtLeast, mostOpenAtMost;
    };
    const Case cases[] = {
        {10, 4, 2, 4},  // ten pages fill every place in flight
        {2, 4, 2, 2},   // two use two of them
        {5, 1, 1, 1},   // one after another: each asked for once the one before is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.inFlight) + " in flight");
        PageServer server(150ms);
        std::vector<std::string> urls, expected;
        for (std::size_t i = 0; i < c.pages; ++i) {
            urls.push_back(server.address("page", i));
            expected.push_back("/page/" + std::to_string(i));
        }
        const Handed handed = fetchAll(urls, {.inFlight = c.inFlight});

        EXPECT_TRUE(handed.finished);
        ASSERT_EQ(handed.pages.size(), c.pages);
        for (std::size_t i = 0; i < c.pages; ++i)
            EXPECT_EQ(handed.pages[i], std::to_string(i) + ":page " + std::to_string(i));
        if (c.inFlight == 1)
            EXPECT_EQ(server.targets(), expected);  // in page order
        else
            EXPECT_EQ(sorted(server.targets()), sorted(expected));  // each page once
        EXPECT_GE(server.mostOpen(), c.mostOpenAtLeast);
        EXPECT_LE(server.mostOpen(), c.mostOpenAtMost);
    }
}

// Failures of pages fetched side by side reach the run's tally in page
// order, when their pages are handed on.
TEST(PagesInOrder, FailedPagesAreCountedByTheRunInPageOrder) {
    PageServer server(50ms);
    const std::vector<std::string> urls = {server.address("page", 0), server.address("missing", 1),
                                           server.address("page", 2), server.address("missing", 3)};
    ui::TaskLanes lanes;
    const ui::TaskToken token = lanes.claim(ui::Lane::listing);
    sources::Caller caller;
    caller.cancelled = token.abortPredicate();
    const sources::Run listing{testSession(), caller, 0};
    const sources::RowSink noRows;
    const sources::ListingRun run{listing, noRows};
    const http::FailureTally tally;
    std::vector<int> talliedBeforePage;
    sources::fetchPagesInOrder(run, urls, {.inFlight = 4}, [&](std::size_t, const sources::FetchedPage&) {
        talliedBeforePage.push_back(tally.count());
        return true;
    });
    EXPECT_EQ(talliedBeforePage, (std::vector<int>{0, 1, 1, 2}));
    ASSERT_EQ(tally.count(), 2);
    EXPECT_EQ(tally.failures()[0].address, urls[1]);
    EXPECT_EQ(tally.failures()[1].address, urls[3]);
    EXPECT_EQ(tally.failures()[1].reason, "HTTP 404");
}

// A newer run takes the lane while four pages are in flight and the server
// holds every answer: the older run returns without waiting for them, asks
// for no further page and hands none on.
TEST(PagesInOrder, ASupersededRunAbandonsItsRequestsInFlight) {
    PageServer server(0ms);
    server.hold();
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < 10; ++i) urls.push_back(server.address("page", i));
    ui::TaskLanes lanes;
    const ui::TaskToken token = lanes.claim(ui::Lane::listing);
    sources::Caller caller;
    caller.cancelled = token.abortPredicate();
    const sources::Run listing{testSession(), caller, 0};
    const sources::RowSink noRows;
    const sources::ListingRun run{listing, noRows};
    std::atomic<int> delivered{0};
    auto older = std::async(std::launch::async, [&] {
        return sources::fetchPagesInOrder(run, urls, {.inFlight = 4}, [&](std::size_t, const sources::FetchedPage&) {
            ++delivered;
            return true;
        });
    });
    ASSERT_TRUE(server.waitForOpen(4));
    (void)lanes.claim(ui::Lane::listing);  // the newer run
    // The server still holds every answer (for a minute): only abandoning
    // the requests lets the older run end.
    ASSERT_EQ(older.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(older.get());
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(server.targets().size(), 4u);
    EXPECT_EQ(server.mostOpen(), 4);
}

// A search's rows stay in page order however its pages go: 星河's three
// result pages behind a proxy that holds the first back longest, so that
// side by side the later pages come first. The built-in 知轩藏书 asks for
// them one after another; allowed four, it has them all under way at once.
TEST(PagesInOrder, ASearchListsRowsInPageOrderWhenLaterPagesComeFirst) {
    struct Case {
        int inFlight;
        int mostOpenAtLeast, mostOpenAtMost;
    };
    for (const Case c : {Case{1, 1, 1}, Case{4, 2, 3}}) {
        SCOPED_TRACE(std::to_string(c.inFlight) + " in flight");
        std::optional<PagesInFlight> allowed;
        if (c.inFlight > 1) allowed.emplace(0, c.inFlight);
        standInSites();
        DelayingProxy proxy(sources::siteRoot(sources::SiteRoot::source0));
        sources::setSiteRoot(sources::SiteRoot::source0, proxy.root());
        proxy.setDelay([](const std::string& target) {
            const std::size_t page = target.find("&page=");
            return page == std::string::npos ? 0 : 400 - 100 * std::stoi(target.substr(page + 6));
        });
        SearchWindow window;
        window.search(0, 0, gbk("星河"));
        EXPECT_EQ(window.rows(), expectedRows(0, gbk("星河"), 0));
        EXPECT_EQ(window.rows().size(), 23u);
        EXPECT_GE(proxy.mostOpen(), c.mostOpenAtLeast);
        EXPECT_LE(proxy.mostOpen(), c.mostOpenAtMost);
        standInSites();  // the root back on the stand-in
    }
}

// 久久小说 allowed four pages in flight, behind a real HTTP/2 front end:
// the form and the four result pages of 千秋 go on one connection, the
// pages side by side (the proxy behind the front end sees them at once).
TEST(PagesInOrder, OverHttp2ASitesPagesShareOneConnection) {
    standInSites();
    http::testing::TlsCertificates certs("front end");
    DelayingProxy proxy(sources::siteRoot(sources::SiteRoot::source2), standInSites().caFile());
    proxy.setDelay([](const std::string& target) { return target.starts_with("/s/") ? 200 : 0; });
    Http2Front front(certs.certFile(), certs.keyFile(), proxy.port());
    if (!front.installed()) GTEST_SKIP() << front.failure();
    ASSERT_EQ(front.failure(), "");
    ASSERT_TRUE(http::addExtraCaFile(certs.caFile()));
    const PagesInFlight allowed(2, 4);
    sources::setSiteRoot(sources::SiteRoot::source2, front.root());
    http::closeIdleConnections();

    const std::uint64_t before = http::connectionsOpened();
    SearchWindow window;
    window.search(2, 1, gbk("千秋"));
    EXPECT_EQ(http::connectionsOpened() - before, 1u);
    EXPECT_EQ(window.rows(), expectedRows(2, gbk("千秋"), 1));
    EXPECT_EQ(window.rows().size(), 31u);
    EXPECT_GE(proxy.mostOpen(), 2);
    standInSites();  // the root back on the stand-in
}

}  // namespace
}  // namespace kestrune::testing
