#include "sources/pages_in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/methods.h"
#include "http/request_failures.h"
#include "ui/process.h"

namespace kestrune::sources {

namespace {

// The helper threads, kept for the life of the process: the transport keeps
// connections per thread, so a helper's next page (of this search or a later
// one) goes out on the connection its last one left open. A job waits for
// an idle helper; when none is idle a new one starts (a search started
// inside another's pending messages brings its own).
class Helpers {
public:
    // Never destroyed: an idle helper waits for work until the process ends.
    static Helpers& get() {
        static auto* helpers = new Helpers;
        return *helpers;
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size()) {
            std::thread([this] { serve(); }).detach();
        } else {
            work_.notify_one();
        }
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    std::size_t idle_ = 0;                    // guarded by mutex_
};

// What the fetching threads and the delivering one share. It outlives no
// helper's work on it: fetchPagesInOrder waits for every helper to be done
// with it before it returns.
class PageBoard {
public:
    PageBoard(std::size_t count, const ui::TaskToken& token) : pages_(count), token_(token) {}

    // For a helper: the next page nobody fetches yet, once it is within
    // reach of the page being handed on; nullopt when none is left or the
    // run stops.
    std::optional<std::size_t> claim() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped() || next_ >= pages_.size()) return std::nullopt;
            if (withinReach()) return next_++;
            ready_.wait_for(lock, std::chrono::milliseconds(25));
        }
    }

    // Page i is handed on: the pages after it come within reach.
    void handedOn(std::size_t i) {
        std::lock_guard lock(mutex_);
        handing_ = i + 1;
        ready_.notify_all();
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

    // A helper's work: fetches unclaimed pages until none is left or the
    // run stops.
    void fetchUntilDone(const PageFetch& fetch) {
        while (const std::optional<std::size_t> i = claim()) fetchOne(*i, fetch);
        std::lock_guard lock(mutex_);
        --helping_;
        ready_.notify_all();
    }
    void helperStarts() {
        std::lock_guard lock(mutex_);
        ++helping_;
    }
    void waitForHelpers() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return helping_ == 0; });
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
            if (stopped() || next_ >= pages_.size() || !withinReach()) {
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
    // Under mutex_: at most kPagesInFlight pages are fetched, or fetched and
    // waiting, ahead of the one being handed on (a run of thousands of pages
    // asks for no more than it lists, and holds few).
    bool withinReach() const { return next_ < handing_ + kPagesInFlight; }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<Page>> pages_;  // guarded by mutex_
    std::size_t next_ = 0;                    // guarded by mutex_
    std::size_t handing_ = 0;                 // guarded by mutex_: the page being handed on
    int helping_ = 0;                         // guarded by mutex_
    std::atomic<bool> stop_{false};
    const ui::TaskToken token_;
    const std::function<bool()> cancelled_ = [this] { return stopped(); };
};

}  // namespace

bool fetchPagesInOrder(const ListingRun& run, std::size_t count, const PageFetch& fetch, const PageDelivery& deliver,
                       WhileWaiting waiting) {
    if (count == 0 || run.superseded()) return !run.superseded();
    PageBoard board(count, run.token);
    const std::size_t helperCount = std::min(count, kPagesInFlight) - 1;
    for (std::size_t n = 0; n < helperCount; ++n) {
        board.helperStarts();
        Helpers::get().run([&board, &fetch] { board.fetchUntilDone(fetch); });
    }

    bool goesOn = true;
    for (std::size_t i = 0; i < count && goesOn;) {
        if (run.superseded()) {
            goesOn = false;
            break;
        }
        std::optional<PageBoard::Page> page = board.take(i, fetch);
        // The fetch on this thread may have ended because a newer run began.
        if (run.superseded()) {
            goesOn = false;
            break;
        }
        if (!page) {
            if (waiting == WhileWaiting::handleMessages)
                if (const http::PumpHook hook = http::currentPumpHook()) hook();
            continue;
        }
        for (const http::RequestFailure& failure : page->failures) http::reportRequestFailure(failure);
        goesOn = deliver(i, page->text);
        board.handedOn(i);
        ++i;
    }
    board.stop();
    board.waitForHelpers();
    return goesOn && !run.superseded();
}

bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, MessagesAfterEntry messagesAfterPage) {
    return fetchPagesInOrder(
        run, urls.size(),
        [&urls, &root](std::size_t i, const std::function<bool()>& cancelled) {
            return http::fetchSitePage(urls[i], root, cancelled);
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
