// Which lines are headings: the numbered forms with their numerals and
// titles, volumes, the unnumbered ones, and the sentences that only look
// like one at their start.
#include "book/headings.h"

#include <gtest/gtest.h>

namespace kestrune::book {
namespace {

// Each case is passed to classifyLine on its own. The table covers several kinds of numbered
// heading: Chinese, Arabic, full-width and capital numerals, with the counters 章, 节, 回, 部, 集 and
// 篇. It also covers 卷 as a volume, fixed unnumbered titles, and body sentences that open the same
// way but run on as prose.
TEST(BookHeadings, TheHeadingFormsAndTheLinesThatAreNone) {
    using K = HeadingKind;
    // One expectation per case: the input line, the kind classifyLine should report, and for a
    // heading the text it should return.
    struct Case {
        std::string line;
        HeadingKind kind;
        // For a heading this is the line with its outer full-width spaces dropped and the inner
        // one kept, as the 第十二章 case shows.
        std::string text;  // as found, when a heading
    };
    // The long-title case shows that a valid heading followed by 120 characters counts as body
    // text. Empty and all-space lines are none.
    const std::vector<Case> cases = {
        {"第一章", K::chapter, "第一章"},
        {"第一章 初见", K::chapter, "第一章 初见"},
        {"　　第十二章　风雪夜归人　　", K::chapter, "第十二章　风雪夜归人"},
        {"第一百零八章：决战", K::chapter, "第一百零八章：决战"},
        {"第两千三百章 终", K::chapter, "第两千三百章 终"},
        {"第12章 归来", K::chapter, "第12章 归来"},
        {"第１２章 归来", K::chapter, "第１２章 归来"},
        {"第3章归来", K::chapter, "第3章归来"},
        {"第〇章 缘起", K::chapter, "第〇章 缘起"},
        {"第壹章 开端", K::chapter, "第壹章 开端"},
        {"第五章 什么？！", K::chapter, "第五章 什么？！"},
        {"第三节 夜", K::chapter, "第三节 夜"},
        {"第二十回 大闹天宫", K::chapter, "第二十回 大闹天宫"},
        {"第一部 少年", K::chapter, "第一部 少年"},
        {"第二集", K::chapter, "第二集"},
        {"第四篇 江湖", K::chapter, "第四篇 江湖"},
        {"第一卷 风起", K::volume, "第一卷 风起"},
        {"第十卷", K::volume, "第十卷"},
        {"序章", K::unnumbered, "序章"},
        {"序言", K::unnumbered, "序言"},
        {"楔子 风雪", K::unnumbered, "楔子 风雪"},
        {"引子", K::unnumbered, "引子"},
        {"前言", K::unnumbered, "前言"},
        {"后记", K::unnumbered, "后记"},
        {"尾声：归途", K::unnumbered, "尾声：归途"},
        {"番外", K::unnumbered, "番外"},
        {"番外一 春", K::unnumbered, "番外一 春"},
        {"番外篇：小师妹", K::unnumbered, "番外篇：小师妹"},
        {"完本感言", K::unnumbered, "完本感言"},
        // Body text.
        {"他翻开书，第三章写的是别的事。", K::none, ""},
        {"第三章的内容，他早已读过。", K::none, ""},
        {"第三章里说的都是真的", K::none, ""},
        {"第三章，他说，是最难写的", K::none, ""},
        {"第三章 他说：我早就知道了。然后走了", K::none, ""},
        {"第三次来到这里", K::none, ""},
        {"第章", K::none, ""},
        {"第一", K::none, ""},
        {"前言不搭后语，他说", K::none, ""},
        {"后记得他说过的话。", K::none, ""},
        {"尾声渐渐远去", K::none, ""},
        {"第一章 " + std::string(120, 'x'), K::none, ""},
        {"", K::none, ""},
        {"　　", K::none, ""},
    };
    // SCOPED_TRACE puts the failing input line into the message, since one test body checks every
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Heading heading = classifyLine(c.line);
        EXPECT_EQ(heading.kind, c.kind);
        // Text is compared only for headings; for none the case holds an empty string, which
        // checks nothing about what classifyLine returns.
        if (c.kind != K::none) {
            EXPECT_EQ(heading.text, c.text);
        }
    }
}

}  // namespace
}  // namespace kestrune::book
