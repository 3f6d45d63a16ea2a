#include "sites/pages.h"

#include "text/gbk.h"

#include <array>

namespace kestrune::sites::pages {

using namespace text::literals;
using namespace std::string_literals;

// Maps 404 and 403 to their reason phrases and any status from 500 up to Internal Server Error;
// everything else gets plain Error. For example, 429 gives the title "429 Error".
std::string errorPage(int status) {
    const std::string code = std::to_string(status);
    std::string reason = status == 404   ? "Not Found"
                         : status == 403 ? "Forbidden"
                         : status >= 500 ? "Internal Server Error"
                                         : "Error";
    return "<!DOCTYPE html>\n<html><head><title>" + code + " " + reason + "</title></head>\n<body>\n<h1>" + code + " " +
           reason + "</h1>\n<hr><center>nginx</center>\n</body></html>\n";
}

// Each cover kind has its own address under /cover/; for example, book 7 as a PNG becomes
// root/cover/7.png. Broken covers point under /cover/missing/, and a book with no cover gets an
// empty string, which source0Book tests before printing an image.
std::string coverAddress(const std::string& root, const Book& book) {
    const std::string id = std::to_string(book.id);
    switch (book.cover) {
        case CoverKind::png: return root + "/cover/" + id + ".png";
        case CoverKind::jpeg: return root + "/cover/" + id + ".jpg";
        case CoverKind::broken: return root + "/cover/missing/" + id + ".jpg";
        case CoverKind::none: break;
    }
    return {};
}

// Each version becomes one sdm_download_item block whose title reads 版本号： followed by the version
// as given; an empty list leaves the entry-content div empty. Versions are inserted unconverted,
// so they are expected in GBK like the rest of the page.
std::string updatePage(const std::vector<std::string>& versions) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head>\n<meta charset=\"UTF-8\">\n<title>"s +
                      u8"软件下载"_gbk + "</title>\n</head>\n<body>\n<div class=\"entry-content\">\n";
    for (const std::string& v : versions) {
        out +=
            "<div class=\"sdm_download_item \"><div class=\"sdm_download_item_top\">"
            "<div class=\"sdm_download_thumbnail\"></div><div class=\"sdm_download_title\">"s +
            u8"版本号："_gbk + v +
            "</div></div><div style=\"clear:both;\"></div>\n<div class=\"sdm_download_link\">"
            "<a href=\"#\" class=\"sdm_download green\">" +
            u8"下载"_gbk + "</a></div></div>\n";
    }
    out += "</div>\n</body></html>\n";
    return out;
}

namespace {

// One piece of markup a redesign changes, and the part of the site it
// belongs to.
struct Change {
    // The layout part this substitution belongs to. Entries of the same part must sit next to each
    // other in kChanges for layoutParts to list the part only once.
    const char* part;
    // Both strings are UTF-8 literals, converted to GBK when applied; every occurrence of from in
    // the page is replaced.
    const char8_t* from;
    const char8_t* to;
};

// Listed in site order. Selected entries run in table order, each on the result of the one before.
const Change kChanges[] = {
    // 知轩藏书
    {"source0.entries", u8"<dl id=\"plist\">", u8"<dl class=\"book-item\">"},
    {"source0.last-page", u8"title=\"尾页\"", u8"title=\"last\""},
    {"source0.page-links", u8"</a>  <a href=", u8"</a> | <a href="},
    {"source0.cover", u8"点击查看原图", u8"查看大图"},
    {"source0.mirrors", u8"class=\"downfile\"", u8"class=\"mirror\""},
    // 奇书网
    {"source1.entries", u8"<div class=\"s\">", u8"<div class=\"meta\">"},
    {"source1.hit-count", u8"搜索到约有", u8"共找到"},
    {"source1.search-id", u8"searchid=", u8"sid="},
    {"source1.page-count", u8"页次：", u8"页码："},
    {"source1.cover", u8"detail_pic", u8"book-cover"},
    // 久久小说
    {"source2.hit-count", u8"的相关记录约有", u8"共有记录"},
    {"source2.last-page", u8"下一页</a>&nbsp;", u8"下一页</a> "},
    {"source2.listing", u8"<div class=\"listbg\">", u8"<div class=\"list-item\">"},
    {"source2.search-entries", u8"&nbsp;&nbsp;作者：", u8" 作者："},
    {"source2.total", u8"title=\"总数\"", u8"title=\"total\""},
    {"source2.cover", u8"<span class=\"img\">", u8"<span class=\"cover\">"},
    {"source2.address-list", u8"downAddress_li", u8"address"},
    {"source2.rar-link", u8"class=\"strong green\"", u8"class=\"button\""},
    // the update page
    {"update.versions", u8"sdm_download_title", u8"release-title"},
};

}  // namespace

const std::vector<std::string>& layoutParts() {
    static const std::vector<std::string> parts = [] {
        std::vector<std::string> names;
        for (const Change& c : kChanges)
            if (names.empty() || names.back() != c.part) names.emplace_back(c.part);
        return names;
    }();
    return parts;
}

// Copies the page and runs replaceAll for each table entry whose part is selected. Part names that
// are not in the table match nothing, and an empty set returns the page unchanged.
std::string changeLayout(const std::string& page, const std::set<std::string>& parts) {
    std::string out = page;
    for (const Change& c : kChanges) {
        if (!parts.contains(c.part)) continue;
        out = text::replaceAll(out, text::gbkFromUtf8(reinterpret_cast<const char*>(c.from)),
                               text::gbkFromUtf8(reinterpret_cast<const char*>(c.to)));
    }
    return out;
}

// Indexes the site's own list: 7 names for source 0, 8 each for sources 1 and 2, and 4 for source
// 3. An unknown source or an out-of-range index yields an empty string.
std::string categoryName(int source, int index) {
    static const std::array<const char8_t*, 7> s0 = {u8"都市·娱乐", u8"武侠·仙侠", u8"奇幻·玄幻", u8"科幻·灵异",
                                                     u8"历史·军事", u8"竞技·游戏", u8"二次元"};
    static const std::array<const char8_t*, 8> s1 = {u8"玄幻·奇幻", u8"武侠·仙侠", u8"浪漫·言情", u8"现代·都市",
                                                     u8"历史·军事", u8"游戏·竞技", u8"科幻·灵异", u8"美文·同人"};
    static const std::array<const char8_t*, 8> s2 = {u8"穿越小说", u8"历史架空", u8"总裁豪门", u8"言情小说",
                                                     u8"玄幻魔法", u8"都市异能", u8"历史军事", u8"网游小说"};
    static const std::array<const char8_t*, 4> s3 = {u8"古风仙侠", u8"悬疑推理", u8"未来幻想", u8"轻小说"};
    const char8_t* name = nullptr;
    if (source == 0 && index >= 0 && index < 7) name = s0[index];
    if (source == 1 && index >= 0 && index < 8) name = s1[index];
    if (source == 2 && index >= 0 && index < 8) name = s2[index];
    if (source == 3 && index >= 0 && index < 4) name = s3[index];
    return name ? text::gbkFromUtf8(reinterpret_cast<const char*>(name)) : std::string();
}

}  // namespace kestrune::sites::pages
