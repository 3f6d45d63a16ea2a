// Result pages fetched in page order, or some side by side where a site
// allows it.
//
// A site's pages go one after another unless its descriptor allows more in
// flight (`pages_in_flight`, default 1): small sites count on it. With more,
// the calling thread keeps up to that many requests under way at once (one
// libcurl multi handle, so over HTTP/2 they are streams on one connection),
// never more than that many pages ahead of the one being handed on, and
// every page is still handed on strictly in page order, with the failures of
// its request reported there and then (so the run's failure tally counts
// them, and they are heard in page order). The requests are those the pages
// would make one by one; only their timing changes.
//
// The run's cancel rules them all: once its caller cancels it, the requests
// in flight abort before they read anything more, no page is handed on and
// nothing more is asked for.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sources/listing_loop.h"

namespace kestrune::sources {

// How a site's pages may go out.
struct PageFlow {
    std::size_t inFlight = 1;  // requests under way at once (1: one after another)
    bool http2 = false;        // offered to an https site
    bool spares = false;       // pages may go out on spare connections
    std::string root = {};     // the site every page must stay on (empty: not checked)
};

// Takes page i on the calling thread, in order; false stops the run (nothing
// more is fetched or handed on).
using PageDelivery = std::function<bool(std::size_t i, const Page& page)>;

// Fetches the pages at urls as flow allows and hands each to deliver in
// order. While the calling thread waits for a page, it handles pending
// messages (as a page fetch of its own would). The observer hears of each
// request as its page is handed on. False when the run was superseded or
// deliver stopped it.
bool fetchPagesInOrder(const ListingRun& run, const std::vector<std::string>& urls, const PageFlow& flow,
                       const PageDelivery& deliver);

// Fetches the pages at urls as flow allows (made from root and a path,
// fetched only while they stay on its site) and appends each one's entries in
// page order (a page that could not be fetched adds nothing); with messagesAfterPage, pending
// messages are handled after each page. False once the run is superseded.
bool listPages(const ListingRun& run, const std::vector<std::string>& urls, const std::string& root,
               const PageListing& listing, const PageFlow& flow,
               MessagesAfterEntry messagesAfterPage = MessagesAfterEntry::no);

}  // namespace kestrune::sources
