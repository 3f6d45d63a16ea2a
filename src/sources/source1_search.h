// The keyword search of source 1 (奇书网): the keyword is posted to the site's
// search form; the answer tells the number of hits and a search id, and the
// result pages are then read by page index and search id, ten hits a page.
#pragma once

#include <string>

#include "ui/app_context.h"

namespace kestrune::sources {

// listSource1Pages of the answer postSource1Search gives for text (GBK).
void searchSource1(ui::AppContext& context, const std::string& text);
// Posts the search form; the answer page as GBK text (empty when the post
// failed).
std::string postSource1Search(const std::string& text);
// Works out the result pages from the answer and lists every one.
void listSource1Pages(ui::AppContext& context, const std::string& answer);
// Lists one result page: every entry whose title or author holds the search
// text (by the search scope) becomes a row of 超级列表框1.
void listSource1Page(ui::AppContext& context, const std::string& url);

// The number of result pages for a hit count: 1 below ten hits, else ten to a
// page, rounded up.
long long source1PageCount(long long hits);

}  // namespace kestrune::sources
