// The keyword search: one source chosen as the query asks, or every source
// side by side.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "sources/engine.h"
#include "sources/listing_cleanup.h"
#include "sources/listing_loop.h"
#include "sources/site_flows.h"
#include "text/gbk.h"

namespace kestrune::sources {

// The page count the hit count implies is capped at kMaxListedPages, so a page claiming huge hit
// numbers cannot make a listing run on and on.
long long resultPageCount(const SitePattern& hitCount, long long hits) {
    return std::min(hitCount.pagesFor(hits), kMaxListedPages);
}

SearchOutcome search(Session& session, const SearchQuery& query, const RowSink& sink, const Caller& caller) {
    SearchOutcome out;
    // The requests of this search that failed (a search run from within
    // this one's pending messages counts its own).
    const http::FailureTally failures;
    const CutPages cutPages;
    // Re-reads the caller's cancel on every call, and a caller with no cancel function is never
    // superseded.
    const auto superseded = [&caller] { return caller.cancelled && caller.cancelled(); };
    // Sources in box order: one whose turn comes finds the choice as it is
    // then (a source picked during an earlier one's search runs too).
    for (int source = 0; source < session.siteCount(); ++source) {
        // Once superseded, the remaining turns are skipped, but the loop still runs to its end and
        // the outcome is filled in.
        if (superseded() || query.source() != source) continue;
        const SiteDescriptor* site = session.site(source);
        // A keyword shorter than the site's minimum, counted in bytes, skips the source without
        // any outcome being reported.
        if (site == nullptr || query.text().size() < site->search.minKeywordBytes) continue;
        // The tally before and after the search tells whether this source added failures;
        // firstFailedSource keeps the first such source.
        const int failedBefore = failures.count();
        const Run run{session, caller, source};
        long long rows = 0;
        // Wraps the sink only to count rows for the outcome; the sink's answer is returned
        // unchanged, so a refusal still ends the listing.
        const RowSink counted = [&](const Row& row) {
            ++rows;
            return sink(row);
        };
        searchSite(*site, {run, counted, &query}, query.text());
        if (out.firstFailedSource < 0 && failures.count() > failedBefore) out.firstFailedSource = source;
        run.sawOutcome(OutcomeStep::Kind::sourceSearched, rows);
    }
    out.superseded = superseded();
    out.failures = failures.failures();
    out.answered = failures.answered();
    out.cutPages = cutPages.count();
    return out;
}

// ---- the same book from several sources --------------------------------------------

namespace {

// Cleaned, made half-width and trimmed, so cells that differ only in character width or
// surrounding spaces fold to the same text.
std::string folded(const std::string& cell) { return text::trimSpaces(text::halfWidth(cleanListingText(cell))); }

}  // namespace

// The NUL between the cells keeps "ab"+"c" and "a"+"bc" apart.
std::string sameBookKey(const ResultRow& cells) { return folded(cells[1]) + '\0' + folded(cells[2]); }

// Returns the row's index in rows_ and whether it started a new row; keys_ stays sorted by key,
// each entry paired with its row's index.
std::pair<std::size_t, bool> MergedRows::add(const Row& row) {
    // A row with a negative source is not recorded; the index returned is one past the last row.
    if (row.source < 0) return {rows_.size(), false};
    if (rowsOf_.size() <= static_cast<std::size_t>(row.source))
        rowsOf_.resize(static_cast<std::size_t>(row.source) + 1);
    // The row's place among its own source's rows, counted from 0 by the post-increment.
    const long long place = rowsOf_[static_cast<std::size_t>(row.source)]++;
    const std::string key = sameBookKey(row.cells);
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key,
                                     [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (at != keys_.end() && at->first == key) {
        MergedRow& merged = rows_[at->second];
        // sources stays sorted ascending; a second row from the same source for the same book is
        // dropped, keeping the first one's cells.
        const auto later = std::lower_bound(merged.sources.begin(), merged.sources.end(), row.source);
        if (later == merged.sources.end() || *later != row.source) {
            const auto offset = later - merged.sources.begin();
            merged.sources.insert(later, row.source);
            merged.cellsOf.insert(merged.cellsOf.begin() + offset, row.cells);
            // Shown cells are those of the lowest source number. Example: a book held by source 2
            // that then arrives from source 0 gets offset 0, source 0's cells, and a rank of
            // source 0 with its place.
            merged.cells = merged.cellsOf.front();
            if (offset == 0) ranks_[at->second] = {row.source, place};
        }
        return {at->second, false};
    }
    // Inserting at the lower bound keeps keys_ sorted for the next search.
    keys_.insert(at, {key, rows_.size()});
    rows_.push_back({{row.source}, row.cells, {row.cells}});
    ranks_.emplace_back(row.source, place);
    return {rows_.size() - 1, true};
}

std::vector<MergedRow> MergedRows::inSourceOrder() const {
    std::vector<std::size_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Ranks compare as pairs, source first and place second: a row ranked (0, 3) comes before one
    // ranked (1, 0).
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return ranks_[a] < ranks_[b]; });
    std::vector<MergedRow> out;
    out.reserve(order.size());
    for (const std::size_t i : order) out.push_back(rows_[i]);
    return out;
}

