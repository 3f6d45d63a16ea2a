#include "sources/pages_in_order.h"

#include <algorithm>
#include <optional>

#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/url.h"

namespace kestrune::sources {

bool fetchPagesInOrder(const ListingRun& run, const std::vector<std::string>& urls, const PageFlow& flow,
                       const PageDelivery& deliver) {
    if (urls.empty() || run.superseded()) return !run.superseded();
    const std::size_t inFlight = std::max<std::size_t>(flow.inFlight, 1);
    // Abandons whatever is still under way when the run ends early.
    http::PageFetches fetches(flow.http2, flow.spares, run.run.caller.waiting);
    const std::function<bool()> cancelled = run.cancelled();
    std::vector<std::optional<http::PageFetches::Page>> fetched(urls.size());
    std::size_t asked = 0;
    for (std::size_t handing = 0; handing < urls.size();) {
        // Asked for: at most inFlight pages from the one being handed on.
        for (; asked < urls.size() && asked < handing + inFlight; ++asked) {
            // A page whose address leaves the site is never asked for; its
            // failure is heard in its turn, as a fetched page's would be.
            if (!flow.root.empty() && http::leavesSite(urls[asked], flow.root)) {
                fetched[asked] = http::PageFetches::Page{
                    asked, {}, {{http::prepareUrl(urls[asked]).value_or(urls[asked]), std::string(http::kLeavesSite)}}};
                continue;
            }
            fetches.start(asked, urls[asked], cancelled);
        }
        if (!fetched[handing]) {
            std::optional<http::PageFetches::Page> page = fetches.next();
            // The fetch may have ended because a newer run began.
            if (run.superseded() || !page) return false;
            const std::size_t key = page->key;
            fetched[key] = std::move(page);
            continue;
        }
        for (const http::RequestFailure& failure : fetched[handing]->failures) http::reportRequestFailure(failure);
        if (fetched[handing]->failures.empty()) http::reportRequestAnswered();
        Page page{urls[handing], std::move(fetched[handing]->text), std::nullopt};
        if (!fetched[handing]->failures.empty()) page.failure = fetched[handing]->failures.front();
        fetched[handing].reset();
        run.run.sawRequest(page.address, "GET", page.failure);
        if (!deliver(handing, page)) return false;
        ++handing;
    }
    return !run.superseded();
}

bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, const PageFlow& flow, MessagesAfterEntry messagesAfterPage) {
    PageFlow onSite = flow;
    onSite.root = root;
    return fetchPagesInOrder(run, urls, onSite, [&](std::size_t, const Page& page) {
        if (run.superseded()) return false;
        // An empty page (one that could not be fetched) has no entries.
        const std::vector<ListingEntry> entries =
            page.text.empty() ? std::vector<ListingEntry>() : listing.entries(page.text, root);
        if (listing.pattern != nullptr)
            run.run.sawPattern(*listing.pattern, page.address, page.failure, static_cast<int>(entries.size()),
                               entries.empty() ? std::string() : entries.front().title);
        long long handed = 0;
        const bool goOn = appendEntries(run, entries, listing, &handed);
        run.run.sawOutcome(OutcomeStep::Kind::pageListed, handed, page.address);
        if (!goOn) return false;
        if (messagesAfterPage == MessagesAfterEntry::yes) run.run.pump();
        return !run.superseded();
    });
}

}  // namespace kestrune::sources
