/*
 * Checks RegexMatcher, which takes a pattern and a subject as GBK bytes: create compiles the
 * pattern and scans the subject, returning false when the pattern is refused, and the other calls
 * read what the last create left. The dialect table fixes the pattern language rule by rule;
 * further tests cover refused constructs, the limit that stops runaway backtracking, use on
 * several threads and random patterns, then the reading calls themselves and the byte positions
 * they report.
 */
#include "match/regex_matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/gbk.h"

namespace kestrune::match {
namespace {

using namespace text::literals;

// The tables are written in UTF-8; this turns each literal into the GBK bytes the matcher takes,
// so every pattern and subject reaches it as GBK.
std::string gbk(const char8_t* utf8) { return text::gbkFromUtf8(reinterpret_cast<const char*>(utf8)); }

// ---- the pattern language, rule by rule --------------------------------------

struct DialectCase {
    const char* rule;
    const char8_t* pattern;
    const char8_t* subject;
    int count;             // matches found
    const char8_t* first;  // text of match 1 (when count > 0)
    // An unset option means the matcher's default, which the table shows to be: case ignored,
    // multiline ^ and $, and every match found.
    std::optional<bool> caseSensitive = std::nullopt;
    std::optional<bool> multiline = std::nullopt;
    std::optional<bool> global = std::nullopt;
};

// Entries are positional, so a case that sets only global spells out both earlier options as
// nullopt. For example "{n,m}" runs a{1,2} over "aaa": being greedy, the first match takes "aa"
// and the second the last "a", so count is 2 and first is "aa". The dot, classes and \W count a
// Chinese character as one unit though GBK gives it two bytes.
const DialectCase kDialect[] = {
    // 1. Unicode characters
    {"dot takes a whole Chinese character", u8"^.{2}$", u8"中文", 1, u8"中文"},
    {"class of Chinese characters", u8"[中文]+", u8"x中文y", 1, u8"中文"},
    {"range of Chinese characters", u8"[\u4e00-\u9fa5]+", u8"ab雪中c", 1, u8"雪中"},
    // 2. options
    {"case ignored by default", u8"abc", u8"xABCx", 1, u8"ABC"},
    {"case kept when asked", u8"abc", u8"xABCx", 0, nullptr, true},
    {"full-width letters fold", u8"ａｂ", u8"ＡＢ", 1, u8"ＡＢ"},
    {"Greek letters fold", u8"α", u8"Α", 1, u8"Α"},
    {"Cyrillic letters fold", u8"д", u8"Д", 1, u8"Д"},
    {"Roman numerals fold", u8"ⅱ", u8"Ⅱ", 1, u8"Ⅱ"},
    {"multiline ^ by default", u8"^b", u8"a\nb", 1, u8"b"},
    {"single-line ^", u8"^b", u8"a\nb", 0, nullptr, std::nullopt, false},
    {"multiline $ before LF", u8"a$", u8"a\nb", 1, u8"a"},
    {"single-line $ only at the very end", u8"a$", u8"a\n", 0, nullptr, std::nullopt, false},
    {"multiline ^ also after a final LF", u8"^", u8"a\n", 2, u8""},
    {"$ does not stop before CR", u8"a$", u8"a\r\nb", 0, nullptr},
    // A lone CR ends a line too (multiline only); CR LF ends it at the LF.
    {"multiline ^ after a lone CR", u8"^b", u8"a\rb", 1, u8"b"},
    {"multiline $ before a lone CR", u8"a$", u8"a\rb", 1, u8"a"},
    {"multiline $ before a final lone CR", u8"a$", u8"a\r", 1, u8"a"},
    {"multiline ^ also after a final lone CR", u8"^", u8"a\r", 2, u8""},
    {"lines of lone CRs, lazily", u8"^.+?$", u8"ab\rcd\re", 3, u8"ab"},
    {"dot still takes a lone CR", u8"^.+$", u8"ab\rcd", 1, u8"ab\rcd"},
    {"^ not between CR and LF", u8"^\\n", u8"a\r\nb", 0, nullptr},
    {"single-line ^ not after a lone CR", u8"^b", u8"a\rb", 0, nullptr, std::nullopt, false},
    {"single-line $ not before a lone CR", u8"a$", u8"a\rb", 0, nullptr, std::nullopt, false},
    {"single-line ^ only at the very start", u8"^a", u8"aaa", 1, u8"a", std::nullopt, false},
    {"global by default", u8"a", u8"aaa", 3, u8"a"},
    {"first match only", u8"a", u8"aaa", 1, u8"a", std::nullopt, std::nullopt, false},
    // 3. dot
    {"dot takes CR", u8"a.b", u8"a\rb", 1, u8"a\rb"},
    {"dot refuses LF", u8"a.b", u8"a\nb", 0, nullptr},
    {"[\\s\\S] takes LF", u8"a[\\s\\S]b", u8"a\nb", 1, u8"a\nb"},
    // 4. quantifiers
    {"{n}", u8"a{2}", u8"aaa", 1, u8"aa"},
    {"{n,}", u8"a{2,}", u8"aaaa", 1, u8"aaaa"},
    {"{n,m}", u8"a{1,2}", u8"aaa", 2, u8"aa"},
    {"greedy star", u8"<.*>", u8"<a><b>", 1, u8"<a><b>"},
    {"lazy star", u8"<.*?>", u8"<a><b>", 2, u8"<a>"},
    {"lazy plus", u8"a+?", u8"aaa", 3, u8"a"},
    {"lazy {n,m}", u8"a{1,3}?", u8"aaa", 3, u8"a"},
    {"optional", u8"colou?r", u8"color colour", 2, u8"color"},
    // 5. groups and lookaheads
    {"non-capturing group", u8"(?:ab)+", u8"ababx", 1, u8"abab"},
    {"lookahead", u8"a(?=b)", u8"ac ab", 1, u8"a"},
    {"negative lookahead", u8"a(?!b)", u8"ab ac", 1, u8"a"},
    // 6. escapes
    {"\\w is ASCII only", u8"\\w+", u8"ab中c", 2, u8"ab"},
    {"\\W takes a Chinese character", u8"\\W", u8"a中", 1, u8"中"},
    {"\\d is ASCII digits", u8"\\d+", u8"１２3", 1, u8"3"},
    {"\\D", u8"\\D+", u8"12ab3", 1, u8"ab"},
    {"\\b next to a Chinese character", u8"\\bb", u8"中b", 1, u8"b"},
    {"\\B", u8"\\Bb", u8"ab b", 1, u8"b"},
    {"\\b looks back past the previous match", u8"\\bx", u8"xx x", 2, u8"x"},
    {"\\s space", u8"a\\sb", u8"a b", 1, u8"a b"},
    {"\\s tab", u8"a\\sb", u8"a\tb", 1, u8"a\tb"},
    {"\\s line feed", u8"a\\sb", u8"a\nb", 1, u8"a\nb"},
    {"\\s carriage return", u8"a\\sb", u8"a\rb", 1, u8"a\rb"},
    {"\\s form feed", u8"a\\sb", u8"a\fb", 1, u8"a\fb"},
    {"\\s vertical tab", u8"a\\sb", u8"a\vb", 1, u8"a\vb"},
    {"\\s is not the full-width space", u8"a\\sb", u8"a　b", 0, nullptr},
    {"\\S", u8"\\S+", u8" ab ", 1, u8"ab"},
    {"\\n", u8"a\\nb", u8"a\nb", 1, u8"a\nb"},
    {"\\r", u8"a\\rb", u8"a\rb", 1, u8"a\rb"},
    {"\\t", u8"a\\tb", u8"a\tb", 1, u8"a\tb"},
    {"\\f", u8"a\\fb", u8"a\fb", 1, u8"a\fb"},
    {"\\v is the vertical tab only", u8"a\\vb", u8"a\nb a\vb", 1, u8"a\vb"},
    {"\\xhh", u8"\\x41\\x42", u8"xAB", 1, u8"AB"},
    {"\\x without two hex digits is x", u8"\\x4g", u8"x4g", 1, u8"x4g"},
    {"\\uhhhh", u8"\\u4e2d\\u6587", u8"x中文", 1, u8"中文"},
    {"\\u without four hex digits is u", u8"\\u12", u8"u12", 1, u8"u12"},
    {"back-reference", u8"(a)\\1", u8"xaa", 1, u8"aa"},
    {"back-reference takes one digit", u8"(a)\\12", u8"aa2", 1, u8"aa2"},
    {"back-reference ignores case", u8"(a)\\1", u8"aA", 1, u8"aA"},
    {"unset back-reference matches empty", u8"(a)?b\\1", u8"b", 1, u8"b"},
    {"\\< and \\> are brackets", u8"\\<b\\>", u8"<b>", 1, u8"<b>"},
    {"\\. is a dot", u8"a\\.b", u8"axb a.b", 1, u8"a.b"},
    {"\\A is A", u8"\\Abc", u8"xAbc", 1, u8"Abc"},
    {"\\Z is Z", u8"a\\Z", u8"a aZ", 1, u8"aZ"},
    {"\\z is z", u8"a\\z", u8"a az", 1, u8"az"},
    {"\\G is G", u8"\\Ga", u8"a Ga", 1, u8"Ga"},
    {"\\h is h", u8"\\h", u8" h", 1, u8"h"},
    {"\\Q and \\E are Q and E", u8"\\Q.\\E", u8"xQ.E", 1, u8"Q.E"},
    {"\\p is p", u8"\\p{L}", u8"ab p{L}", 1, u8"p{L}"},
    {"\\e is e", u8"\\e", u8"e", 1, u8"e"},
    {"\\0 is 0", u8"a\\0", u8"a0", 1, u8"a0"},
    {"backslash before a Chinese character", u8"\\中", u8"x中", 1, u8"中"},
    // braces that are no quantifier
    {"a lone {", u8"a{", u8"a{", 1, u8"a{"},
    {"{word}", u8"\\w{abc}", u8"x{abc}", 1, u8"x{abc}"},
    {"{,n} is literal", u8"a{,2}", u8"a{,2}", 1, u8"a{,2}"},
    {"unclosed {n", u8"a{1,2", u8"a{1,2", 1, u8"a{1,2"},
    // 7. classes and alternatives
    {"range", u8"[a-c]+", u8"xabcd", 1, u8"abc"},
    {"negated range", u8"[^a-c]+", u8"abxyc", 1, u8"xy"},
    {"class escape in a class", u8"[\\d.]+", u8"v1.25", 1, u8"1.25"},
    {"hyphen after a class escape", u8"[\\w-.]+", u8"a-b.c", 1, u8"a-b.c"},
    {"charset pattern", u8"<meta.+?charset=[^\\w]?([-\\w]+)",
     u8"<META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", 1,
     u8"<META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312"},
    {"[ inside a class is a bracket", u8"[[]", u8"a[", 1, u8"["},
    {"no POSIX classes", u8"[[:alpha:]]", u8"a p]", 1, u8"p]"},
    {"[] matches nothing", u8"[]a]", u8"]a]", 0, nullptr},
    {"[^] matches anything", u8"a[^]b", u8"a\nb", 1, u8"a\nb"},
    {"\\b in a class is backspace", u8"[\\b]", u8"b\b", 1, u8"\b"},
    {"\\v in a class", u8"[\\v]", u8"\n\v", 1, u8"\v"},
    {"alternatives", u8"cat|dog", u8"dog cat", 2, u8"dog"},
    // empty matches: the scan moves on one character and does not retry
    {"empty matches between characters", u8"x*", u8"ab", 3, u8""},
    {"empty then a longer match further on", u8"\\d*", u8"a1", 3, u8""},
    {"no retry at the same place", u8"|a", u8"a", 2, u8""},
    {"empty match on a Chinese text", u8"x*", u8"中文", 3, u8""},
    {"empty subject", u8"x*", u8"", 1, u8""},
};

TEST(RegexMatcherDialect, EachRule) {
    for (const DialectCase& c : kDialect) {
        SCOPED_TRACE(c.rule);
        RegexMatcher m;
        // ASSERT returns from the test at the first pattern that does not compile; first is
        // compared only when count is positive, since matchText(1) of no match is empty.
        ASSERT_TRUE(m.create(gbk(c.pattern), gbk(c.subject), c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(m.matchCount(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(m.matchText(1), gbk(c.first));
        }
    }
}

TEST(RegexMatcherDialect, RefusedConstructs) {
    // Lookbehinds, named groups, inline options, atomic groups, comments, branch resets,
    // possessive and doubled quantifiers, verbs, a back-reference to a group the pattern lacks,
    // reversed ranges and quantifiers on ^ or $ are all refused.
    const char8_t* refused[] = {
        u8"(",        u8"a)",      u8"[a",     u8"*a",     u8"a{2,1}", u8"ab\\", u8"(?<=a)b", u8"(?<!a)b", u8"(?<n>a)",
        u8"(?P<n>a)", u8"(?i)a",   u8"(?>a)",  u8"(?#c)a", u8"(?|a)",  u8"a++",  u8"a*+",     u8"a?+",     u8"a{2}+",
        u8"a**",      u8"(*UTF)a", u8"(a)\\2", u8"[z-a]",  u8"^*",     u8"a$?",  u8"^{2}a",
    };
    for (const char8_t* p : refused) {
        SCOPED_TRACE(reinterpret_cast<const char*>(p));
        RegexMatcher m;
        // After a refused pattern every reading call gives 0 or an empty string, and replace
        // returns "" rather than the subject.
        EXPECT_FALSE(m.create(gbk(p), "a"));
        EXPECT_EQ(m.matchCount(), 0);
        EXPECT_EQ(m.subMatchCount(), 0);
        EXPECT_EQ(m.matchText(1), "");
        EXPECT_EQ(m.replace("x"), "");
    }
}

TEST(RegexMatcherDialect, RunawayPatternEndsWithoutMatch) {
    RegexMatcher m;
    // Nested quantifiers over 30 a's with nothing to match at the end backtrack past the limit;
    // create still returns true because the pattern compiled, but the scan finds nothing.
    EXPECT_TRUE(m.create("(a+)+$", std::string(30, 'a') + "!"));
    EXPECT_EQ(m.matchCount(), 0);
    // The matcher still works afterwards on this thread.
    EXPECT_TRUE(m.create("(a+)+$", std::string(30, 'a')));
    // Without the "!" the same pattern matches at once, so hitting the limit left nothing behind
    // that blocks a later create.
    EXPECT_EQ(m.matchCount(), 1);
}

TEST(RegexMatcherDialect, RunawayPatternKeepsEarlierMatches) {
    // A later runaway attempt ends the scan; what was found stands.
    RegexMatcher m;
    EXPECT_TRUE(m.create("b|(a+)+c", "b" + std::string(30, 'a') + "!"));
    // The "b" at byte 0 was found before the attempt over the a's ran away.
    EXPECT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.matchText(1), "b");
}

TEST(RegexMatcherDialect, LongLazyGroupIsNoRunaway) {
    // The limit that ends a runaway pattern leaves room for a lazy group
    // spanning more than a large page.
    RegexMatcher m;
    ASSERT_TRUE(m.create("<a>([\\s\\S]*?)</a>", "<a>" + std::string(3'000'000, 'x') + "</a>"));
    EXPECT_EQ(m.matchCount(), 1);
    // Group 1 holds all 3,000,000 bytes between the tags.
    EXPECT_EQ(m.subMatchText(1, 1).size(), 3'000'000u);
}

TEST(RegexMatcherDialect, DeepBacktrackingStillMatches) {
    // Each repetition of the group leaves a backtracking point: far more
    // than the JIT stack holds, so the match is finished by the interpreter.
    std::string subject;
    for (int i = 0; i < 100000; ++i) subject += "ab";
    RegexMatcher m;
    ASSERT_TRUE(m.create("(?:a|b)*c", subject + "c"));
    EXPECT_EQ(m.matchCount(), 1);
    // 100,000 pairs make a 200,000-byte subject; with the final "c" the match is 200,001 bytes
    // long.
    EXPECT_EQ(m.matchText(1).size(), subject.size() + 1);
}

TEST(RegexMatcherDialect, MatchersOnSeveralThreads) {
    // Compiled patterns are shared between threads; JIT stacks are not.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads of 200 rounds each alternate two patterns; thread t's subject starts with t+1
    // x's, so group 1's length shows each result came from that thread's own subject, and any
    // mismatch counts in wrong.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::string subject = std::string(static_cast<std::size_t>(t + 1), 'x') + u8"《书名》"_gbk;
            for (int round = 0; round < 200; ++round) {
                RegexMatcher m;
                const std::string pattern = round % 2 ? u8"(x+)《(.*?)》"_gbk : u8"(x*)《(书)"_gbk;
                if (!m.create(pattern, subject) || m.matchCount() != 1 ||
                    m.subMatchText(1, 1).size() != static_cast<std::size_t>(t + 1))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RegexMatcherDialect, ArbitraryPatternsCompileOrFailCleanly) {
    // Patterns built from the dialect's special characters, cut anywhere:
    // each either compiles and runs or makes create false.
    const std::vector<std::string> pieces = {"\\", "[", "]",   "(",        ")",    "(?",    "(?:", "(?=", "(?!",
                                             "{",  "}", "{2}", "{1,",      ",",    "*",     "+",   "?",   "|",
                                             "^",  "$", ".",   "-",        "\\x4", "\\u00", "\\1", "\\d", "\\b",
                                             "a",  "Z", "#",   u8"中"_gbk, "\xD6", "\x80",  "\xFF"};
    // A fixed seed makes the same 5000 patterns every run, each of 0 to 8 pieces; the pieces
    // include the first byte of 中 alone and the bytes 0x80 and 0xFF.
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 8);
    const std::string subject = u8"a中b[{}]*\n文1"_gbk;
    int compiled = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string pattern;
        for (std::size_t k = length(random); k > 0; --k) pattern += pieces[pick(random)];
        RegexMatcher m;
        if (m.create(pattern, subject)) {
            ++compiled;
            // Reading group 1 of every match makes the reading calls run on whatever was found.
            for (int i = 1; i <= m.matchCount(); ++i) m.subMatchText(i, 1);
        } else {
            // A refused pattern must leave no matches behind.
            EXPECT_EQ(m.matchCount(), 0) << pattern;
        }
    }
    // More than 500 compiled patterns keeps the check from passing on refusals alone.
    EXPECT_GT(compiled, 500);
}

// ---- operations ----------------------------------------------------------------

TEST(RegexMatcher, NoMatchIsNotAFailure) {
    RegexMatcher m;
    EXPECT_TRUE(m.create("x(y)", "abc"));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchText(1, 1), "");
    // subMatchCount comes from the matches found, not from the pattern: with no match it is 0
    // though x(y) has a group.
    EXPECT_EQ(m.subMatchCount(), 0);
    EXPECT_EQ(m.replace("z"), "abc");
}

TEST(RegexMatcher, UnbalancedParenthesis) {
    RegexMatcher m;
    // The "(" opens a group that is never closed, so create fails.
    EXPECT_FALSE(m.create("<a href=\"(.*?\">", "<a href=\"x\">"));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchText(1, 1), "");
    // The pattern is still what was set.
    EXPECT_EQ(m.patternText(), "<a href=\"(.*?\">");
}

TEST(RegexMatcher, DefaultsIgnoreCaseMatchAllAndKeepPlaceholder) {
    RegexMatcher m;
    // Case is ignored and every match is kept, so all three spellings of "<div" match and the
    // first keeps the subject's case.
    EXPECT_TRUE(m.create("<div", "<DIV><div><Div>"));
    EXPECT_EQ(m.matchCount(), 3);
    EXPECT_EQ(m.matchText(1), "<DIV");
    // Without the placeholder option the placeholder text is matched as written, and patternText
    // shows it unchanged.
    EXPECT_TRUE(m.create(u8"a#引号"_gbk, u8"a#引号 a\""_gbk));
    EXPECT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.matchText(1), u8"a#引号"_gbk);
    EXPECT_EQ(m.patternText(), u8"a#引号"_gbk);
}

