// 久久小说: pages declared UTF-8 (the server converts them), links as paths on
// the site, pictures as absolute addresses.
#include "sites/pages.h"

#include "text/gbk.h"

namespace kestrune::sites::pages {
namespace {

using namespace text::literals;
using namespace std::string_literals;

// The page declares utf-8, but it is built in GBK like the others. The route sends these pages
// through the converter to UTF-8, so the declaration matches the bytes that go out.
std::string head(const std::string& title) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
           "content=\"text/html; charset=utf-8\" />\n<title>" +
           title + " - " + u8"久久小说下载"_gbk + "</title>\n</head>\n<body>\n";
}

// The closing text is built once and shared by every page of this site.
const std::string& tail() {
    static const std::string t = "</body>\n</html>\n";
    return t;
}

// Marks each occurrence of the keyword with <em>. An empty keyword leaves the text unchanged.
std::string emphasise(const std::string& text, const std::string& keyword) {
    if (keyword.empty()) return text;
    return text::replaceAll(text, keyword, "<em>" + keyword + "</em>");
}

std::string bookPath(const Book& b) { return "/book/" + std::to_string(b.id) + ".html"; }

}  // namespace

// Renders a result page of the title or author search. The form chooses which field siteSearch
// matches and which field gets emphasised. pageIndex counts from 0, and a negative value is
// treated as 0. root is not used.
std::string source2Results(const std::string& root, const std::string& keyword, SearchForm form, int searchId,
                           int pageIndex) {
    (void)root;
    const Catalogue& c = Catalogue::get();
    const auto hits = c.siteSearch(2, keyword, form);
    std::string out = head(u8"搜索结果"_gbk);
    if (hits.empty())
        return out + "<div class=\"search_title\">" + u8"没有找到相关内容，请换个关键词试试"_gbk + "</div>\n" + tail();
    // For keywords the catalogue marks, the heading leaves out the hit count. Every other search
    // states how many records were found.
    if (c.answeredWithoutHitCount(keyword))
        out += "<div class=\"search_title\">" + u8"关于“"_gbk + keyword + u8"”的搜索结果"_gbk +
               "</div>\n<div class=\"search_list\">\n";
    else
        out += "<div class=\"search_title\">" + u8"关于“"_gbk + keyword + u8"”的相关记录约有"_gbk +
               "<span style=\"color:#F00\">" + std::to_string(hits.size()) + "</span>" + u8"条"_gbk +
               "</div>\n<div class=\"search_list\">\n";
    const std::size_t from = static_cast<std::size_t>(pageIndex < 0 ? 0 : pageIndex) * Catalogue::pageSize;
    for (std::size_t i = from; i < hits.size() && i < from + Catalogue::pageSize; ++i) {
        const Book& b = *hits[i];
        // Looks up the book's category by its index among source 2's categories, to link the
        // category and name it under the entry.
        const Category& cat = c.categories(2)[b.category];
        const std::string title = form == SearchForm::title ? emphasise(b.title, keyword) : b.title;
        const std::string author = form == SearchForm::author ? emphasise(b.author, keyword) : b.author;
        // Numbering continues across pages from i + 1. For example, pageIndex 1 starts at pageSize
        // + 1.
        out += "<div class=\"list_title\"><b>" + std::to_string(i + 1) + ".</b><a href=\"" + bookPath(b) +
               "\" class=\"b\" target=\"_blank\">" + title + "</a>&nbsp;&nbsp;" + u8"作者："_gbk + author +
               "</div>\n<div class=\"list_intro\">" + b.introductionMarkup +
               "</div>\n<div class=\"list_info\"><a href=\"" + cat.path + "\" class=\"g\">" +
               categoryName(2, b.category) + "</a>&nbsp;[<a href=\"/down/" + std::to_string(b.id) + ".html\">" +
               u8"TXT下载"_gbk + "</a>]&nbsp;" + u8"大小："_gbk + b.size + "&nbsp;" + u8"日期："_gbk +
               "<span class=\"newDate\">" + b.date + "</span></div>\n";
    }
    out += "</div>\n";
    // For keywords the catalogue marks, the pager is omitted altogether.
    if (!c.answeredWithoutPager(keyword)) {
        // Page numbers in links count from 0. For example, 3 pages give last = 2. "Next" stays on
        // last once there: pageIndex 2 of 3 links to page 2 again, as "/s/ID-2.html", which the
        // route parses back into the id and the page.
        const int last = Catalogue::pageCount(hits.size()) - 1;
        const std::string stem = "/s/" + std::to_string(searchId) + "-";
        const int next = pageIndex < last ? pageIndex + 1 : last;
        out += "<div class=\"pages\"><a href=\"" + stem + "0.html\">" + u8"首页"_gbk + "</a>&nbsp;<a href=\"" + stem +
               std::to_string(next) + ".html\">" + u8"下一页"_gbk + "</a>&nbsp;<a href=\"" + stem +
               std::to_string(last) + ".html\">" + u8"尾页"_gbk + "</a></div>\n";
    }
    return out + tail();
}

