#include "sources/listing_loop.h"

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

}  // namespace kestrune::sources
