// The title and author a text names in its head lines, and the lines that
// only look like such a head: a chapter, a sentence, a rule of "=".
#include "book/book_head.h"

#include <gtest/gtest.h>

namespace kestrune::book {
namespace {

// Joins n copies of unit end to end; the result is empty when n is 0 or less.
std::string repeated(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(BookHead, TheHeadFormsAndTheLinesThatAreNone) {
    struct Case {
        std::string what;
        std::vector<std::string> lines;
        std::string title, author;
    };
    // The cases set out these rules. Only the first five lines count, and only those before the
    // first chapter heading. Brackets around a title are dropped. A bare first line is a title
    // only when an author line follows it. A 《T》 below the first line is a title only with its
    // author on the same line. An author can be found without any title.
    const std::vector<Case> cases = {
        {"labels, full-width colons", {"书名：雪夜行舟", "作者：白露", "", "第一章 初见"}, "雪夜行舟", "白露"},
        {"labels, ASCII colons and spaces", {"  书名 : 雪夜行舟  ", "作者:白露"}, "雪夜行舟", "白露"},
        {"spaced labels, after a blank line", {"", "　　书　名：雪夜行舟", "作　者：白露"}, "雪夜行舟", "白露"},
        {"a title in 书名 keeps no brackets", {"书名：《雪夜行舟》"}, "雪夜行舟", ""},
        {"title and author on one line", {"书名：雪夜行舟 作者：白露"}, "雪夜行舟", "白露"},
        {"a title holding 作", {"书名：作者之死"}, "作者之死", ""},
        {"《T》 then an author line", {"《雪夜行舟》", "作者：白露"}, "雪夜行舟", "白露"},
        {"《T》 作者：A", {"《雪夜行舟》 作者：白露"}, "雪夜行舟", "白露"},
        {"《T》/作者：A, lower down", {"本书来自网络", "《雪夜行舟》/作者：白露"}, "雪夜行舟", "白露"},
        {"【T】 alone", {"【雪夜行舟】", "　　那一年，雪下得很大。"}, "雪夜行舟", ""},
        {"a plain first line with the author's after it",
         {"七窍玲珑心", "作者：白露", "", "内容简介"},
         "七窍玲珑心",
         "白露"},
        {"a title with a comma", {"你好，旧时光", "作者：白露"}, "你好，旧时光", "白露"},
        // What is not a head.
        {"a book that opens with a chapter", {"第一章 初见", "作者：白露"}, "", ""},
        {"a plain first line alone", {"七窍玲珑心", "那一年，雪下得很大。"}, "", ""},
        {"a first sentence before an author line", {"那一年，雪下得很大。", "作者：白露"}, "", "白露"},
        {"《T》 alone, lower down", {"本书来自网络", "《论语》"}, "", ""},
        {"a sentence that starts with 《T》", {"《论语》有云：学而时习之。"}, "", ""},
        {"a rule of = is no title", {"==========", "作者：白露"}, "", "白露"},
        {"empty values", {"书名：", "作者：　"}, "", ""},
        {"a heading as a title", {"书名：第一章"}, "", ""},
        {"after the first heading", {"第一章", "书名：雪夜行舟", "作者：白露"}, "", ""},
        {"past the first five lines", {"一", "二", "三", "四", "五", "书名：雪夜行舟"}, "", ""},
        {"a title of 51 characters", {"书名：" + repeated("雪", 51)}, "", ""},
        {"one of 50", {"书名：" + repeated("雪", 50)}, repeated("雪", 50), ""},
        {"no lines", {}, "", ""},
    };
    // The lines are UTF-8, and the length limit counts characters, not bytes: the accepted 50 雪
    // take 150 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BookHead head = findBookHead(c.lines);
        EXPECT_EQ(head.title, c.title);
        EXPECT_EQ(head.author, c.author);
    }
}

}  // namespace
}  // namespace kestrune::book
