// 知轩藏书: GBK pages (declared "gbk"), absolute links everywhere.
#include "sites/pages.h"

#include "text/gbk.h"

namespace kestrune::sites::pages {
namespace {

using namespace text::literals;
using namespace std::string_literals;

// Every page opens with the same XHTML head declaring charset gbk. The title is the page's own,
// followed by " - " and the site name.
std::string head(const std::string& title) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n<title>" +
           title + " - " + u8"知轩藏书"_gbk + "</title>\n</head>\n<body>\n";
}

// Built once and returned by reference; every page of this site ends with it.
const std::string& tail() {
    static const std::string t = "</body>\n</html>\n";
    return t;
}

// One book as the result and listing pages show it. The size line ends in a
// bare "\n" right before 【内容简介】: the listing pattern asks for exactly that.
std::string entry(const std::string& root, const Book& b) {
    const std::string id = std::to_string(b.id);
    // b.category indexes categories(0) directly, so it must be a category of source 0. The entry
    // links both to the category page and to its /0 listing labelled 精校.
    const Category& cat = Catalogue::get().categories(0)[b.category];
    return "<dl id=\"plist\">\n<dt><a href=\"" + root + "/post/" + id + "\">" + u8"《"_gbk + b.title + u8"》"_gbk +
           u8"（校对版全本）"_gbk + u8"作者："_gbk + b.author + "</a></dt>\n<dd class=\"des\">\n" +
           u8"【TXT大小】："_gbk + b.size + "\n" + u8"【内容简介】："_gbk + b.introductionMarkup + "</dd>\n<dd>\n" +
           u8"分类："_gbk + "\n<a href=\"" + root + cat.path + "\">" + categoryName(0, b.category) +
           "</a>\n&nbsp; <a href=\"" + root + cat.path + "/0\">" + u8"精校"_gbk + "</a> &nbsp;&nbsp;&nbsp;" +
           u8"发布者："_gbk + "<a href=\"" + root + "/user/" + std::to_string(b.id % 97) + "\" >" + b.publisher +
           "</a>&nbsp;&nbsp;&nbsp;" + u8"时间："_gbk + b.date + "<div align=\"right\"><a href=\"" + root + "/post/" +
           id + "\" class=\"vw\">" + u8"查看全文"_gbk + "</a></div>\n</dd>\n</dl>\n";
}

// The pager: "<em>page/pages</em> " right before the 尾页 link, which the
// program reads the page count from.
std::string pager(const std::string& linkStem, int page, int pages) {
    // Links first to page 1, then shows the em counter, then links 尾页 to the last page and 下一页 to
    // the next one. 下一页 stays on the last page once page reaches pages, so page 3 of 3 links it to
    // 3. linkStem ends where the page number goes, as in root/?keyword=X&page=.
    return "<div id=\"pagenavi\"><a href=\"" + linkStem + "1\" title=\"" + u8"首页"_gbk + "\">" + u8"首页"_gbk +
           "</a> <em>" + std::to_string(page) + "/" + std::to_string(pages) + "</em> <a href=\"" + linkStem +
           std::to_string(pages) + "\" title=\"" + u8"尾页"_gbk + "\">" + u8"尾页"_gbk + "</a> <a href=\"" + linkStem +
           std::to_string(page < pages ? page + 1 : pages) + "\">" + u8"下一页"_gbk + "</a></div>\n";
}

}  // namespace

std::string source0Search(const std::string& root, const std::string& keyword, int page) {
    // siteSearch gives this site's hits, and pageCount turns their number into pages of
    // Catalogue::pageSize.
    const auto hits = Catalogue::get().siteSearch(0, keyword);
    const int pages = Catalogue::pageCount(hits.size());
    std::string out = head(u8"搜索结果"_gbk) + "<div id=\"pleft\">\n<div id=\"ptop\">" + u8"搜索："_gbk + keyword +
                      u8"，共"_gbk + std::to_string(hits.size()) + u8"本"_gbk + "</div>\n";
    // Page numbers start at 1, and 0 or a negative page shows the first page. A page past the last
    // one lists no entries but keeps the header and the pager.
    const std::size_t from = static_cast<std::size_t>(page > 0 ? page - 1 : 0) * Catalogue::pageSize;
    for (std::size_t i = from; i < hits.size() && i < from + Catalogue::pageSize; ++i) out += entry(root, *hits[i]);
    // The no-result note appears only when nothing matched at all, not when the requested page is
    // past the last one.
    if (hits.empty()) out += "<div class=\"noresult\">" + u8"没有找到相关的书籍"_gbk + "</div>\n";
    // A result of one page has no pager at all.
    if (pages > 1) out += pager(root + "/?keyword=" + keyword + "&page=", page, pages);
    return out + "</div>\n" + tail();
}