TEST(RegexMatcher, QuotePlaceholder) {
    const std::string pattern = u8"a=#引号(.*?)#引号"_gbk;
    RegexMatcher m;
    // With the sixth argument true the placeholder becomes a double quote, as patternText shows;
    // left unset or false it stays literal and "a=\"x\"" has no match.
    EXPECT_TRUE(m.create(pattern, "a=\"x\"", std::nullopt, std::nullopt, std::nullopt, true));
    EXPECT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 1), "x");
    EXPECT_EQ(m.patternText(), "a=\"(.*?)\"");
    EXPECT_TRUE(m.create(pattern, "a=\"x\""));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_TRUE(m.create(pattern, "a=\"x\"", std::nullopt, std::nullopt, std::nullopt, false));
    EXPECT_EQ(m.matchCount(), 0);
}

TEST(RegexMatcher, LocationHeaderKeepsCarriageReturn) {
    RegexMatcher m;
    EXPECT_TRUE(
        m.create("Location:\\s*(.+)", "HTTP/1.1 302\r\nLocation: x\r\nServer: y\r\n", false, false, true, true));
    EXPECT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 1), "x\r");
}

TEST(RegexMatcher, GroupsComeBackAsIntactGbk) {
    RegexMatcher m;
    const std::string subject = u8"<b>《雪中悍刀行》作者：烽火戏诸侯</b>"_gbk;
    // Each (.) takes one whole character, two GBK bytes, and the groups come back as the subject's
    // own bytes.
    EXPECT_TRUE(m.create(u8"《(.*?)》(.)(.)：(.*?)<"_gbk, subject));
    ASSERT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 1), u8"雪中悍刀行"_gbk);
    EXPECT_EQ(m.subMatchText(1, 2), u8"作"_gbk);
    EXPECT_EQ(m.subMatchText(1, 3), u8"者"_gbk);
    EXPECT_EQ(m.subMatchText(1, 4), u8"烽火戏诸侯"_gbk);
    EXPECT_EQ(m.matchText(1), u8"《雪中悍刀行》作者：烽火戏诸侯<"_gbk);
}

