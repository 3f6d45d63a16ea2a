// The source check's report in a reader's words: every form of reason the
// transport and the check word, in Chinese; the steps and outcomes.
#include "health/report_words.h"

#include <gtest/gtest.h>

#include "http/failure_text.h"
#include "text/gbk.h"

namespace kestrune::health {
namespace {

// Each reason in a known form has Chinese words, and the numbers and title it carries pass into
// them: 512 bytes becomes 512 字节 and a quoted title is set in 《》. Near misses such as "timed out
// after soon" or "HTTP 40x" fit no form and give nullopt.
TEST(ReportWords, ReasonsInChinese) {
    struct Case {
        const char* reason;
        const char* words;  // nullptr: a form not known here
    };
    const Case cases[] = {
        {"no book listed", "没有列出任何书籍"},
        {"no cover address on the book page", "书籍页面上没有封面地址"},
        {"not a PNG or JPEG picture (512 bytes)", "不是 PNG 或 JPEG 图片（512 字节）"},
        {"the answer names no Location", "应答中没有跳转地址（Location）"},
        {"\"孤城纪事\" is not among the results", "搜索结果中没有《孤城纪事》"},
        // Not of a known form: shown as they are.
        {"some new libcurl wording", nullptr},
        {"timed out after soon", nullptr},
        {"HTTP 40x", nullptr},
        {"body cut at many bytes", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::optional<std::string> words = reasonWords(c.reason);
        if (c.words == nullptr) {
            // gtest streams the message only when the check fails, which means words holds a
            // value, so *words is never read from an empty optional.
            EXPECT_FALSE(words.has_value()) << *words;
        } else {
            // ASSERT returns from the whole test, so a missing translation stops the later cases
            // too, and *words is never read empty.
            ASSERT_TRUE(words.has_value());
            EXPECT_EQ(*words, c.words);
        }
    }
}

// A request's failure is said in the check as the window says it anywhere
// else: one table of words (http/failure_text.h), not a second one here.
TEST(ReportWords, ARequestsFailureInTheWindowsOwnWords) {
    // Transport reasons, including ones with numbers in them ("30 s", "10 of 99 bytes", "HTTP
    // 418"), must come out exactly as the window's failure table words them, which is GBK text
    // converted to UTF-8 for the comparison.
    for (const char* reason : {"connection refused", "name not resolved", "TLS handshake failed",
                               "connection closed before the answer's headers were complete",
                               "certificate not trusted (it is for another host name)", "timed out after 30 s",
                               "body cut at 10 of 99 bytes (timed out after 30 s)", "body larger than 67108864 bytes",
                               "HTTP 404", "HTTP 418", "address leaves the site"}) {
        SCOPED_TRACE(reason);
        const std::optional<std::string> words = reasonWords(reason);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, text::utf8FromGbk(http::chineseFailureText(reason)));
        // If both tables passed the English through unchanged, the equality above would still
        // hold; this catches that.
        EXPECT_NE(*words, reason) << "said in Chinese";
    }
    // One spelling is pinned, so a wrong table shared by both sides still fails.
    EXPECT_EQ(reasonWords("connection refused"), "连接被拒绝");
}

TEST(ReportWords, StepsOutcomesAndWhatWasLookedFor) {
    EXPECT_EQ(stepWords("listing"), "分类列表");
    EXPECT_EQ(stepWords("details"), "书籍详情");
    EXPECT_EQ(stepWords("cover"), "封面");
    EXPECT_EQ(stepWords("download"), "下载链接");
    EXPECT_EQ(stepWords("file"), "下载文件");
    EXPECT_EQ(stepWords("search"), "搜索");
    EXPECT_EQ(stepWords("update"), "更新页");
    EXPECT_EQ(outcomeWords(Outcome::ok), "正常");
    EXPECT_EQ(outcomeWords(Outcome::noMatch), "未匹配");
    EXPECT_EQ(outcomeWords(Outcome::failed), "失败");
    EXPECT_EQ(outcomeWords(Outcome::skipped), "跳过");
    // The update report sets no sourceName: its words come from kUpdatePageSource alone, while a
    // book source shows its own sourceName.
    StepReport update, source;
    update.source = kUpdatePageSource;
    source.source = 1;
    source.sourceName = "奇书网";
    EXPECT_EQ(sourceWords(update), "程序更新");
    EXPECT_EQ(sourceWords(source), "奇书网");

    struct Case {
        const char* step;
        const char* pattern;
        const char* field;
        const char* words;
    };
    // The words depend on step and pattern, not on field. Both listing page patterns, the single
    // one and the "or" pair, read 页数, and steps with no descriptor field (picture, redirect, first
    // byte) still have words.
    const Case cases[] = {
        {"listing", "categoryLastPagePattern", "listing.pages[0].pattern", "页数"},
        {"listing", "categoryLastPagePattern or categoryPageLinksPattern", "listing.pages", "页数"},
        {"listing", "listingPattern", "listing.entry.pattern", "书目"},
        {"details", "coverPattern", "details.covers[0].pattern", "封面地址"},
        {"cover", "picture", "", "封面图片"},
        {"download", "addressListPattern", "file.download_page.pattern", "下载页地址"},
        {"download", "rarLinkPattern", "file.link.pattern", "下载链接"},
        {"download", "redirect", "", "跳转到文件"},
        {"file", "first byte", "", "文件的第一个字节"},
        {"search", "hitCountPattern", "search.hit_count.pattern", "结果数"},
        {"search", "searchIdPattern", "search.search_id.pattern", "搜索编号"},
        {"search", "lastPagePattern", "search.last_page.pattern", "结果页"},
        {"search", "searchEntryPattern", "search.entry.pattern", "搜索结果中的书"},
        {"update", "versionPattern", "", "版本号"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A fresh StepReport for each case keeps fields from an earlier case from leaking in.
        StepReport step;
        step.step = c.step;
        step.pattern = c.pattern;
        step.field = c.field;
        EXPECT_EQ(lookedForWords(step), c.words);
    }
}

}  // namespace
}  // namespace kestrune::health