// Renders a category listing with page counting from 1. A book without a cover gets the nopic
// placeholder. A book flagged dateWrapped shows its date inside a bracketed "published" prefix.
// The progress field always shows the finished label.
std::string source2Category(const std::string& root, const Category& category, int page) {
    const Catalogue& c = Catalogue::get();
    std::string out = head(categoryName(2, category.index)) + "<div class=\"list\">\n";
    for (const Book* b : c.categoryPage(2, category.index, page)) {
        const std::string cover = coverAddress(root, *b);
        const std::string date = b->dateWrapped ? u8"[发布于"_gbk + b->date + "]" : b->date;
        out += "<div class=\"listbg\">\n<a href=\"" + bookPath(*b) + "\" target=\"_blank\"><img src=\"" +
               (cover.empty() ? root + "/images/nopic.gif" : cover) + "\" width=\"90\" alt=\"" + b->title +
               "\" /></a>\n<div class=\"listinfo\"><span class=\"mainSoftName\"><a href=\"" + bookPath(*b) + "\">" +
               b->title + "</a></span><span class=\"oldDate\">" + date + "</span>\n<div style=\"margin:4px 0\">" +
               b->introductionMarkup + "</div>\n<span class=\"mainSoftInfo\"><small>" + u8"书籍作者："_gbk +
               "</small> " + b->author + " <small>" + u8"写作进度："_gbk + "</small>" + u8"已完结"_gbk + " <small>" +
               u8"文件大小："_gbk + "</small> " + b->size + " <small>" + u8"书籍类别："_gbk + "</small>" +
               categoryName(2, category.index) + "</span>\n</div>\n</div>\n";
    }
    out += "</div>\n<div class=\"pages\"><a title=\"" + u8"总数"_gbk + "\">&nbsp;<b>" +
           std::to_string(category.bookIds.size()) + "</b> </a>";
    const int pages = c.categoryPageCount(2, category.index);
    // Writes at most ten numbered links. Page 1 is the bare category path and later pages are
    // index_N.html. The current page is not marked.
    for (int p = 1; p <= pages && p <= 10; ++p)
        out += "<a href=\"" + category.path + (p == 1 ? ""s : "index_" + std::to_string(p) + ".html") + "\">" +
               std::to_string(p) + "</a>";
    return out + "</div>\n" + tail();
}

// The book page links to /down/ID.html, which the route answers with source2Download.
std::string source2Book(const std::string& root, const Book& b) {
    std::string out = head(b.title) + "<div class=\"bookinfo\">\n";
    const std::string cover = coverAddress(root, b);
    if (!cover.empty())
        out += "<div class=\"bookcover\"><span class=\"img\"><img src=\"" + cover +
               "\" width=\"160\" height=\"210\" alt=\"" + b.title + "\"></span></div>\n";
    out += "<h1>" + b.title + "</h1>\n<p>" + u8"作者："_gbk + b.author + "</p>\n<p>" + b.introductionMarkup +
           "</p>\n</div>\n<ul class=\"downAddress\">\n" + "<li class=\"downAddress_li\"><a href=\"/down/" +
           std::to_string(b.id) + ".html\" title=\"" + b.title + u8" TXT下载"_gbk + "\">" + u8"TXT下载"_gbk +
           "</a></li>\n</ul>\n";
    return out + tail();
}

// The single link goes to /e/DownSys/GetDown with the book id. The route answers that address with
// a redirect into /files/.
std::string source2Download(const std::string& root, const Book& b) {
    (void)root;
    return head(b.title) +
           "<div class=\"downlist\">\n<p><img src=\"/images/rar.gif\" "
           "align=\"absmiddle\" /><a href=\"/e/DownSys/GetDown?classid=11&id=" +
           std::to_string(b.id) + "&pathid=0\" class=\"strong green\">" + u8"RAR压缩包下载地址【省一半流量】"_gbk +
           "</a></p>\n</div>\n" + tail();
}

}  // namespace kestrune::sites::pages
