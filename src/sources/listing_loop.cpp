#include "sources/listing_loop.h"

#include "http/http_request.h"
#include "ui/process.h"

namespace kestrune::sources {

bool appendEntries(const ListingRun& run, const std::vector<ListingEntry>& entries, const PageListing& listing) {
    for (const ListingEntry& entry : entries) {
        if (run.superseded()) return false;
        if (listing.filter == EntryFilter::none || entryInScope(run.controls, entry.title, entry.author))
            appendResultRow(run.controls, entry.row);
        if (listing.messages == MessagesAfterEntry::yes) ui::pumpPendingMessages();
    }
    return !run.superseded();
}

bool listPage(const ListingRun& run, const std::string& url, const std::string& root, const PageListing& listing) {
    if (run.superseded()) return false;
    const std::string page = http::fetchPageText(url, run.cancelled());
    if (page.empty()) return !run.superseded();
    return appendEntries(run, listing.entries(page, root), listing);
}

}  // namespace kestrune::sources
