// Every pattern the program runs over the sites' pages compiles, and the
// long entry patterns take the sites' markup apart as the listings expect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/regex_matcher.h"
#include "site_patterns.h"
#include "text/gbk.h"
#include "update/update_site.h"

namespace kestrune {
namespace {

using match::RegexMatcher;

using namespace text::literals;

// Stands for a site's address: the patterns are built from it and the entries write it into their
// links, so group 1 must give it back.
constexpr std::string_view kRoot = "http://books.source0.example";

TEST(SitePatterns, AllCompile) {
    for (const testing::SitePattern& p : testing::everySitePattern(kRoot)) {
        SCOPED_TRACE(p.name);
        RegexMatcher m;
        // create is false only when the pattern does not compile.
        ASSERT_TRUE(m.create(p.text, "", std::nullopt, p.multiline, std::nullopt, p.quotePlaceholder));
        EXPECT_EQ(m.matchCount(), 0);
    }
}

// One search result entry of source 0 in the site's markup.
std::string source0Entry(const std::string& post, const std::string& title) {
    // Builds one entry in the site's markup around a post number and a title; the rest is fixed
    // sample text.
    std::string e = u8"<dl id=\"plist\">\n<dt><a href=\""_gbk;
    e += kRoot;
    e += "/post/" + post + "\">";
    e += u8"《"_gbk + title + u8"》（校对版全本）作者：烽火戏诸侯</a></dt>\n"_gbk;
    e += u8"<dd class=\"des\">\n【TXT大小】：3.52 MB\n【内容简介】：&nbsp;&nbsp;有个白狐儿脸。</dd>\n"_gbk;
    e += u8"<dd>\n分类：\n<a href=\"/sort/23\">都市</a>\n&nbsp; <a href=\"/sort/23/1\">生活</a>"
         u8" &nbsp;&nbsp;&nbsp;发布者：<a href=\"/user/7\" >知轩藏书</a>&nbsp;&nbsp;&nbsp;"
         u8"时间：2023-06-18 <div align=\"right\"><a href=\"/post/1\" class=\"vw\">查看全文</a>"
         u8"</div></dd>\n</dl>\n"_gbk;
    return e;
}

TEST(SitePatterns, Source0SearchEntryTakesAnEntryApart) {
    const std::string page = u8"<html><body>\n"_gbk + source0Entry("12345", u8"雪中悍刀行"_gbk) +
                             source0Entry("678", u8"剑来"_gbk) + "</body></html>";
    RegexMatcher m;
    ASSERT_TRUE(m.create(sources::source0::searchEntryPattern(kRoot), page));
    ASSERT_EQ(m.matchCount(), 2);
    // The pattern has 16 groups; the checks below read a sample of them, each against the text it
    // should take from the first or second entry.
    EXPECT_EQ(m.subMatchCount(), 16);
    EXPECT_EQ(m.subMatchText(1, 1), std::string(kRoot) + "/post/");
    EXPECT_EQ(m.subMatchText(1, 2), "12345");
    EXPECT_EQ(m.subMatchText(1, 3), u8"雪中悍刀行"_gbk);
    EXPECT_EQ(m.subMatchText(1, 5), u8"烽火戏诸侯"_gbk);
    EXPECT_EQ(m.subMatchText(1, 7), "3.52 MB");
    // Entities such as &nbsp; come back as written.
    EXPECT_EQ(m.subMatchText(1, 8), u8"&nbsp;&nbsp;有个白狐儿脸。"_gbk);
    EXPECT_EQ(m.subMatchText(1, 14), u8"知轩藏书"_gbk);
    // Group 15 keeps the space that follows the date.
    EXPECT_EQ(m.subMatchText(1, 15), "2023-06-18 ");
    EXPECT_EQ(m.subMatchText(2, 2), "678");
    EXPECT_EQ(m.subMatchText(2, 3), u8"剑来"_gbk);
}

TEST(SitePatterns, Source1ListingReadsTheCoverThroughEscapedBrackets) {
    const std::string page =
        u8"<div class=\"s\">作者：佚名<br />大小：2.1MB<br>等级：<em class=\"lstar3\"></em><br>"
        u8"更新：2023-01-02</div>\n<a href=\"/xuanhuan/1.html\"><img src=\"/pic/1.jpg\" alt=\"书\">"
        u8"斗破苍穹</a>\n<div class=\"u\">简介</div>"_gbk;
    RegexMatcher m;
    ASSERT_TRUE(m.create(sources::source1::listingPattern(), page));
    ASSERT_EQ(m.matchCount(), 1);
    // Groups are read from both sides of the link: 1 from the div before it, 5 to 7 from the link
    // and image, 8 from the div after it.
    EXPECT_EQ(m.subMatchText(1, 1), u8"佚名"_gbk);
    EXPECT_EQ(m.subMatchText(1, 5), "/xuanhuan/1.html");
    EXPECT_EQ(m.subMatchText(1, 6), "/pic/1.jpg");
    EXPECT_EQ(m.subMatchText(1, 7), u8"斗破苍穹"_gbk);
    EXPECT_EQ(m.subMatchText(1, 8), u8"简介"_gbk);
}

TEST(SitePatterns, Source2HitCountWithQuotePlaceholder) {
    const std::string page = u8"的相关记录约有<span style=\"color:red\">123</span>条"_gbk;
    RegexMatcher m;
    // Run single-line and global with the quote placeholder on; group 2, not 1, holds the count.
    ASSERT_TRUE(m.create(sources::source2::hitCountPattern(), page, std::nullopt, false, true, true));
    ASSERT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 2), "123");
}

}  // namespace
}  // namespace kestrune