TEST(RegexMatcher, BytesThatAreNoGbkReadAsQuestionMarks) {
    // 0xFF is no GBK byte; 0x80 alone is the euro sign and comes back as is.
    RegexMatcher m;
    EXPECT_TRUE(m.create("<(.*?)>",
                         "<a\xFF"
                         "b\x80"
                         "c>"));
    EXPECT_EQ(m.subMatchText(1, 1),
              "a?b\x80"
              "c");
}

TEST(RegexMatcher, SubMatches) {
    RegexMatcher m;
    EXPECT_TRUE(m.create("(a)(b)?", "a"));
    // The optional group counts though it took no part; its text, and any match or group index
    // outside 1 to the count, gives "".
    EXPECT_EQ(m.subMatchCount(), 2);
    EXPECT_EQ(m.subMatchText(1, 1), "a");
    EXPECT_EQ(m.subMatchText(1, 2), "");
    // Out of range: empty.
    EXPECT_EQ(m.subMatchText(2, 1), "");
    EXPECT_EQ(m.subMatchText(1, 3), "");
    EXPECT_EQ(m.subMatchText(1, 0), "");
    EXPECT_EQ(m.subMatchText(0, 1), "");
    EXPECT_EQ(m.matchText(0), "");
    EXPECT_EQ(m.matchText(2), "");
}

