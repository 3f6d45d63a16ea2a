// The one loop that turns a result or listing page into rows of 超级列表框1.
//
// Each source keeps a pure step from a page's text to its entries; the loop
// appends the entries' rows in order (pages_in_order.h fetches the pages
// under the run's token) and, where the source asks for it, handles pending
// messages after every entry. The search scope and text are read afresh for every entry,
// so a change made while messages were handled applies to the entries that
// follow. A run whose token a newer one superseded stops before its next
// entry and its fetches abort.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "match/regex_matcher.h"
#include "sources/result_rows.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/tasks.h"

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
};

// What a search or a listing works with: the controls it fills, the desktop
// for its message boxes and the token of its lane it runs under.
struct ListingRun {
    ui::MainControls& controls;
    ui::Desktop& desktop;
    const ui::TaskToken& token;

    bool superseded() const { return token.superseded(); }
    // For the run's fetches: true once they should abort.
    std::function<bool()> cancelled() const { return token.abortPredicate(); }
};

// Appends the rows of entries as listing says. False once the run is
// superseded (nothing more may be added).
bool appendEntries(const ListingRun& run, const std::vector<ListingEntry>& entries, const PageListing& listing);

}  // namespace kestrune::sources
