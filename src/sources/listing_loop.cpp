/*
 * Keeps a per-thread chain of CutPages counters and hands a page's entries on to the run's sink.
 * Each CutPages points at the one that was innermost before it, and only the newest one counts.
 */
#include "sources/listing_loop.h"

#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

// The head of this thread's chain; null while no CutPages lives, so note then counts nothing.
thread_local CutPages* innermostCutPages = nullptr;

}  // namespace

CutPages::CutPages() : outer_(innermostCutPages) { innermostCutPages = this; }

// Restores the previous head, which holds only when CutPages end in reverse order of creation, as
// nested scopes do.
CutPages::~CutPages() { innermostCutPages = outer_; }

void CutPages::note() {
    if (innermostCutPages != nullptr) ++innermostCutPages->count_;
}

std::string rowsCutText() {
    return u8"（有页面超过 "_gbk + std::to_string(kMaxRowsPerPage) + u8" 条，只列出前 "_gbk +
           std::to_string(kMaxRowsPerPage) + u8" 条）"_gbk;
}

bool appendEntries(const ListingRun& run, const std::vector<ListingEntry>& entries, const PageListing& listing,
                   long long* handed) {
    for (const ListingEntry& entry : entries) {
        if (run.superseded()) return false;
        bool kept = true;
        if (listing.filter == EntryFilter::searchScope) {
            const int scope = run.query->scope();
            kept = entryInScope(scope, run.query->text(), entry.title, entry.author);
        }
        if (kept) {
            if (handed != nullptr) ++*handed;
            if (!run.sink(Row{run.run.source, entry.row})) return false;
        }
        // Messages are handled after filtered-out entries too.
        if (listing.messages == MessagesAfterEntry::yes) run.run.pump();
    }
    return !run.superseded();
}

}  // namespace kestrune::sources
