#include "sources/pages_in_order.h"

#include <algorithm>
#include <optional>

#include "http/http_request.h"
#include "http/request_failures.h"
#include "ui/process.h"

namespace kestrune::sources {

bool fetchPagesInOrder(const ListingRun& run, const std::vector<std::string>& urls, const PageFlow& flow,
                       const PageDelivery& deliver) {
    if (urls.empty() || run.superseded()) return !run.superseded();
    const std::size_t inFlight = std::max<std::size_t>(flow.inFlight, 1);
    // Abandons whatever is still under way when the run ends early.
    http::PageFetches fetches(flow.http2, flow.spares);
    const std::function<bool()> cancelled = run.cancelled();
    std::vector<std::optional<http::PageFetches::Page>> fetched(urls.size());
    std::size_t asked = 0;
    for (std::size_t handing = 0; handing < urls.size();) {
        // Asked for: at most inFlight pages from the one being handed on.
        for (; asked < urls.size() && asked < handing + inFlight; ++asked) fetches.start(asked, urls[asked], cancelled);
        if (!fetched[handing]) {
            std::optional<http::PageFetches::Page> page = fetches.next();
            // The fetch may have ended because a newer run began.
            if (run.superseded() || !page) return false;
            const std::size_t key = page->key;
            fetched[key] = std::move(page);
            continue;
        }
        for (const http::RequestFailure& failure : fetched[handing]->failures) http::reportRequestFailure(failure);
        const std::string text = std::move(fetched[handing]->text);
        fetched[handing].reset();
        if (!deliver(handing, text)) return false;
        ++handing;
    }
    return !run.superseded();
}

bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, const PageFlow& flow, MessagesAfterEntry messagesAfterPage) {
    return fetchPagesInOrder(run, urls, flow, [&](std::size_t, const std::string& page) {
        if (run.superseded()) return false;
        if (!page.empty() && !appendEntries(run, listing.entries(page, root), listing)) return false;
        if (messagesAfterPage == MessagesAfterEntry::yes) ui::pumpPendingMessages();
        return !run.superseded();
    });
}

}  // namespace kestrune::sources
