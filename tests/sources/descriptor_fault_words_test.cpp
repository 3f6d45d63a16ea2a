// A descriptor's fault in the window's words: the faults the reader really
// gives, each with its "FILE:LINE: FIELD" kept and its reason in Chinese.
#include "sources/descriptor_fault_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sources/site_descriptor.h"

namespace kestrune::sources {
namespace {

// Replaces only the first occurrence; if from is absent the test fails there and the text comes
// back unchanged so the remaining cases still run.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The reader's fault for text (UTF-8), from "bad.toml:" on.
std::string faultOf(const std::string& text) {
    // The parse must fail; the file name given makes every fault start "bad.toml:".
    std::string error;
    EXPECT_FALSE(parseSiteDescriptor(text, "bad.toml", &error));
    return error;
}

// What follows "FILE:LINE: FIELD: " of a fault whose place is known.
std::string reasonOf(const std::string& line, const std::string& place) {
    // On a mismatch the whole line is returned, so the comparison that follows shows the full text
    // instead of a truncated one.
    EXPECT_TRUE(line.starts_with(place)) << line;
    return line.starts_with(place) ? line.substr(place.size()) : line;
}

TEST(DescriptorFaultWords, TheReadersFaultsInChineseTheirPlaceKept) {
    // The first builtin descriptor parses cleanly, so each case changes one thing in it and
    // expects exactly one fault.
    const std::string s0(builtinSiteFiles().at(0).text);
    struct Case {
        const char* name;
        std::string text;
        std::string field;  // the fault's field
        std::string reason;
    };
    // In "missing", the cut runs from "last_page = " up to but not including its newline, leaving
    // an empty line where the key was.
    const Case cases[] = {
        {"unknown flow", replaced(s0, "flow = \"paged-query\"", "flow = \"paged-queries\""), "search.flow",
         "未知的流程“paged-queries”（可用 paged-query、form-with-search-id 或 title-and-author-forms）"},
        {"missing",
         replaced(s0,
                  s0.substr(s0.find("last_page = "), s0.find('\n', s0.find("last_page = ")) - s0.find("last_page = ")),
                  ""),
         "search.last_page", "缺少这一项"},
        {"not a number", replaced(s0, "title = { group = 3 }", "title = { group = \"3\" }"), "search.entry.title.group",
         "应为整数"},
        {"group not in the pattern", replaced(s0, "title = { group = 3 }", "title = { group = 17 }"),
         "search.entry.title.group", "正则表达式中没有第 17 组（它只有 16 组）"},
        {"an address of its own", replaced(s0, "path = \"/sort/23\"", "path = \"file:///etc/passwd\""),
         "categories[0].path", "“file:///etc/passwd”不是站点根之后的路径（不能是独立的网址）"},
        {"a root that is no http address",
         replaced(s0, "root = \"source0\"\n", "root = \"source0\"\n[roots]\nsource0 = \"file:///tmp\"\n"),
         "roots.source0", "“file:///tmp”不是 http 或 https 网址"},
        {"a root with a bad port",
         replaced(s0, "root = \"source0\"\n", "root = \"source0\"\n[roots]\nsource0 = \"http://h:99999\"\n"),
         "roots.source0", "“http://h:99999”的端口 99999 不是 1 到 65535 之间的数字"},
        {"an unknown root", replaced(s0, "root = \"source0\"", "root = \"elsewhere\""), "root",
         "没有名为“elsewhere”的站点根（请在 [roots] 下给出它的地址）"},
        {"an unknown placeholder", replaced(s0, "path = \"/sort/23\"", "path = \"/sort/{nope}\""), "categories[0].path",
         "未知的占位符 {nope}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = faultOf(c.text);
        // The field is found between ": " and ": ", not by the first colon, so the place is
        // located from the expected field itself.
        const std::size_t fieldAt = fault.find(": " + c.field + ": ");
        ASSERT_NE(fieldAt, std::string::npos) << fault;
        // The extra 4 covers the two ": " around the field: for "bad.toml:12: search.flow: …",
        // fieldAt is 11 and place is its first 11 + 11 + 4 = 26 characters.
        const std::string place = fault.substr(0, fieldAt + c.field.size() + 4);
        EXPECT_TRUE(place.starts_with("bad.toml:")) << fault;
        // The Chinese text must keep the place byte for byte and change only what follows it.
        EXPECT_EQ(reasonOf(descriptorFaultInChinese(fault), place), c.reason) << fault;
    }
}

// The parser's own words and reasons of a form not known here keep their
// English inside Chinese words; the place is kept whatever its file name
// holds; a text of no such form comes back as it is.
TEST(DescriptorFaultWords, OtherReasonsAndOtherTexts) {
    const std::string s0(builtinSiteFiles().at(0).text);
    // Dropping the closing quote of the id makes a TOML syntax error whose place ends in ":
    // syntax: ", 10 characters.
    const std::string syntax = faultOf(replaced(s0, "id = \"source0\"", "id = \"source0"));
    const std::string place = syntax.substr(0, syntax.find(": syntax: ") + 10);
    const std::string reason = syntax.substr(place.size());
    // A parser reason is not translated word by word but wrapped, its English kept inside the
    // brackets.
    EXPECT_EQ(descriptorFaultInChinese(syntax), place + "TOML 语法错误（" + reason + "）");

    struct Case {
        const char* fault;
        const char* words;
    };
    // The "my:sites" paths check that a colon inside the file name does not move the place; the
    // last two cases, with no place or a line that is not a number, must come back unchanged.
    const Case cases[] = {
        {"/home/u/sites/a.toml:7: listing.entry.pattern: the pattern matches nothing ever",
         "/home/u/sites/a.toml:7: listing.entry.pattern: 有误（the pattern matches nothing ever）"},
        {"/home/u/my:sites/b.toml:1: id: \"x\" is also given by /home/u/my:sites/a.toml",
         "/home/u/my:sites/b.toml:1: id: “x”已在 /home/u/my:sites/a.toml 中使用"},
        {"/home/u/sites:1: sites: not a folder", "/home/u/sites:1: sites: 不是文件夹"},
        {"a.toml:3: search.entry.pattern: the pattern can match the empty text",
         "a.toml:3: search.entry.pattern: 正则表达式能匹配空文本（会在页面的每个位置都得到一条）"},
        {"a.toml:1: syntax: a dotted key of more than 32 parts", "a.toml:1: syntax: 点分的键超过 32 段"},
        {"a.toml:9: syntax: arrays and tables nested more than 32 deep", "a.toml:9: syntax: 数组和表嵌套超过 32 层"},
        {"big.toml:1: file: 2000000 bytes, more than a descriptor may hold (1 MiB)",
         "big.toml:1: file: 文件有 2000000 字节，超过书源文件的上限（1 MiB）"},
        {"z.toml:1: file: a link to /gone.toml, which does not exist",
         "z.toml:1: file: 是指向 /gone.toml 的链接，但那里什么也没有"},
        {"a.toml:4: search.pages_in_flight: must be from 1 to 6",
         "a.toml:4: search.pages_in_flight: 应为 1 到 6 之间的整数"},
        {"a.toml:6: roots.source0: not a root this source uses (it uses tingtao)",
         "a.toml:6: roots.source0: 不是这个书源使用的站点根（它使用 tingtao）"},
        {"no place at all", "no place at all"},
        {"a.toml:x: field: missing", "a.toml:x: field: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The whole translated line is compared, place included.
        EXPECT_EQ(descriptorFaultInChinese(c.fault), c.words);
    }
}

}  // namespace
}  // namespace kestrune::sources
