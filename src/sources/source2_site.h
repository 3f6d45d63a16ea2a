// What the program knows of source 2 (久久小说): addresses, forms and page patterns.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace kestrune::sources::source2 {

using namespace kestrune::text::literals;

// The source's name in the book-source box (GBK).
inline const std::string& sourceName() { return u8"久久小说"_gbk; }

// The categories, in the order of the category box (GBK); kCategoryPaths
// holds their addresses in the same order.
inline const std::array<std::string, 8>& categoryNames() {
    static const std::array<std::string, 8> names = {
        u8"穿越小说"_gbk,
        u8"历史架空"_gbk,
        u8"总裁豪门"_gbk,
        u8"言情小说"_gbk,
        u8"玄幻魔法"_gbk,
        u8"都市异能"_gbk,
        u8"历史军事"_gbk,
        u8"网游小说"_gbk,
    };
    return names;
}

// Texts shorter than this many GBK bytes (two Chinese characters or four
// ASCII ones) are not searched on this site.
inline constexpr std::size_t kMinimumKeywordBytes = 4;

inline constexpr std::string_view kSearchFormPath = "/e/search/index.php";
// The two search forms; the keyword goes between head and tail, UTF-8
// percent-encoded. The author form's tail is followed by 搜索, encoded the same way.
inline constexpr std::string_view kTitleBodyHead = "show=title%2Cwriter&keyboard=";
inline constexpr std::string_view kTitleBodyTail = "&Submit=";
inline constexpr std::string_view kAuthorBodyHead = "classid=0&show=writer&keyboard=";
inline constexpr std::string_view kAuthorBodyTail = "&Submit22=";
// Category addresses, in the order of the category combo box; page N > 1 is
// the category address + "index_" + N + ".html".
inline constexpr std::array<std::string_view, 8> kCategoryPaths = {
    "/txt/Chuanyue/", "/txt/Lsjs/", "/txt/Qinggan/", "/txt/Young/",
    "/txt/Xuanhuan/", "/txt/dushi/", "/txt/tiexue/", "/txt/Juben/"};

// Search answer: group 1 is the path of the last result page.
inline const std::string& lastPagePattern() {
    return u8R"re(下一页</a>&nbsp;<a href="(.*?)">尾页)re"_gbk;
}

// Search answer: group 2 is the number of hits. Written with the quote
// placeholder: run it with multiline off and the placeholder replaced.
inline const std::string& hitCountPattern() {
    return u8R"re(的相关记录约有<span style=#引号(.*?)#引号>([0-9]+)</span>条)re"_gbk;
}

// Search result entry, 15 groups: 3 book path, 5 title (with the rest of the
// anchor), 6 author, 8 introduction, 13 size, 15 date.
inline const std::string& searchEntryPattern() {
    return u8R"re(<div class="(.*?)">(.*?)<a href="(.*?)" class="(.*?)" target="_blank"(.*?)</a>&nbsp;&nbsp;作者：(.*?)</div>\s+<div class="(.*?)">(.*?)</div>\s+<div class="(.*?)"><a href="(.*?)" class="g">(.*?)</a>(.*?)</a>]&nbsp;大小：(.*?)&nbsp;日期：<span class="(.*?)">(.*?)</span></div>)re"_gbk;
}

// Category page: group 1 is the number of books in the category.
inline const std::string& categoryTotalPattern() {
    return u8R"re(title="总数">&nbsp;<b>(.*?)</b>)re"_gbk;
}

// Category listing entry, 13 groups: 1 book path, 4 title, 8 date, 9
// introduction, 10 author, 12 size.
inline const std::string& listingPattern() {
    return u8R"re(<div class="listbg">[\s\S]*?<a href="(.*?)"(.*?)><img src="(.*?)" width=".*?" alt="(.*?)" /></a>[\s\S]*?(<span class=".*?">(.*?)</span>)?<span class=".*?"><a href=".*?">(.*?)</a></span><span class=".*?">(.*?)</span>[\s\S]*?<div style=".*?">(.*?)</div>[\s\S]*?<small>书籍作者：</small>([\s\S]*?)<small>写作进度：</small>([\s\S]*?)<small>文件大小：</small>([\s\S]*?)<small>书籍类别：</small>([\s\S]*?)</span>)re"_gbk;
}

// Book page: group 2 is the cover address.
inline const std::string& coverPattern() {
    return u8R"re(<div class="(.*?)"><span class="img"><img src="(.*?)" width=(.*?)></span>)re"_gbk;
}

// Book page: group 1 is the path of the download page.
inline const std::string& addressListPattern() {
    return u8R"re(<li class="downAddress_li"><a href="(.*?)")re"_gbk;
}

// Download page: group 1 is the path of the link that redirects to the file.
inline const std::string& rarLinkPattern() {
    return u8R"re(align="absmiddle" /><a href="(.*?)" class="strong green">RAR压缩包下载地址【省一半流量】)re"_gbk;
}

}  // namespace kestrune::sources::source2
