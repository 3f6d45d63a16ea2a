#include "sources/listing_loop.h"

#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

thread_local CutPages* innermostCutPages = nullptr;

}  // namespace

CutPages::CutPages() : outer_(innermostCutPages) { innermostCutPages = this; }

CutPages::~CutPages() { innermostCutPages = outer_; }

void CutPages::note() {
    if (innermostCutPages != nullptr) ++innermostCutPages->count_;
}

std::string rowsCutText() {
    return u8"（有页面超过 "_gbk + std::to_string(kMaxRowsPerPage) + u8" 条，只列出前 "_gbk +
           std::to_string(kMaxRowsPerPage) + u8" 条）"_gbk;
}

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