TEST(RegexMatcher, LookaheadGroupReachesPastTheMatch) {
    RegexMatcher m;
    EXPECT_TRUE(m.create(u8"中(?=(文+))"_gbk, u8"中文文 中文"_gbk));
    ASSERT_EQ(m.matchCount(), 2);
    EXPECT_EQ(m.matchText(1), u8"中"_gbk);
    // A group set inside a lookahead keeps text beyond the match itself: the first match is one
    // character but its group 1 holds two.
    EXPECT_EQ(m.subMatchText(1, 1), u8"文文"_gbk);
    EXPECT_EQ(m.subMatchText(2, 1), u8"文"_gbk);
}

TEST(RegexMatcher, SecondCreateReplacesTheFirst) {
    RegexMatcher m;
    EXPECT_TRUE(m.create("(a)(b)", "ab ab ab"));
    EXPECT_EQ(m.matchCount(), 3);
    EXPECT_TRUE(m.create("(x)", "x"));
    EXPECT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchCount(), 1);
    // Empty because the new pattern has one group only.
    EXPECT_EQ(m.subMatchText(1, 2), "");
    EXPECT_EQ(m.patternText(), "(x)");
    // A refused create also drops the earlier results.
    EXPECT_FALSE(m.create("(", "x"));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.matchText(1), "");
}

