// The one loop that turns a result or listing page into rows for the run's
// sink.
//
// Each source keeps a pure step from a page's text to its entries; the loop
// hands the entries' rows on in order (pages_in_order.h fetches the pages)
// and, where the source asks for it, handles pending messages after every
// entry. The search scope and text are asked afresh for every entry, so a
// change made while messages were handled applies to the entries that
// follow. A run its caller cancelled stops before its next entry and its
// fetches abort.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/engine_run.h"
#include "sources/result_rows.h"

namespace kestrune::sources {

// The most result or listing pages one run lists. A page naming a hit count
// or last page in the billions still gives a run that ends (and a newer run
// supersedes it at any page, as always).
inline constexpr long long kMaxListedPages = 10000;

// The most rows one page gives. A pattern that matches far more often than
// any page holds books (one that matches at nearly every character) lists
// the page's first ones, and the run says so (rowsCutText).
inline constexpr int kMaxRowsPerPage = 10000;

// Counts, while it lives, the pages of this thread whose entries were cut at
// kMaxRowsPerPage. The innermost one of a thread counts alone (a search run
// from within another's pending messages keeps a count of its own).
class CutPages {
public:
    CutPages();
    ~CutPages();
    CutPages(const CutPages&) = delete;
    CutPages& operator=(const CutPages&) = delete;

    int count() const { return count_; }
    // A page of this thread was cut: its innermost CutPages counts it.
    static void note();

private:
    CutPages* outer_;
    int count_ = 0;
};

// What the status says after a run that cut a page (GBK).
std::string rowsCutText();

// One entry of a page: the texts the scope test reads, and the row it makes.
struct ListingEntry {
    std::string title;
    std::string author;
    ResultRow row;
};

// A page's text (GBK) and the root of its site -> its entries, in page order.
using EntryStep = std::function<std::vector<ListingEntry>(const std::string& page, const std::string& root)>;

enum class EntryFilter {
    none,         // every entry becomes a row
    searchScope,  // only entries whose title or author holds the search text
};
enum class MessagesAfterEntry { no, yes };

struct PageListing {
    EntryStep entries;
    EntryFilter filter = EntryFilter::none;
    MessagesAfterEntry messages = MessagesAfterEntry::no;
    // The pattern entries runs, as the observer is told.
    const SitePattern* pattern = nullptr;
};

// What a search or a listing works with: the run, the sink its rows go to,
// and the query whose scope and text the scope filter asks.
struct ListingRun {
    const Run& run;
    const RowSink& sink;
    const SearchQuery* query = nullptr;

    bool superseded() const { return run.superseded(); }
    // For the run's fetches: true once they should abort.
    const std::function<bool()>& cancelled() const { return run.cancelled(); }
};

// Hands the rows of entries on as listing says, counting them in *handed
// when given. False once the run is superseded or its sink refused a row
// (nothing more may be added).
bool appendEntries(const ListingRun& run, const std::vector<ListingEntry>& entries, const PageListing& listing,
                   long long* handed = nullptr);

}  // namespace kestrune::sources
