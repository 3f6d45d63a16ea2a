// The keyword search of source 0 (知轩藏书): the site answers a keyword query
// with result pages of its own; the first carries a "尾页" link whose page
// number tells how many there are.
#pragma once

#include <string>
#include <vector>

#include "sources/listing_loop.h"

namespace kestrune::sources {

// Works out the result pages of text (GBK) and lists every one of them,
// keeping the entries in the search scope.
void searchSource0(const ListingRun& run, const std::string& text);

// The address a keyword query goes to first: the first result page.
std::string source0QueryAddress(const std::string& root, const std::string& text);

// The entries of a result page.
std::vector<ListingEntry> source0SearchEntries(const std::string& page, const std::string& root);

}  // namespace kestrune::sources
