// What the program knows of source 1 (奇书网): addresses, forms and page patterns.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace kestrune::sources::source1 {

using namespace kestrune::text::literals;

// The source's name in the book-source box (GBK).
inline const std::string& sourceName() { return u8"奇书网"_gbk; }

// The categories, in the order of the category box (GBK); kCategoryPaths
// holds their addresses in the same order.
inline const std::array<std::string, 8>& categoryNames() {
    static const std::array<std::string, 8> names = {
        u8"玄幻·奇幻"_gbk,
        u8"武侠·仙侠"_gbk,
        u8"浪漫·言情"_gbk,
        u8"现代·都市"_gbk,
        u8"历史·军事"_gbk,
        u8"游戏·竞技"_gbk,
        u8"科幻·灵异"_gbk,
        u8"美文·同人"_gbk,
    };
    return names;
}

inline constexpr std::string_view kSearchFormPath = "/e/search/index.php";
inline constexpr std::string_view kResultPagePath = "/e/search/result/index.php?page=";
inline constexpr std::string_view kResultPageSearchId = "&searchid=";
// The search form; the keyword goes between the two halves, GBK percent-encoded.
// The last field is 搜索 in GBK.
inline constexpr std::string_view kSearchBodyHead =
    "show=title%2Csmalltext%2Cwriter&tbname=book&tempid=1&keyboard=";
inline constexpr std::string_view kSearchBodyTail = "&Submit22=%CB%D1%CB%F7";
// Search results highlight the keyword inside the title with these tags.
inline constexpr std::string_view kHighlightOpen = "<font color='red'>";
inline constexpr std::string_view kHighlightClose = "</font>";
// Category addresses, in the order of the category combo box; page N > 1 is
// the category address + "index_" + N + ".html".
inline constexpr std::array<std::string_view, 8> kCategoryPaths = {
    "/xuanhuan/", "/xianxia/", "/yanqing/", "/dushi/", "/lishi/", "/youxi/", "/kehuan/", "/meiwen/"};
// Files live on the download host: "/rar/" + title + ".rar".
inline constexpr std::string_view kFilePath = "/rar/";
inline constexpr std::string_view kFileExtension = ".rar";

// Search answer: group 1 is the number of hits.
inline const std::string& hitCountPattern() {
    return u8R"re(搜索到约有<strong>(.*?)</strong>项符合)re"_gbk;
}

// Search answer: group 1 is the search id.
inline const std::string& searchIdPattern() {
    return u8R"re(searchid=(.*?)">)re"_gbk;
}

// Search result entry, 8 groups: 1 author, 2 size, 4 update time, 5 book path,
// 7 highlighted title, 8 introduction.
inline const std::string& searchEntryPattern() {
    return u8R"re(<div class="s">作者：(.*?)<br />大小：(.*?)<br>等级：<em class="(.*?)"></em><br>更新：(.*?)</div>\s+<a href="(.*?)"><img src="(.*?)">(.*?)</a>\s+<div class="u">(.*?)</div>)re"_gbk;
}

// Category page: group 1 is the page count.
inline const std::string& categoryPagesPattern() {
    return u8R"re(页次：1/(.*?)&nbsp;)re"_gbk;
}

// Category listing entry, 8 groups: 1 author, 2 size, 4 update time, 5 book
// path, 7 title, 8 introduction.
inline const std::string& listingPattern() {
    return u8R"re(<div class="s">作者：(.*?)<br />大小：(.*?)<br>等级：<em class="(.*?)"></em><br>更新：(.*?)</div>\s+<a href="(.*?)">\<img.*src *= *['"]*(\S+)["'].*\>(.*?)</a>\s+<div class="u">(.*?)</div>)re"_gbk;
}

// Book page: group 1 is the cover address.
inline const std::string& coverPattern() {
    return u8R"re(\s+<div class="detail_pic">\s+\<img.*src *= *['"]*(\S+)["'].*\>\s+</div>)re"_gbk;
}

}  // namespace kestrune::sources::source1
