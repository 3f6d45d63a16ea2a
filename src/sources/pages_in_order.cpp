#include "sources/pages_in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/methods.h"
#include "ui/process.h"

namespace kestrune::sources {

namespace {

// What the fetching threads and the delivering one share. It outlives no
// call: the helper threads are joined before fetchPagesInOrder returns.
class PageBoard {
public:
    PageBoard(std::size_t count, const ui::TaskToken& token) : pages_(count), token_(token) {}

    // The next page nobody fetches yet, if any is left and the run goes on.
    std::optional<std::size_t> claim() {
        std::lock_guard lock(mutex_);
        if (stopped() || next_ >= pages_.size()) return std::nullopt;
        return next_++;
    }

    bool stopped() const { return stop_.load(std::memory_order_acquire) || token_.superseded(); }
    void stop() {
        stop_.store(true, std::memory_order_release);
        ready_.notify_all();
    }

    // Fetches page i on this thread, keeping its failures for the delivery.
    void fetchOne(std::size_t i, const PageFetch& fetch) {
        Page page;
        {
            http::FailureCapture capture;
            page.text = fetch(i, cancelled_);
            page.failures = capture.take();
        }
        std::lock_guard lock(mutex_);
        pages_[i] = std::move(page);
        ready_.notify_all();
    }

    void fetchUntilDone(const PageFetch& fetch) {
        while (const std::optional<std::size_t> i = claim()) fetchOne(*i, fetch);
    }

    struct Page {
        std::string text;
        std::vector<http::RequestFailure> failures;
    };
    // Page i once fetched. Until then this thread fetches the pages nobody
    // has claimed yet; with none left it waits a little and gives nullopt.
    std::optional<Page> take(std::size_t i, const PageFetch& fetch) {
        std::unique_lock lock(mutex_);
        while (!pages_[i]) {
            if (stopped() || next_ >= pages_.size()) {
                ready_.wait_for(lock, std::chrono::milliseconds(25));
                if (!pages_[i]) return std::nullopt;
                break;
            }
            const std::size_t mine = next_++;
            lock.unlock();
            fetchOne(mine, fetch);
            lock.lock();
        }
        Page page = std::move(*pages_[i]);
        pages_[i].reset();
        return page;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<Page>> pages_;  // guarded by mutex_
    std::size_t next_ = 0;                     // guarded by mutex_
    std::atomic<bool> stop_{false};
    const ui::TaskToken token_;
    const std::function<bool()> cancelled_ = [this] { return stopped(); };
};

}  // namespace

bool fetchPagesInOrder(const ListingRun& run, std::size_t count, const PageFetch& fetch, const PageDelivery& deliver,
                       WhileWaiting waiting) {
    if (count == 0 || run.superseded()) return !run.superseded();
    PageBoard board(count, run.token);
    std::vector<std::thread> helpers;
    const std::size_t helperCount = std::min(count, kPagesInFlight) - 1;
    for (std::size_t n = 0; n < helperCount; ++n) helpers.emplace_back([&board, &fetch] { board.fetchUntilDone(fetch); });

    bool goesOn = true;
    for (std::size_t i = 0; i < count && goesOn;) {
        if (run.superseded()) {
            goesOn = false;
            break;
        }
        std::optional<PageBoard::Page> page = board.take(i, fetch);
        if (!page) {
            if (waiting == WhileWaiting::handleMessages)
                if (const http::PumpHook hook = http::currentPumpHook()) hook();
            continue;
        }
        for (const http::RequestFailure& failure : page->failures) http::reportRequestFailure(failure);
        goesOn = deliver(i, page->text);
        ++i;
    }
    board.stop();
    for (std::thread& helper : helpers) helper.join();
    return goesOn && !run.superseded();
}

bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, MessagesAfterEntry messagesAfterPage) {
    return fetchPagesInOrder(
        run, urls.size(),
        [&urls](std::size_t i, const std::function<bool()>& cancelled) {
            return http::fetchPageText(urls[i], cancelled);
        },
        [&](std::size_t, const std::string& page) {
            if (run.superseded()) return false;
            if (!page.empty() && !appendEntries(run, listing.entries(page, root), listing)) return false;
            if (messagesAfterPage == MessagesAfterEntry::yes) ui::pumpPendingMessages();
            return !run.superseded();
        },
        WhileWaiting::handleMessages);
}

}  // namespace kestrune::sources