// ---- every source at once --------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// What a source's thread hands to the calling thread, in order.
struct Done {
    // Done is the last item a source's thread posts; its result carries the ending.
    SourceResult result;
    int cutPages = 0;
};
struct Posted {
    int source = 0;
    std::variant<Row, ui::MessageBoxRequest, RequestStep, PatternStep, OutcomeStep, Done> what;
};

class Mailbox {
public:
    void post(Posted item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        // The notify comes after the lock is released, so the woken thread does not block on the
        // mutex.
        arrived_.notify_one();
    }
    // What came, waiting at most wait for something.
    std::deque<Posted> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        // Returns when something arrives or the wait runs out; the exchange hands over everything
        // queued, possibly nothing.
        arrived_.wait_for(lock, wait, [this] { return !items_.empty(); });
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Posted> items_;
};

// A source's steps, carried to the calling thread.
class PostedSteps final : public Steps {
public:
    explicit PostedSteps(Mailbox& mailbox) : mailbox_(mailbox) {}
    void request(int source, const RequestStep& step) override { mailbox_.post({source, step}); }
    void pattern(int source, const PatternStep& step) override { mailbox_.post({source, step}); }
    void outcome(const OutcomeStep& step) override { mailbox_.post({step.source, step}); }

private:
    Mailbox& mailbox_;
};

// One source's search, on its own thread.
void searchOneOfAll(Session& session, const SiteDescriptor& site, int source, const AllSourcesQuery& query,
                    const Caller& caller, const std::atomic<bool>& stop, Mailbox& mailbox) {
    // The deadline is only checked when cancelled is polled, so a request already waiting runs
    // until the search polls again.
    const Clock::time_point deadline = Clock::now() + query.timeLimit;
    std::atomic<bool> timedOut{false};
    PostedSteps steps(mailbox);
    Caller own;
    // Stop and the caller's cancel are checked first, so timedOut is set only when the search ends
    // on the deadline alone.
    own.cancelled = [&] {
        if (stop.load() || (caller.cancelled && caller.cancelled())) return true;
        if (Clock::now() < deadline) return false;
        timedOut = true;
        return true;
    };
    // Messages are posted to the calling thread instead of being handled on this one.
    own.message = [&](const ui::MessageBoxRequest& request) { mailbox.post({source, request}); };
    if (caller.steps != nullptr) own.steps = &steps;

    Done done;
    done.result.source = source;
    // A keyword that is too short still posts Done, so the calling thread's running count drops.
    if (query.text.size() < site.search.minKeywordBytes) {
        done.result.ending = SourceResult::Ending::tooShort;
        mailbox.post({source, std::move(done)});
        return;
    }
    const http::FailureTally failures;
    const CutPages cutPages;
    const SearchQuery fixed{source, query.scope, query.text};
    const Run run{session, own, source};
    // Returns false once stop is set, so the source's listing ends early.
    const RowSink sink = [&](const Row& row) {
        ++done.result.rows;
        mailbox.post({source, row});
        return !stop.load();
    };
    searchSite(site, {run, sink, &fixed}, query.text);
    run.sawOutcome(OutcomeStep::Kind::sourceSearched, done.result.rows);

    done.result.failures = failures.failures();
    done.cutPages = cutPages.count();
    // Timeout wins over cancellation, which wins over failure; failed means some request failed
    // and none was answered, and otherwise the result keeps its default ending.
    if (timedOut) {
        done.result.ending = SourceResult::Ending::timedOut;
    } else if (stop.load() || (caller.cancelled && caller.cancelled())) {
        done.result.ending = SourceResult::Ending::cancelled;
    } else if (failures.count() > 0 && failures.answered() == 0) {
        done.result.ending = SourceResult::Ending::failed;
    }
    mailbox.post({source, std::move(done)});
}

}  // namespace

