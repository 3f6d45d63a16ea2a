#include "sources/source0_search.h"

#include <algorithm>

#include "http/http_request.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/site_roots.h"
#include "sources/source0_site.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::sources {

namespace {

std::string firstQueryAddress(const std::string& root, const std::string& text) {
    // The keyword goes into the address as typed; the transport encodes what
    // the wire needs.
    return root + std::string(source0::kQueryPath) + text;
}

std::string resultPageAddress(const std::string& root, const std::string& text, long long page) {
    return root + std::string(source0::kResultPagePath) + text + std::string(source0::kResultPageNumber) +
           std::to_string(page);
}

// Entries in the scope, with pending messages handled after each.
constexpr PageListing kResultPage{source0SearchEntries, EntryFilter::searchScope, MessagesAfterEntry::yes};

}  // namespace

std::vector<ListingEntry> source0SearchEntries(const std::string& page, const std::string& root) {
    match::RegexMatcher entries;
    entries.create(source0::searchEntryPattern(root), page);
    std::vector<ListingEntry> out;
    const int count = entries.matchCount();
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        ListingEntry entry;
        entry.title = entries.subMatchText(i, 3);
        entry.author = entries.subMatchText(i, 5);
        entry.row = {cleanListingText(entries.subMatchText(i, 8)),
                     entry.title,
                     entry.author,
                     entries.subMatchText(i, 7),
                     entries.subMatchText(i, 14),
                     entries.subMatchText(i, 15),
                     entries.subMatchText(i, 1),
                     entries.subMatchText(i, 2)};
        out.push_back(std::move(entry));
    }
    return out;
}

void searchSource0(const ListingRun& run, const std::string& text) {
    const std::string root = siteRoot(SiteRoot::source0);
    const std::string firstQuery = firstQueryAddress(root, text);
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
    for (long long n = 1; n <= pages; ++n) {
        if (!listPage(run, resultPageAddress(root, text, n), root, kResultPage)) return;
        ui::pumpPendingMessages();
    }
}

}  // namespace kestrune::sources
