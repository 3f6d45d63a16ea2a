/*
 * Runs the keyword search of source 1. searchSource1 posts the keyword through postSource1Search
 * and reads the hit count and the search id from the answer. source1PageCount turns that count
 * into a page count, and listPages fetches the addresses built by source1ResultPageAddress and
 * parses each page with source1SearchEntries. Spare connections to the root are opened before the
 * post, so the page fetches need not wait for new ones. A run that was superseded during the post
 * stops before anything is listed.
 */
#include "sources/source1_search.h"

#include <algorithm>

#include "http/com_request.h"
#include "http/transport.h"
#include "http/url_encode.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/pages_in_order.h"
#include "sources/site_roots.h"
#include "sources/source1_site.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

constexpr long long kHitsPerPage = 10;

// The site marks the keyword inside a result title; the row shows it plain.
std::string withoutHighlight(const std::string& title) {
    return text::replaceAll(text::replaceAll(title, source1::kHighlightOpen, ""), source1::kHighlightClose, "");
}

// Entries in the scope, with pending messages handled after each.
constexpr PageListing kResultPage{source1SearchEntries, EntryFilter::searchScope, MessagesAfterEntry::yes};

}  // namespace

std::string source1ResultPageAddress(const std::string& root, long long pageIndex, const std::string& searchId) {
    return root + std::string(source1::kResultPagePath) + std::to_string(pageIndex) +
           std::string(source1::kResultPageSearchId) + searchId;
}

long long source1PageCount(long long hits) {
    if (hits < kHitsPerPage) return 1;
    // Rounds up, so 25 hits give 2 + 1 = 3 pages and 30 hits give exactly 3. Counts below ten, 0
    // included, still give one page.
    return std::min(hits / kHitsPerPage + (hits % kHitsPerPage == 0 ? 0 : 1), kMaxListedPages);
}

std::string postSource1Search(const std::string& text, std::function<bool()> cancelled) {
    http::ComRequest request;
    request.url = siteRoot(SiteRoot::source1) + std::string(source1::kSearchFormPath);
    request.method = http::Method::Post;
    request.bodyText =
        std::string(source1::kSearchBodyHead) + http::urlEncode(text) + std::string(source1::kSearchBodyTail);
    request.cookies = std::string();
    request.autoMergeCookies = false;
    request.cancelled = std::move(cancelled);
    // The answer is GBK already: taken as it came.
    return http::comHttpRequest(request).bytes;
}

std::vector<ListingEntry> source1SearchEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source1::searchEntryPattern(), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        // The title keeps the site's highlight markers out, so it matches the title that was
        // searched for without them.
        entry.title = withoutHighlight(m.subMatchText(i, 7));
        entry.author = m.subMatchText(i, 1);
        // An empty author shows as 未知 in its column. The fifth column is always 未知, and the root
        // fills the column where source 0 puts a link part.
        entry.row = {cleanListingText(m.subMatchText(i, 8)),
                     entry.title,
                     entry.author.empty() ? u8"未知"_gbk : entry.author,
                     m.subMatchText(i, 2),
                     u8"未知"_gbk,
                     m.subMatchText(i, 4),
                     root,
                     m.subMatchText(i, 5)};
        return entry;
    });
}

void searchSource1(const ListingRun& run, const std::string& text) {
    // Connections for the result pages, made while the form is under way.
    const http::SpareConnections spares(siteRoot(SiteRoot::source1), kPagesInFlight - 1);
    const std::string answer = postSource1Search(text, run.cancelled());
    if (run.superseded()) return;

    match::RegexMatcher hitCount;
    hitCount.create(source1::hitCountPattern(), answer);
    // With no hit-count match the page count is 0, so no address is built and nothing is listed. A
    // matched count of 0 still lists one page.
    const long long pages =
        hitCount.matchCount() >= 1 ? source1PageCount(text::atoiText(hitCount.subMatchText(1, 1))) : 0;

    match::RegexMatcher searchId;
    searchId.create(source1::searchIdPattern(), answer);
    const std::string id = searchId.subMatchText(1, 1);

    const std::string root = siteRoot(SiteRoot::source1);
    std::vector<std::string> addresses;
    // The site counts pages from 0, so the page numbered i goes out as index i - 1.
    for (long long i = 1; i <= pages; ++i) addresses.push_back(source1ResultPageAddress(root, i - 1, id));
    listPages(run, addresses, root, kResultPage);
}

}  // namespace kestrune::sources
