// The HTML of the stand-in sites, page by page, in each site's markup.
//
// Every function returns GBK text; the servers send 知轩藏书 and 奇书网 pages
// as GBK and convert the 久久小说, 听涛书库 and update pages to UTF-8 (which is what
// those sites declare). root is "scheme://host" as the request named the host,
// so every absolute link points back at the server that was asked.
//
// The markup follows the real sites closely where the program's patterns
// read it: line breaks, single spaces, "&nbsp;" runs and attribute order all
// matter, because those patterns use "\s+" between tags and lazy groups that
// stop at the first quote or tag that follows.
#pragma once

#include "sites/catalogue.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::sites::pages {

// ---- shared ------------------------------------------------------------------
std::string errorPage(int status);
// The address of a book's cover, or of its broken cover; empty for none.
std::string coverAddress(const std::string& root, const Book& book);
// The update page with one entry per version.
std::string updatePage(const std::vector<std::string>& versions);

// ---- 知轩藏书 ------------------------------------------------------------------
// A keyword result page (page from 1), as /index.php?keyword= and
// /?keyword=…&page= answer it.
std::string source0Search(const std::string& root, const std::string& keyword, int page);
std::string source0Category(const std::string& root, const Category& category, int page);
std::string source0Book(const std::string& root, const Book& book);
// book null: a download page for an unknown id (no mirror links).
std::string source0Download(const std::string& root, const Book* book);

// ---- 奇书网 --------------------------------------------------------------------
// The answer to the search form, and its result pages (pageIndex from 0).
std::string source1Results(const std::string& root, const std::string& keyword, int searchId, int pageIndex);
std::string source1Category(const std::string& root, const Category& category, int page);
std::string source1Book(const std::string& root, const Book& book);

// ---- 久久小说 ------------------------------------------------------------------
// The answer to a search form and its result pages (pageIndex from 0).
std::string source2Results(const std::string& root, const std::string& keyword, SearchForm form, int searchId,
                           int pageIndex);
std::string source2Category(const std::string& root, const Category& category, int page);
std::string source2Book(const std::string& root, const Book& book);
std::string source2Download(const std::string& root, const Book& book);

// ---- 听涛书库 ------------------------------------------------------------------
// A keyword result page (page from 1), as /search?q= and /search?q=…&p= answer it.
std::string source3Search(const std::string& root, const std::string& keyword, int page);
std::string source3Category(const std::string& root, const Category& category, int page);
std::string source3Book(const std::string& root, const Book& book);
// book null: the file list for an unknown id (no file link).
std::string source3Download(const std::string& root, const Book* book);

// The page as the site would show it after a redesign: the same content, but
// the class names, labels and spacing the program's patterns rely on are
// changed in the named parts of the sites ("source0.cover", ...; all of
// layoutParts(): none of the patterns matches any more).
std::string changeLayout(const std::string& page, const std::set<std::string>& parts);
// The parts of the sites' markup a redesign may change, in site order.
const std::vector<std::string>& layoutParts();

// Category names as the sites print them.
std::string categoryName(int source, int index);

}  // namespace kestrune::sites::pages