AllSourcesOutcome searchAll(Session& session, const AllSourcesQuery& query, const MergedSink& sink,
                            const Caller& caller) {
    AllSourcesOutcome out;
    Mailbox mailbox;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const int count = session.siteCount();
    out.sources.resize(static_cast<std::size_t>(count));
    for (int source = 0; source < count; ++source) {
        out.sources[static_cast<std::size_t>(source)].source = source;
        const SiteDescriptor* site = session.site(source);
        // One thread per source; each shares stop and the mailbox with the calling thread.
        threads.emplace_back(searchOneOfAll, std::ref(session), std::cref(*site), source, std::cref(query),
                             std::cref(caller), std::cref(stop), std::ref(mailbox));
    }

    MergedRows merged;
    // Counts the threads that have not yet posted their Done.
    int running = count;
    const auto superseded = [&caller] { return caller.cancelled && caller.cancelled(); };
    while (running > 0) {
        // Waiting handles pending messages as a page fetch would.
        for (Posted& item : mailbox.take(std::chrono::milliseconds(caller.waiting ? 25 : 200))) {
            if (auto* row = std::get_if<Row>(&item.what)) {
                // Rows that arrive after a stop are dropped and are neither merged nor passed on.
                if (stop.load() || superseded()) continue;
                const auto [index, added] = merged.add(*row);
                const MergedRow& now = merged.rows()[index];
                const bool taken =
                    added ? (!sink.added || sink.added(index, now)) : (!sink.merged || sink.merged(index, now));
                if (!taken) stop = true;
            } else if (auto* message = std::get_if<ui::MessageBoxRequest>(&item.what)) {
                if (caller.message && !stop.load() && !superseded()) caller.message(*message);
            } else if (auto* request = std::get_if<RequestStep>(&item.what)) {
                if (caller.steps != nullptr) caller.steps->request(item.source, *request);
            } else if (auto* pattern = std::get_if<PatternStep>(&item.what)) {
                if (caller.steps != nullptr) caller.steps->pattern(item.source, *pattern);
            } else if (auto* outcome = std::get_if<OutcomeStep>(&item.what)) {
                if (caller.steps != nullptr) caller.steps->outcome(*outcome);
            } else if (auto* done = std::get_if<Done>(&item.what)) {
                out.sources[static_cast<std::size_t>(item.source)] = std::move(done->result);
                out.cutPages += done->cutPages;
                --running;
            }
        }
        // The caller's cancel is turned into stop, which the threads poll through their own
        // cancel.
        if (superseded()) stop = true;
        if (running > 0 && caller.waiting) caller.waiting();
    }
    // Every thread has posted Done by now, since Done is the last thing each posts, so the joins
    // return promptly.
    for (std::thread& thread : threads) thread.join();
    out.superseded = stop.load() || superseded();
    // Merged rows come out ordered by their first source's number, then by the order that source
    // listed them.
    out.rows = merged.inSourceOrder();
    return out;
}

}  // namespace kestrune::sources
