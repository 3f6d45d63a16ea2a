// Pages fetched side by side, handed on in order.
//
// Once a search knows the pages it will list, it asks for them at once
// instead of one after another: at most kPagesInFlight requests are under
// way at a time, one on the calling thread and the rest on helper threads
// (kept for the process, so their connections serve the next pages too),
// and every page is handed back on the calling thread strictly in page
// order, with the failures of its requests reported there and then (so the
// run's failure tally counts them, and they are heard in page order). The
// requests are those the pages would have made one by one; only their
// timing changes.
//
// The run's token rules them all: once a newer run supersedes it, the
// requests in flight abort before they read anything more, no page is
// handed on and nothing more is asked for. No helper works for the call
// any more when it returns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sources/listing_loop.h"

namespace kestrune::sources {

// The most requests of one run in flight at once (per site: a run asks one
// site only).
inline constexpr std::size_t kPagesInFlight = 4;

// Fetches page i (from 0); cancelled says when to give up. Runs on any
// thread: it may touch no control.
using PageFetch = std::function<std::string(std::size_t i, const std::function<bool()>& cancelled)>;
// Takes page i on the calling thread, in order; false stops the run (nothing
// more is fetched or handed on).
using PageDelivery = std::function<bool(std::size_t i, const std::string& page)>;

enum class WhileWaiting { nothing, handleMessages };

// Fetches pages 0 .. count-1 side by side and hands each to deliver in
// order. While the calling thread waits for a page, it handles pending
// messages when asked to (as a page fetch of its own would). False when the
// run was superseded or deliver stopped it.
bool fetchPagesInOrder(const ListingRun& run, std::size_t count, const PageFetch& fetch, const PageDelivery& deliver,
                       WhileWaiting waiting);

// Fetches the pages at urls (made from root and a path, fetched only while
// they stay on its site) side by side and appends each one's entries in
// page order, as listPage does for one; with messagesAfterPage, pending
// messages are handled after each page. False once the run is superseded.
bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, MessagesAfterEntry messagesAfterPage = MessagesAfterEntry::no);

}  // namespace kestrune::sources
