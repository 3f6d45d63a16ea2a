// The engine: what a book source is asked for — a keyword search, a
// category's pages and listings, a book's details, a book's file — in typed
// queries, with typed answers. Rows go to a sink as they come; an optional
// observer (Steps) sees every request, every pattern run and every outcome.
//
// The engine knows no window. Where the window's behaviour reads a control
// afresh at a given moment (the search scope and text for every entry, the
// book source before each source's turn), the query asks its caller then:
// an Asked value is either fixed (the headless commands) or a callback (the
// window's presenter answers it from its widgets). Pending messages are
// handled, and message boxes shown, through the Caller, where the window
// would handle or show them.
//
// Everything here runs on the calling thread, but for searchAll, which runs
// each source on a thread of its own and hands everything back on the
// calling thread.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/request_failures.h"
#include "sources/result_rows.h"
#include "sources/session.h"
#include "ui/desktop.h"

namespace kestrune::sources {

// ---- asking the caller -----------------------------------------------------------

// A value of the query, read where the behaviour reads it: the caller's fixed
// value, or its answer each time it is asked.
template <class T>
class Asked {
public:
    Asked() = default;
    Asked(T value) : value_(std::move(value)) {}
    template <class F>
    requires(std::is_invocable_r_v<T, F> && !std::is_convertible_v<F, T>) Asked(F ask) : ask_(std::move(ask)) {}
    T operator()() const { return ask_ ? ask_() : value_; }

private:
    T value_{};
    std::function<T()> ask_;
};

// ---- what the engine reports -----------------------------------------------------

// A request that went out (or would have: an address that leaves its site is
// never sent, and fails as if it had been).
struct RequestStep {
    std::string address;  // as made (GBK), before percent-encoding
    std::string method;   // "GET", "POST"
    // Why it failed (http/request_failures.h); nullopt: it was answered.
    std::optional<http::RequestFailure> failure;
};

// A pattern run over a page.
struct PatternStep {
    const SitePattern* pattern = nullptr;
    std::string page;  // the page's address (as made)
    // The request for the page failed: the pattern ran over the empty text.
    std::optional<http::RequestFailure> pageFailure;
    int matches = 0;
    std::string group;  // the pattern's group of its first match (empty without one)
};

// How a run, or a part of it, ended.
struct OutcomeStep {
    enum class Kind {
        sourceSearched,  // a source's search ended: count rows, failure when it could not be searched whole
        categoryOpened,  // count pages
        pageListed,      // address: a result or listing page; count: the rows it gave
        coverFound,      // address: the cover's (empty: the placeholder)
        redirected,      // address: the Location a link answered with (empty: none)
        fileFound,       // address: the file's
        noFile,          // the first page could not be fetched: nothing to download
    };
    Kind kind = Kind::sourceSearched;
    int source = 0;
    long long count = 0;
    std::string address;
};

// Sees a run step by step, on the thread that runs it (searchAll: the
// calling thread, each source's steps in their own order).
class Steps {
public:
    virtual ~Steps() = default;
    virtual void request(int source, const RequestStep& step) = 0;
    virtual void pattern(int source, const PatternStep& step) = 0;
    virtual void outcome(const OutcomeStep& step) = 0;
};

// What a caller lends a run.
struct Caller {
    // True once the run is no longer wanted (a newer one took its place): its
    // requests abort and it stops before its next row.
    std::function<bool()> cancelled;
    // Handles pending messages, where the window's behaviour does: after
    // entries and pages.
    std::function<void()> pump;
    // What a request runs while it waits for the network (the window thread
    // handles its pending messages there too).
    std::function<void()> waiting;
    // A message box the behaviour shows; nothing when not given.
    std::function<void(const ui::MessageBoxRequest&)> message;
    Steps* steps = nullptr;
};

// A page as the engine fetched it: its address as made, its text (empty
// when the request failed) and why it failed.
struct FetchedPage {
    std::string address;
    std::string text;
    std::optional<http::RequestFailure> failure;
};

// ---- rows ------------------------------------------------------------------------

// One result row as a source gave it.
struct Row {
    int source = 0;
    ResultRow cells;
};

// Takes rows as they come; false refuses them (its taker is gone): the run
// then stops.
using RowSink = std::function<bool(const Row&)>;

// ---- search ------------------------------------------------------------------------

struct SearchQuery {
    // The source to search, asked before each source's turn (in box order): a
    // source chosen while an earlier one's search handled pending messages is
    // searched too.
    Asked<int> source;
    // The scope (0 title or author, 1 title, 2 author) and the text, asked
    // for every entry where the source's flow filters, and wherever the flow
    // takes the text.
    Asked<int> scope;
    Asked<std::string> text;
};

struct SearchOutcome {
    bool superseded = false;
    // The requests of the search that failed, and those that were answered.
    std::vector<http::RequestFailure> failures;
    int answered = 0;
    // The source whose search failed first (-1: none did).
    int firstFailedSource = -1;
    // Result pages whose rows were cut at kMaxRowsPerPage.
    int cutPages = 0;
};

SearchOutcome search(Session& session, const SearchQuery& query, const RowSink& sink, const Caller& caller);

// The number of result pages a hit count means, at most kMaxListedPages.
long long resultPageCount(const SitePattern& hitCount, long long hits);

// ---- every source at once ------------------------------------------------------

// A row of several sources at once: the same book (title and author equal
// once trimmed and full-width folded) from every source that has it, in
// source order; cells are the first source's, cellsOf each source's own
// (their links differ), parallel to sources.
struct MergedRow {
    std::vector<int> sources;
    ResultRow cells;
    std::vector<ResultRow> cellsOf;
};

// The key two rows of one book share (title and author, trimmed, full-width
// characters folded to their ASCII forms).
std::string sameBookKey(const ResultRow& cells);

// Rows of several sources merged as they come, in order of first arrival.
class MergedRows {
public:
    // Adds row: the index of its merged row, and whether that is new (else
    // row's source was added to it; a source already there changes nothing).
    std::pair<std::size_t, bool> add(const Row& row);
    const std::vector<MergedRow>& rows() const { return rows_; }
    // The rows in an order that does not hang on which source answered
    // first: by their first source, then in that source's own order.
    std::vector<MergedRow> inSourceOrder() const;

private:
    std::vector<MergedRow> rows_;
    // Per row: its first source and the row's place among that source's rows.
    std::vector<std::pair<int, long long>> ranks_;
    std::vector<std::pair<std::string, std::size_t>> keys_;  // sorted by key
    std::vector<long long> rowsOf_;                          // rows seen so far, by source
};

struct AllSourcesQuery {
    int scope = 0;
    std::string text;
    // Each source's own limit: past it, its requests abort and its search ends.
    std::chrono::milliseconds timeLimit{20000};
};

// How one source's part of an all-sources search ended.
struct SourceResult {
    enum class Ending {
        searched,   // ran to its end (some pages may have failed: failures)
        failed,     // none of its requests was answered
        timedOut,   // passed its time limit
        tooShort,   // the text is shorter than the source searches
        cancelled,  // the whole search was superseded
    };
    int source = 0;
    Ending ending = Ending::searched;
    int rows = 0;  // rows it gave (merged or not)
    std::vector<http::RequestFailure> failures;
};

struct AllSourcesOutcome {
    bool superseded = false;
    std::vector<SourceResult> sources;  // in source order
    int cutPages = 0;
    std::vector<MergedRow> rows;  // the merged rows as they ended, MergedRows::inSourceOrder
};

// Changes of the merged list, on the calling thread: a new row at index, or
// the sources of the row at index grown. False from either stops the search.
struct MergedSink {
    std::function<bool(std::size_t index, const MergedRow& row)> added;
    std::function<bool(std::size_t index, const MergedRow& row)> merged;
};

// Searches every active source side by side, each on a thread of its own
// (each keeping its own pages_in_flight), merging rows as they come. The
// calling thread receives everything: rows, message boxes, steps; while it
// waits it runs caller.waiting. The scope and text are
// taken once, as the query gives them.
AllSourcesOutcome searchAll(Session& session, const AllSourcesQuery& query, const MergedSink& sink,
                            const Caller& caller);

// ---- categories and listings -------------------------------------------------------

struct CategoryQuery {
    int source = 0;
    int category = 0;
};

struct CategoryPages {
    bool source = false;                          // there is such a source (a category it lacks has no pages)
    long long count = 0;                          // pages it announces, at most kMaxListedPages
    std::optional<http::RequestFailure> failure;  // the category page's request failed
};

// Fetches a category's first page and reads how many listing pages it
// announces. With rows, the entries of that page go there too.
CategoryPages openCategory(Session& session, const CategoryQuery& query, const Caller& caller,
                           const RowSink* rows = nullptr);

// Each asked once, in this order, before the page is fetched; the source is
// asked again once it came (its patterns read the page).
struct BrowseQuery {
    Asked<int> source;
    Asked<int> category;
    Asked<std::string> page;  // the page as typed (not a number)
};

struct BrowseOutcome {
    bool fetched = false;  // the page came (else nothing was listed)
    int cutPages = 0;
    bool superseded = false;
};

// Fetches a listing page; when it came, pageCame runs, then every entry
// goes to rows, pending messages handled after each.
BrowseOutcome browse(Session& session, const BrowseQuery& query, const RowSink& rows, const Caller& caller,
                     const std::function<void()>& pageCame = {});

// The first page of a category (nullopt when the source has no such
// category), and the address of listing page pageText (taken as text).
std::optional<std::string> categoryAddress(const Session& session, const SiteDescriptor& site, int category);
std::string listingPageAddress(const SiteDescriptor& site, const std::string& categoryAddress,
                               const std::string& pageText);

// ---- a book's details ----------------------------------------------------------------

struct DetailsQuery {
    // The source, asked before the book page is fetched (for its site) and
    // again after (for its cover patterns).
    Asked<int> source;
    // The book page's address (a row's two last cells), asked once.
    Asked<std::string> address;
};

struct BookCover {
    FetchedPage page;          // the book page
    std::string address;       // found on the book page; empty when none was
    bool placeholder = false;  // the page names no cover: the built-in picture
    std::string bytes;         // the picture (the placeholder's, or as read)
    bool superseded = false;
};

BookCover details(Session& session, const DetailsQuery& query, const Caller& caller);

// ---- a book's file -------------------------------------------------------------------

struct FileQuery {
    int source = 0;
    std::string title;  // a row's title (column 1)
    std::string path;   // a row's last cell
    // The book page, when the caller has it already (the detail view's): a
    // flow that reads it takes it from here when it is at the address the
    // flow makes.
    std::optional<FetchedPage> bookPage;
};

// The address of one book's file and the title that names it (GBK).
struct DownloadTarget {
    std::string address;
    std::string title;
};

// The file of a book by its source's file flow: a link on a download page,
// an address made from the title, or the book page, its download page and a
// link that redirects to the file. nullopt when the first page cannot be
// fetched (a flow that fetches none gives one, unless its address leaves the
// site). Every address made from the files' root and a path must stay on its
// site: one that does not is not requested, and fails as a request does.
std::optional<DownloadTarget> resolveFile(Session& session, const FileQuery& query, const Caller& caller);

}  // namespace kestrune::sources
