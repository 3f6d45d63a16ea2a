// 听涛书库: UTF-8 pages (declared with <meta charset="utf-8">), an HTML5
// layout of its own. No built-in source knows this site: a descriptor file
// makes it the fourth source of the program.
//
//   /search?q=K             first result page      /search?q=K&p=N  page N
//   /shelf/NAME             first listing page     /shelf/NAME?page=N
//   /novel/ID               book page              /getfile?no=ID   file list
//   /dl/ID/TITLE.rar|txt    the book's file (modes as /files/ between ID and
//                           the name)
#include "sites/pages.h"

#include "text/gbk.h"

namespace kestrune::sites::pages {
namespace {

using namespace text::literals;
using namespace std::string_literals;

// Opens <main> after a masthead linking home; tail() closes it. The meta charset is utf-8 because
// these pages are sent converted to UTF-8.
std::string head(const std::string& title) {
    return "<!doctype html>\n<html lang=\"zh-Hans\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>"s +
           title + u8" · "_gbk + u8"听涛书库"_gbk + "</title>\n</head>\n<body class=\"tingtao\">\n" +
           "<header class=\"masthead\"><a href=\"/\">" + u8"听涛书库"_gbk + "</a></header>\n<main>\n";
}

// The closing text is built once: the footer and the end of the document.
const std::string& tail() {
    static const std::string t = "</main>\n<footer class=\"site-foot\">&copy; tingtao</footer>\n</body>\n</html>\n";
    return t;
}

// One book as result and listing pages show it.
std::string card(const std::string& root, const Book& b) {
    // Links here are absolute, with root in front. The book's publisher appears as the uploader
    // fact.
    return "<article class=\"novel-card\">\n  <h3 class=\"novel-title\"><a href=\"" + root + "/novel/" +
           std::to_string(b.id) + "\">" + b.title + "</a></h3>\n  <p class=\"byline\">" + u8"著者"_gbk + " / <b>" +
           b.author + "</b></p>\n  <ul class=\"facts\"><li data-k=\"size\">" + b.size + "</li><li data-k=\"date\">" +
           b.date + "</li><li data-k=\"uploader\">" + b.publisher + "</li></ul>\n  <section class=\"blurb\">" +
           b.introductionMarkup + "</section>\n</article>\n";
}

}  // namespace

// page counts from 1, and a value of 0 or less is treated as page 1. The heading always gives the
// total number of hits, even on a page past the end that lists no cards.
std::string source3Search(const std::string& root, const std::string& keyword, int page) {
    const auto hits = Catalogue::get().siteSearch(3, keyword);
    const int pages = Catalogue::pageCount(hits.size());
    std::string out = head(u8"搜索"_gbk) + "<h2 class=\"found\">" + u8"“"_gbk + keyword + u8"”：找到 "_gbk +
                      std::to_string(hits.size()) + u8" 部作品"_gbk + "</h2>\n";
    // Page 3 starts at hit 2 * pageSize. The loop stops at the end of the hits, so at most
    // pageSize cards are shown.
    const std::size_t from = static_cast<std::size_t>(page > 0 ? page - 1 : 0) * Catalogue::pageSize;
    for (std::size_t i = from; i < hits.size() && i < from + Catalogue::pageSize; ++i) out += card(root, *hits[i]);
    // The empty-result message appears only when there are no hits at all, not on an empty page
    // beyond the last.
    if (hits.empty()) out += "<p class=\"empty\">" + u8"没有符合条件的作品。"_gbk + "</p>\n";
    // A result of one page carries no pager.
    if (pages > 1) {
        // The current page is a plain span and every other page links to /search with the keyword
        // and p=N, the parameters the route reads back.
        out += "<nav class=\"pager\" data-pages=\"" + std::to_string(pages) + "\">";
        for (int p = 1; p <= pages; ++p)
            out += p == page ? "<span class=\"now\">" + std::to_string(p) + "</span> "
                             : "<a href=\"" + root + "/search?q=" + keyword + "&p=" + std::to_string(p) + "\">" +
                                   std::to_string(p) + "</a> ";
        out += "</nav>\n";
    }
    return out + tail();
}

std::string source3Category(const std::string& root, const Category& category, int page) {
    const Catalogue& c = Catalogue::get();
    const int pages = c.categoryPageCount(3, category.index);
    std::string out = head(categoryName(3, category.index)) + "<h2 class=\"shelf-name\">" +
                      categoryName(3, category.index) + "</h2>\n";
    for (const Book* b : c.categoryPage(3, category.index, page)) out += card(root, *b);
    out += "<div class=\"shelf-pages\">" + u8"第 "_gbk + std::to_string(page) + " / " + std::to_string(pages) +
           u8" 页"_gbk;
    if (page < pages)
        out += " <a rel=\"next\" href=\"" + root + category.path + "?page=" + std::to_string(page + 1) + "\">" +
               u8"下一页"_gbk + "</a>";
    return out + "</div>\n" + tail();
}

// The cover goes into a data-original attribute rather than src. The action link leads to /getfile
// for the book id.
std::string source3Book(const std::string& root, const Book& b) {
    std::string out = head(b.title) + "<article class=\"novel-page\">\n<h1>" + b.title + "</h1>\n";
    const std::string cover = coverAddress(root, b);
    if (!cover.empty())
        out += "<figure class=\"jacket\"><img data-original=\"" + cover + "\" alt=\"" + b.title + "\"></figure>\n";
    out += "<dl class=\"meta\"><dt>" + u8"著者"_gbk + "</dt><dd>" + b.author + "</dd><dt>" + u8"大小"_gbk +
           "</dt><dd>" + b.size + "</dd></dl>\n<section class=\"blurb\">" + b.introductionMarkup +
           "</section>\n<p class=\"actions\"><a class=\"btn-get\" href=\"" + root +
           "/getfile?no=" + std::to_string(b.id) + "\">" + u8"获取本书"_gbk + "</a></p>\n</article>\n";
    return out + tail();
}

// A null book, such as an unknown or non-numeric number, still gets a normal page with a not-found
// message. Otherwise one link is given to /dl/ID/NAME.
std::string source3Download(const std::string& root, const Book* b) {
    std::string out = head(u8"获取"_gbk);
    if (!b) return out + "<p class=\"empty\">" + u8"找不到这部作品。"_gbk + "</p>\n" + tail();
    // The file name is the title plus .txt or .rar by the book's file kind. The /dl route only
    // serves a last path part that equals exactly this name.
    const std::string name = b->title + (b->file == FileKind::txt ? ".txt" : ".rar");
    out += "<h2>" + b->title + "</h2>\n<ol class=\"file-list\">\n<li><a rel=\"nofollow\" href=\"" + root + "/dl/" +
           std::to_string(b->id) + "/" + name + "\">" + name + "</a> <small>" + u8"（本站）"_gbk +
           "</small></li>\n</ol>\n";
    return out + tail();
}

}  // namespace kestrune::sites::pages
