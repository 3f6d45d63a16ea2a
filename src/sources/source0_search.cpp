#include "sources/source0_search.h"

#include "http/http_request.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/result_rows.h"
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

}  // namespace

void searchSource0(ui::AppContext& context, const std::string& text) {
    const std::string root = siteRoot(SiteRoot::source0);
    const std::string firstQuery = firstQueryAddress(root, text);
    const std::string page = http::fetchPageText(firstQuery);

    match::RegexMatcher lastPage;
    lastPage.create(source0::lastResultPagePattern(), page);
    const long long pages = text::atoiText(lastPage.subMatchText(1, 2));

    // Without a "尾页" link the result is one page: the query page itself,
    // fetched once more. A link whose number is not a number (or 0) would
    // list nothing although the page holds entries, so it is read the same
    // way.
    if (lastPage.matchCount() < 1 || pages < 1) {
        listSource0Page(context, firstQuery);
        return;
    }
    // Page 1 is fetched again here, through the numbered address form.
    for (long long n = 1; n <= pages; ++n) {
        listSource0Page(context, resultPageAddress(root, text, n));
        ui::pumpPendingMessages();
    }
}

void listSource0Page(ui::AppContext& context, const std::string& url) {
    const std::string page = http::fetchPageText(url);
    if (page.empty()) return;

    match::RegexMatcher entries;
    entries.create(source0::searchEntryPattern(siteRoot(SiteRoot::source0)), page);
    const int count = entries.matchCount();
    for (int i = 1; i <= count; ++i) {
        const std::string title = entries.subMatchText(i, 3);
        const std::string author = entries.subMatchText(i, 5);
        if (entryInScope(context.controls, title, author)) {
            const ResultRow row = {cleanListingText(entries.subMatchText(i, 8)),
                                   title,
                                   author,
                                   entries.subMatchText(i, 7),
                                   entries.subMatchText(i, 14),
                                   entries.subMatchText(i, 15),
                                   entries.subMatchText(i, 1),
                                   entries.subMatchText(i, 2)};
            appendResultRow(context.controls, row);
        }
        ui::pumpPendingMessages();
    }
}

}  // namespace kestrune::sources
