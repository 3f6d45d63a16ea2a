// What the program knows of source 0 (知轩藏书): addresses and page patterns.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace kestrune::sources::source0 {

using namespace kestrune::text::literals;

// The source's name in the book-source box (GBK).
inline const std::string& sourceName() { return u8"知轩藏书"_gbk; }

// The categories, in the order of the category box (GBK); kCategoryPaths
// holds their addresses in the same order.
inline const std::array<std::string, 7>& categoryNames() {
    static const std::array<std::string, 7> names = {
        u8"都市·娱乐"_gbk,
        u8"武侠·仙侠"_gbk,
        u8"奇幻·玄幻"_gbk,
        u8"科幻·灵异"_gbk,
        u8"历史·军事"_gbk,
        u8"竞技·游戏"_gbk,
        u8"二次元"_gbk,
    };
    return names;
}

// Addresses (after the site root). The query keyword goes into the address
// as typed; the transport percent-encodes what must be.
inline constexpr std::string_view kQueryPath = "/index.php?keyword=";
inline constexpr std::string_view kResultPagePath = "/?keyword=";
inline constexpr std::string_view kResultPageNumber = "&page=";
inline constexpr std::string_view kCategoryPageInfix = "/page/";
inline constexpr std::string_view kDownloadPagePath = "/download.php?id=";
// Category addresses, in the order of the category combo box.
inline constexpr std::array<std::string_view, 7> kCategoryPaths = {
    "/sort/23", "/sort/25", "/sort/26", "/sort/27", "/sort/28", "/sort/29", "/sort/55"};

// Search result: the "last page" link; group 2 is the number of the last page.
inline const std::string& lastResultPagePattern() {
    return u8R"re(</em> <a href="(.*?)&page=(.*?)" title="尾页">)re"_gbk;
}

// Search result entry, 16 groups: 1+2 book link, 3 title, 5 author, 7 size,
// 8 introduction, 14 publisher, 15 time.
// The site root stands inside the pattern as written (its dots unescaped).
inline std::string searchEntryPattern(std::string_view root) {
    std::string p = u8R"re(<dl id="plist">\s+<dt><a href="()re"_gbk;
    p.append(root);
    p += u8R"re(/post/.*?)(.*?)">《(.*?)》(.*?)作者：(.*?)</a></dt>\s+<dd class="des">([\s\S]*?)【TXT大小】：(.*?)\s+【内容简介】：([\s\S]*?)</dd>\s+<dd>\s+分类：\s+<a href="(.*?)">(.*?)</a>\s+&nbsp; <a href="(.*?)">(.*?)</a> &nbsp;&nbsp;&nbsp;发布者：<a href="(.*?)" >(.*?)</a>&nbsp;&nbsp;&nbsp;时间：(.*?)<div align="right"><a href="(.*?)" class="vw">查看全文)re"_gbk;
    return p;
}

// Category page: the "last page" link; group 2 is the page count.
// The site root stands inside the pattern as written (its dots unescaped).
inline std::string categoryLastPagePattern(std::string_view root) {
    std::string p = u8R"re(</em> <a href=")re"_gbk;
    p.append(root);
    p += u8R"re(/sort/(.*?)/page/(.*?)" title="尾页">)re"_gbk;
    return p;
}

// Category page without a last-page link: the page links; group 2 of the
// first match is taken as the page count.
// The site root stands inside the pattern as written (its dots unescaped).
inline std::string categoryPageLinksPattern(std::string_view root) {
    std::string p = u8R"re(</a>  <a href=")re"_gbk;
    p.append(root);
    p += u8R"re(/sort/(.*?)/page/(.*?)">(.*?)</a> </div>)re"_gbk;
    return p;
}

// Category listing entry, 9 groups: 1+2 book link, 3 title, 5 author, 6 size,
// 7 introduction, 8 publisher, 9 time.
// The site root stands inside the pattern as written (its dots unescaped).
inline std::string listingPattern(std::string_view root) {
    std::string p = u8R"re(<dl id="plist">\s+<dt><a href="()re"_gbk;
    p.append(root);
    p += u8R"re(/post/.*?)(.*?)">《(.*?)》(.*?)作者：(.*?)</a></dt>\s+<dd class="des">\s+【TXT大小】：(.*?)\n【内容简介】：([\s\S]*?)</dd>\s+<dd>[\s\S]*?发布者：[\s\S]*?" >(.*?)</a>&nbsp;&nbsp;&nbsp;时间：(.*?)<)re"_gbk;
    return p;
}

// Book page: the cover image (group 1), tried first.
inline const std::string& coverImagePattern() {
    return u8R"re(<img src="(.*?)" title="点击查看原图" )re"_gbk;
}

// Book page: the link around the cover image (group 1), tried second.
inline const std::string& coverLinkPattern() {
    return u8R"re(href="(.*?)" target="_blank"><img title="点击查看原图")re"_gbk;
}

// Download page: the two mirror links; group 1 is the first mirror.
inline const std::string& mirrorPattern() {
    return u8R"re(<span class="downfile"><a href="(.*?)" target="_blank">线路一</a></span><span class="downfile"><a href="(.*?)" target="_blank">线路二</a>)re"_gbk;
}

}  // namespace kestrune::sources::source0
