// The keyword search of source 0 (知轩藏书): the site answers a keyword query
// with result pages of its own; the first carries a "尾页" link whose page
// number tells how many there are.
#pragma once

#include <string>

#include "ui/app_context.h"

namespace kestrune::sources {

// Works out the result pages of text (GBK) and lists every one of them.
void searchSource0(ui::AppContext& context, const std::string& text);
// Lists one result page: every entry whose title or author holds the search
// text (by the search scope) becomes a row of 超级列表框1.
void listSource0Page(ui::AppContext& context, const std::string& url);

}  // namespace kestrune::sources
