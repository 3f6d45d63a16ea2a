// Categories and listing pages, and a book's details.
#include <algorithm>

#include "http/http_request.h"
#include "sources/engine.h"
#include "sources/listing_loop.h"
#include "sources/placeholder_cover.h"
#include "sources/site_flows.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace {

// Runs the page-count patterns in order until one matches, each told to the
// observer; the number of pages the first match means (0 without one).
long long countPages(const Run& run, const SiteDescriptor& site, const Page& page, const std::string& root) {
    for (const SitePattern& pattern : site.listing.pages)
        if (const std::optional<std::string> group = firstGroupOn(run, pattern, page, root))
            return pattern.pagesFor(text::atoiText(*group));
    return 0;
}

// A listing's entries: every one becomes a row, pending messages handled
// after each.
PageListing listingOf(const SiteDescriptor& site) {
    return {nullptr, EntryFilter::none, MessagesAfterEntry::yes, &site.listing.entry.pattern};
}

// The entries of a listing page, told to the observer.
std::vector<ListingEntry> listingEntriesOn(const Run& run, const SiteDescriptor& site, const Page& page,
                                           const std::string& root) {
    std::vector<ListingEntry> entries =
        page.text.empty() ? std::vector<ListingEntry>() : listingEntries(site, page.text, root);
    run.sawPattern(site.listing.entry.pattern, page.address, page.failure, static_cast<int>(entries.size()),
                   entries.empty() ? std::string() : entries.front().title);
    return entries;
}

}  // namespace

std::optional<std::string> categoryAddress(const Session& session, const SiteDescriptor& site, int category) {
    if (category < 0 || category >= static_cast<int>(site.categories.size())) return std::nullopt;
    return session.root(site) + site.categories[static_cast<std::size_t>(category)].path;
}

std::string listingPageAddress(const SiteDescriptor& site, const std::string& categoryAddress,
                               const std::string& pageText) {
    // "1" may have an address of its own; any other text goes into the page
    // address as it stands (also an empty one).
    if (pageText == "1" && site.listing.firstPage)
        return fillAddress(*site.listing.firstPage, {{"category", categoryAddress}});
    return fillAddress(site.listing.page, {{"category", categoryAddress}, {"page", pageText}});
}

CategoryPages openCategory(Session& session, const CategoryQuery& query, const Caller& caller, const RowSink* rows) {
    CategoryPages out;
    const SiteDescriptor* site = session.site(query.source);
    if (site == nullptr) return out;
    out.source = true;
    const Run run{session, caller, query.source};
    const std::string root = session.root(*site);
    // No such category: no page, and so no pages.
    Page page;
    if (const std::optional<std::string> address = categoryAddress(session, *site, query.category)) {
        page = fetchPage(run, *address, root);
        out.failure = page.failure;
    }
    if (run.superseded()) return out;
    // A page that announces billions of pages gives as many as any listing
    // could go through.
    out.count = std::min(countPages(run, *site, page, root), kMaxListedPages);
    run.sawOutcome(OutcomeStep::Kind::categoryOpened, out.count);
    if (rows != nullptr) {
        const std::vector<ListingEntry> entries = listingEntriesOn(run, *site, page, root);
        appendEntries({run, *rows, nullptr}, entries, {nullptr, EntryFilter::none, MessagesAfterEntry::no, nullptr});
    }
    return out;
}

BrowseOutcome browse(Session& session, const BrowseQuery& query, const RowSink& rows, const Caller& caller,
                     const std::function<void()>& pageCame) {
    BrowseOutcome out;
    const Run before{session, caller, 0};
    const SiteDescriptor* site = session.site(query.source());
    if (site == nullptr) return out;
    const std::optional<std::string> category = categoryAddress(session, *site, query.category());
    if (!category) return out;
    const CutPages cutPages;
    const std::string address = listingPageAddress(*site, *category, query.page());
    const std::string root = session.root(*site);
    if (before.superseded()) return out;
    const Page page = fetchPage(before, address, root);
    out.fetched = !page.text.empty();
    if (!out.fetched || before.superseded()) {
        out.superseded = before.superseded();
        return out;
    }
    // The source as it is now: its patterns read the page.
    const int source = query.source();
    const SiteDescriptor* now = session.site(source);
    if (now == nullptr) return out;
    const Run run{session, caller, source};
    const std::vector<ListingEntry> entries = listingEntriesOn(run, *now, page, session.root(*now));
    if (pageCame) pageCame();
    long long handed = 0;
    appendEntries({run, rows, nullptr}, entries, listingOf(*now), &handed);
    run.sawOutcome(OutcomeStep::Kind::pageListed, handed, page.address);
    out.cutPages = cutPages.count();
    out.superseded = run.superseded();
    return out;
}

BookCover details(Session& session, const DetailsQuery& query, const Caller& caller) {
    BookCover out;
    const std::string address = query.address();
    // The row's two cells are the site's root (or a link the site gave) and
    // a path from its page: together they must still name the source's
    // site, whatever the page put in them.
    const int bookSource = query.source();
    const SiteDescriptor* bookSite = session.site(bookSource);
    const Run fetching{session, caller, bookSource};
    out.page = fetchPage(fetching, address, bookSite != nullptr ? session.root(*bookSite) : std::string());
    const Page& page = out.page;
    if (fetching.superseded()) {
        out.superseded = true;
        return out;
    }
    const int source = query.source();
    const SiteDescriptor* site = session.site(source);
    if (site != nullptr) {
        const Run run{session, caller, source};
        const std::string root = session.root(*site);
        std::optional<std::string> cover;
        for (const SitePattern& pattern : site->covers)
            if ((cover = firstGroupOn(run, pattern, page, root))) break;
        if (cover) {
            out.address = *cover;
            const http::RequestWitness witness;
            out.bytes = http::readUrlBytes(*cover, run.cancelled());
            run.sawRequest(*cover, "GET",
                           witness.failures().empty()
                               ? std::nullopt
                               : std::optional<http::RequestFailure>(witness.failures().front()));
        } else {
            out.placeholder = true;
            out.bytes = placeholderCover();
        }
        run.sawOutcome(OutcomeStep::Kind::coverFound, out.placeholder ? 0 : 1, out.address);
    }
    out.superseded = fetching.superseded();
    return out;
}

}  // namespace kestrune::sources
