// The keyword search of source 1 (奇书网): the keyword is posted to the site's
// search form; the answer tells the number of hits and a search id, and the
// result pages are then read by page index and search id, ten hits a page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/listing_loop.h"

namespace kestrune::sources {

// Posts the search form for text (GBK) and lists every result page the
// answer names, keeping the entries in the search scope.
void searchSource1(const ListingRun& run, const std::string& text);

// Posts the search form; the answer page as GBK text (empty when the post
// failed).
std::string postSource1Search(const std::string& text, std::function<bool()> cancelled = {});

// Result page pageIndex (counted from 0) of the search the answer's id names.
std::string source1ResultPageAddress(const std::string& root, long long pageIndex, const std::string& searchId);

// The entries of a result page.
std::vector<ListingEntry> source1SearchEntries(const std::string& page, const std::string& root);

// The number of result pages for a hit count: 1 below ten hits, else ten to a
// page, rounded up, at most kMaxListedPages.
long long source1PageCount(long long hits);

}  // namespace kestrune::sources