TEST(RegexMatcher, EmptyBeforeCreate) {
    RegexMatcher m;
    long long position = 7;
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchCount(), 0);
    EXPECT_EQ(m.matchText(1, &position), "");
    // Before any create the position is set to -2.
    EXPECT_EQ(position, -2);
    EXPECT_EQ(m.subMatchText(1, 1), "");
    EXPECT_EQ(m.patternText(), "");
    EXPECT_EQ(m.replace("x"), "");
}

TEST(RegexMatcher, CopySharesResultsButNotLaterCreates) {
    RegexMatcher m;
    EXPECT_TRUE(m.create(u8"(文)"_gbk, u8"中文"_gbk));
    RegexMatcher copy(m);
    EXPECT_TRUE(m.create("x", "y"));
    // The copy keeps the first create's results after the original is created again; assignment
    // and move carry them on as well.
    EXPECT_EQ(copy.matchCount(), 1);
    EXPECT_EQ(copy.subMatchText(1, 1), u8"文"_gbk);
    RegexMatcher assigned;
    assigned = copy;
    EXPECT_EQ(assigned.matchText(1), u8"文"_gbk);
    RegexMatcher moved(std::move(assigned));
    EXPECT_EQ(moved.matchText(1), u8"文"_gbk);
}

TEST(RegexMatcher, Replace) {
    struct Case {
        const char* name;
        const char8_t* pattern;
        const char8_t* subject;
        const char8_t* replacement;
        const char8_t* expected;
        std::optional<bool> global = std::nullopt;
    };
    // $1 is a group, $& the whole match and $$ one dollar, so each "ab" in "xabyab" becomes
    // "[bab$]". $0, $x, a trailing $ and a group the pattern lacks stay as written; only one digit
    // is read, so $10 is group 1 then "0". The empty matches of x* over "ab" fall before a, before
    // b and at the end, giving "-a-b-".
    const Case cases[] = {
        {"groups, whole match and dollar", u8"a(b)", u8"xabyab", u8"[$1$&$$]", u8"x[bab$]y[bab$]"},
        {"first only when not global", u8"a(b)", u8"xabyab", u8"-", u8"x-yab", false},
        {"group beyond the pattern stays", u8"a(b)", u8"ab", u8"$2$0$x$", u8"$2$0$x$"},
        {"unset group is empty", u8"a(b)?", u8"a", u8"<$1>", u8"<>"},
        {"one digit only", u8"(a)", u8"a", u8"$10", u8"a0"},
        {"Chinese text", u8"(中)", u8"中文中", u8"<$1>", u8"<中>文<中>"},
        {"empty matches", u8"x*", u8"ab", u8"-", u8"-a-b-"},
        {"no match", u8"z", u8"中文", u8"-", u8"中文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher m;
        ASSERT_TRUE(m.create(gbk(c.pattern), gbk(c.subject), std::nullopt, std::nullopt, c.global));
        EXPECT_EQ(m.replace(gbk(c.replacement)), gbk(c.expected));
    }
}

// ---- positions -----------------------------------------------------------------

TEST(RegexMatcherPosition, MatchText) {
    struct Case {
        const char* name;
        const char8_t* pattern;
        const char8_t* subject;
        int index;
        long long expected;
        std::optional<bool> caseSensitive = std::nullopt;
    };
    // Positions are 0-based byte offsets into the subject: in "中b中b" the second b is at byte 5. An
    // index beyond the matches gives 0, as does the empty second match of x* over "ab".
    const Case cases[] = {
        {"second of two", u8"a", u8"aab", 2, 1},
        {"bytes, not characters", u8"b", u8"中b中b", 2, 5},
        // The second match starts at character 1, the second byte of 中
        // (D6 D0); 行 is D0 D0, so a search begun on that byte would report
        // byte 1. It starts at the next character boundary instead.
        {"never inside a character", u8"行", u8"中行", 1, 2},
        {"case ignored", u8"B", u8"ab", 1, 1},
        {"out of range gives 0", u8"a", u8"ab", 3, 0},
        {"empty match gives 0", u8"x*", u8"ab", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher m;
        ASSERT_TRUE(m.create(gbk(c.pattern), gbk(c.subject), c.caseSensitive));
        long long position = 99;
        m.matchText(c.index, &position);
        EXPECT_EQ(position, c.expected);
    }
}

TEST(RegexMatcherPosition, EveryMatchOfAMixedSubject) {
    struct Case {
        const char* name;
        std::string subject;
        std::vector<long long> positions;
    };
    // Each character before a digit counts in bytes, two for a Chinese character and one for 0x80,
    // so in the euro case the digits sit at 1, 3 and 6.
    const Case cases[] = {
        {"Chinese between digits", u8"甲1乙2丙3丁4"_gbk, {2, 5, 8, 11}},
        {"euro signs are one byte",
         "\x80"
         "1\x80"
         "2" +
             u8"中3"_gbk,
         {1, 3, 6}},
        {"digits from the start", u8"12中3"_gbk, {0, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher m;
        ASSERT_TRUE(m.create("\\d", c.subject));
        ASSERT_EQ(m.matchCount(), static_cast<int>(c.positions.size()));
        for (int i = 1; i <= m.matchCount(); ++i) {
            long long position = 99;
            m.matchText(i, &position);
            EXPECT_EQ(position, c.positions[static_cast<std::size_t>(i - 1)]) << i;
        }
    }
}

TEST(RegexMatcherPosition, SubMatchTextSearchesFromTheMatchStart) {
    RegexMatcher m;
    ASSERT_TRUE(m.create("x(b)", "abxb"));
    long long position = 99;
    EXPECT_EQ(m.subMatchText(1, 1, &position), "b");
    // The match "xb" starts at byte 2 and the group's "b" is found at byte 3.
    EXPECT_EQ(position, 3);
    // The first occurrence of the group's text at or after the match's
    // start, not necessarily the group's own place.
    ASSERT_TRUE(m.create("(a)b(a)", "aba"));
    EXPECT_EQ(m.subMatchText(1, 2, &position), "a");
    // Group 2 sits at byte 2, but searching "a" from the match start at byte 0 reports 0.
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(m.create(u8"中(文)"_gbk, u8"文中文"_gbk));
    EXPECT_EQ(m.subMatchText(1, 1, &position), u8"文"_gbk);
    // The match starts at byte 2, after the first 文, so the search finds the second 文 at byte 4.
    EXPECT_EQ(position, 4);
}

TEST(RegexMatcherPosition, EmptyTextAndEmptySubject) {
    RegexMatcher m;
    long long position = 99;
    ASSERT_TRUE(m.create("(a)(b)?", "a"));
    EXPECT_EQ(m.subMatchText(1, 2, &position), "");
    // An unset group on a non-empty subject gives position 0, while the empty match of an empty
    // subject gives -2.
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(m.create("x*", ""));
    EXPECT_EQ(m.matchText(1, &position), "");
    EXPECT_EQ(position, -2);
}

}  // namespace
}  // namespace kestrune::match
