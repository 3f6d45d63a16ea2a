// 奇书网: GBK pages (declared "gb2312"), links as paths on the site, pictures
// as absolute addresses (the program uses them as they stand).
#include "sites/pages.h"

#include "text/gbk.h"

namespace kestrune::sites::pages {
namespace {

using namespace text::literals;
using namespace std::string_literals;

// Builds the opening of every page of this site, up to and including <body>. The page declares
// gb2312, and the site name and the other fixed texts go through _gbk, so they are in the same
// encoding as the catalogue strings they are joined to.
std::string head(const std::string& title) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
           "content=\"text/html; charset=gb2312\" />\n<title>" +
           title + "_" + u8"奇书网"_gbk + "</title>\n</head>\n<body>\n";
}

// Picks one of five star classes from the book id. For example, id 12 gives 12 % 5 = 2, so the
// class is "lstar3". The same book always shows the same rating.
std::string stars(const Book& b) { return "lstar" + std::to_string(1 + b.id % 5); }

// List entries always carry a picture. A book with no cover address gets the site's placeholder
// image under root instead.
std::string picture(const std::string& root, const Book& b) {
    std::string cover = coverAddress(root, b);
    return cover.empty() ? root + "/images/nocover.jpg" : cover;
}

// Wraps each occurrence of the keyword in the title in a red font tag. An empty keyword leaves the
// title exactly as it was.
std::string highlight(const std::string& title, const std::string& keyword) {
    if (keyword.empty()) return title;
    return text::replaceAll(title, keyword, "<font color='red'>" + keyword + "</font>");
}

}  // namespace

// Renders the results page for a search id. pageIndex counts from 0, and the pager shows it plus
// one. No hits gives a message page with no list and no pager.
std::string source1Results(const std::string& root, const std::string& keyword, int searchId, int pageIndex) {
    const auto hits = Catalogue::get().siteSearch(1, keyword);
    std::string out = head(u8"搜索结果"_gbk);
    if (hits.empty())
        return out + "<div class=\"search_info\">" + u8"没有搜索到相关的内容"_gbk + "</div>\n" + "</body>\n</html>\n";
    const int pages = Catalogue::pageCount(hits.size());
    const std::string sid = std::to_string(searchId);
    out += "<div class=\"search_info\">" + u8"搜索到约有"_gbk + "<strong>" + std::to_string(hits.size()) + "</strong>" +
           u8"项符合“"_gbk + keyword + u8"”的查询结果"_gbk + "</div>\n<div class=\"listBox\"><ul>\n";
    // A negative pageIndex is treated as 0. Index 2 starts at 2 * pageSize, and the loop stops at
    // the end of hits, so a page past the end lists nothing but still shows the pager.
    const std::size_t from = static_cast<std::size_t>(pageIndex < 0 ? 0 : pageIndex) * Catalogue::pageSize;
    for (std::size_t i = from; i < hits.size() && i < from + Catalogue::pageSize; ++i) {
        const Book& b = *hits[i];
        out += "<li>\n<div class=\"s\">" + u8"作者："_gbk + b.author + "<br />" + u8"大小："_gbk + b.size + "<br>" +
               u8"等级："_gbk + "<em class=\"" + stars(b) + "\"></em><br>" + u8"更新："_gbk + b.date +
               "</div>\n<a href=\"/book/" + std::to_string(b.id) + ".html\"><img src=\"" + picture(root, b) + "\">" +
               highlight(b.title, keyword) + "</a>\n<div class=\"u\">" + b.introductionMarkup + "</div>\n</li>\n";
    }
    out += "</ul></div>\n<div class=\"pagelist\">";
    // Writes one link per page, carrying the 0-based page and the search id that the result route
    // reads back. The current page gets its bold number before its own link.
    for (int p = 0; p < pages; ++p)
        out += (p == pageIndex ? "<b>"s + std::to_string(p + 1) + "</b>" : "") +
               "<a href=\"/e/search/result/index.php?page=" + std::to_string(p) + "&searchid=" + sid + "\">" +
               std::to_string(p + 1) + "</a>&nbsp;";
    return out + "</div>\n</body>\n</html>\n";
}

// Category listings count pages from 1, the way the route passes them. The footer reads
// "page/pages" and gives the page size and the number of books in the category.
std::string source1Category(const std::string& root, const Category& category, int page) {
    const Catalogue& c = Catalogue::get();
    const int pages = c.categoryPageCount(1, category.index);
    std::string out = head(categoryName(1, category.index)) + "<div class=\"listBox\"><ul>\n";
    for (const Book* b : c.categoryPage(1, category.index, page)) {
        out += "<li>\n<div class=\"s\">" + u8"作者："_gbk + b->author + "<br />" + u8"大小："_gbk + b->size + "<br>" +
               u8"等级："_gbk + "<em class=\"" + stars(*b) + "\"></em><br>" + u8"更新："_gbk + b->date +
               "</div>\n<a href=\"/book/" + std::to_string(b->id) + ".html\"><img src=\"" + picture(root, *b) +
               "\" border=\"0\" width=\"120\" height=\"150\" />" + b->title + "</a>\n<div class=\"u\">" +
               b->introductionMarkup + "</div>\n</li>\n";
    }
    out += "</ul></div>\n<div class=\"pagelist\">" + u8"页次："_gbk + std::to_string(page) + "/" +
           std::to_string(pages) + "&nbsp;" + u8"每页"_gbk + std::to_string(Catalogue::pageSize) + "&nbsp;" +
           u8"总数"_gbk + std::to_string(category.bookIds.size()) + "&nbsp;&nbsp;<a href=\"" + category.path + "\">" +
           u8"首页"_gbk + "</a>";
    // Adds a next link only before the last page. The link to the last page, index_{pages}.html,
    // is always written.
    if (page < pages)
        out +=
            " <a href=\"" + category.path + "index_" + std::to_string(page + 1) + ".html\">" + u8"下一页"_gbk + "</a>";
    out +=
        " <a href=\"" + category.path + "index_" + std::to_string(pages) + ".html\">" + u8"尾页"_gbk + "</a></div>\n";
    return out + "</body>\n</html>\n";
}

// The book page shows a cover block only when the book has a cover address. Unlike the list pages,
// it has no placeholder.
std::string source1Book(const std::string& root, const Book& b) {
    std::string out = head(b.title) + "<div class=\"detail\">";
    const std::string cover = coverAddress(root, b);
    if (!cover.empty())
        out += "\n<div class=\"detail_pic\">\n<img src=\"" + cover + "\" alt=\"" + b.title + "\" />\n</div>";
    out += "\n<div class=\"detail_info\">\n<h1>" + b.title + "</h1>\n<p>" + u8"作者："_gbk + b.author + "</p>\n<p>" +
           b.introductionMarkup + "</p>\n</div>\n</div>\n";
    return out + "</body>\n</html>\n";
}

}  // namespace kestrune::sites::pages
