#include "sources/source0_search.h"

#include <algorithm>

#include "http/http_request.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/pages_in_order.h"
#include "sources/site_roots.h"
#include "sources/source0_site.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace {

std::string resultPageAddress(const std::string& root, const std::string& text, long long page) {
    return root + std::string(source0::kResultPagePath) + text + std::string(source0::kResultPageNumber) +
           std::to_string(page);
}

// Entries in the scope, with pending messages handled after each.
constexpr PageListing kResultPage{source0SearchEntries, EntryFilter::searchScope, MessagesAfterEntry::yes};

}  // namespace

std::string source0QueryAddress(const std::string& root, const std::string& text) {
    // The keyword goes into the address as typed; the transport encodes what
    // the wire needs.
    return root + std::string(source0::kQueryPath) + text;
}

std::vector<ListingEntry> source0SearchEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source0::searchEntryPattern(root), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        entry.title = m.subMatchText(i, 3);
        entry.author = m.subMatchText(i, 5);
        entry.row = {cleanListingText(m.subMatchText(i, 8)),
                     entry.title,
                     entry.author,
                     m.subMatchText(i, 7),
                     m.subMatchText(i, 14),
                     m.subMatchText(i, 15),
                     m.subMatchText(i, 1),
                     m.subMatchText(i, 2)};
        return entry;
    });
}

void searchSource0(const ListingRun& run, const std::string& text) {
    const std::string root = siteRoot(SiteRoot::source0);
    // Connections for the result pages, made while the query is under way.
    const http::SpareConnections spares(root, kPagesInFlight - 1);
    const std::string firstQuery = source0QueryAddress(root, text);
    const std::string page = http::fetchPageText(firstQuery, run.cancelled());
    if (run.superseded()) return;

    match::RegexMatcher lastPage;
    lastPage.create(source0::lastResultPagePattern(), page);
    const long long pages = std::min(text::atoiText(lastPage.subMatchText(1, 2)), kMaxListedPages);

    // Without a "尾页" link the result is one page: the query page itself,
    // fetched once more. A link whose number is not a number (or 0) would
    // list nothing although the page holds entries, so it is read the same
    // way.
    if (lastPage.matchCount() < 1 || pages < 1) {
        listPage(run, firstQuery, root, kResultPage);
        return;
    }
    // Page 1 is fetched again here, through the numbered address form.
    std::vector<std::string> addresses;
    for (long long n = 1; n <= pages; ++n) addresses.push_back(resultPageAddress(root, text, n));
    listPages(run, addresses, root, kResultPage, MessagesAfterEntry::yes);
}

}  // namespace kestrune::sources