std::string source0Category(const std::string& root, const Category& category, int page) {
    const Catalogue& c = Catalogue::get();
    // The page count and the page's books both come from the catalogue, so the entries and the
    // pager agree.
    const int pages = c.categoryPageCount(0, category.index);
    std::string out = head(categoryName(0, category.index)) + "<div id=\"pleft\">\n";
    for (const Book* b : c.categoryPage(0, category.index, page)) out += entry(root, *b);
    const std::string stem = root + category.path + "/page/";
    // lastPageLink chooses the pager form: the full pager with 尾页, or a bare row of numbered
    // links.
    if (category.lastPageLink) {
        out += pager(stem, page, pages);
    } else {
        // Few pages: the site prints the page links alone, two spaces apart.
        out += "<div id=\"pagenavi\">";
        // Links are joined by exactly two spaces, the spacing that the source0.page-links part
        // turns into " | ". Three pages give 1, 2 and 3 two spaces apart, then a trailing space.
        for (int p = 1; p <= pages; ++p)
            out += (p > 1 ? "  " : "") + "<a href=\""s + stem + std::to_string(p) + "\">" + std::to_string(p) + "</a>";
        out += " </div>\n";
    }
    return out + "</div>\n" + tail();
}

std::string source0Book(const std::string& root, const Book& b) {
    std::string out = head(b.title) + "<div id=\"content\">\n<h1>" + b.title + "</h1>\n";
    const std::string cover = coverAddress(root, b);
    if (!cover.empty()) {
        // coverForm 1 prints a bare img with title before alt. Any other value wraps the img in a
        // link to the same address, with title before src. The 点击查看原图 title is what the
        // source0.cover part rewrites.
        if (b.coverForm == 1)
            out += "<p class=\"cover\"><img src=\"" + cover + "\" title=\"" + u8"点击查看原图"_gbk + "\" alt=\"" +
                   b.title + "\" /></p>\n";
        else
            out += "<p class=\"cover\"><a href=\"" + cover + "\" target=\"_blank\"><img title=\"" +
                   u8"点击查看原图"_gbk + "\" src=\"" + cover + "\" alt=\"" + b.title + "\" /></a></p>\n";
    }
    // The download link carries the book id as a query parameter, the id that source0Download's
    // book corresponds to.
    out += "<p>" + u8"作者："_gbk + b.author + "</p>\n<p>" + b.introductionMarkup + "</p>\n" +
           "<p class=\"filetit\"><a href=\"" + root + "/download.php?id=" + std::to_string(b.id) + "\">" +
           u8"下载本书"_gbk + "</a></p>\n</div>\n";
    return out + tail();
}

std::string source0Download(const std::string& root, const Book* b) {
    std::string out = head(u8"下载"_gbk) + "<div id=\"content\">\n";
    // An unknown id still gets a full page, just with a not-found note and no mirror links.
    if (!b) return out + "<p>" + u8"没有找到这本书"_gbk + "</p>\n</div>\n" + tail();
    // The name is the GBK title plus .txt or .rar, depending on the book's file kind. Both mirrors
    // serve it, one under /files/ and one under /mirror/, each in a span of class downfile, which
    // the source0.mirrors part renames.
    const std::string name = b->title + (b->file == FileKind::txt ? ".txt" : ".rar");
    out += "<h2>" + b->title + "</h2>\n<div class=\"down_2\"><span class=\"downfile\"><a href=\"" + root + "/files/" +
           name + "\" target=\"_blank\">" + u8"线路一"_gbk + "</a></span><span class=\"downfile\"><a href=\"" + root +
           "/mirror/" + name + "\" target=\"_blank\">" + u8"线路二"_gbk + "</a></span></div>\n</div>\n";
    return out + tail();
}

}  // namespace kestrune::sites::pages
