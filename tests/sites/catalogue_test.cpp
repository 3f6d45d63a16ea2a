// The catalogue holds what catalogue.h documents: the keyword and category
// figures other tests and the README rely on.
#include "sites/catalogue.h"
#include "sources/listing_cleanup.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrune::sites {
namespace {

// Converts a UTF-8 literal to the GBK bytes the catalogue stores its titles and takes its keywords
// in; the cast is needed because a char8_t pointer does not convert to const char* by itself.
std::string gbk(const char8_t* s) { return text::gbkFromUtf8(reinterpret_cast<const char*>(s)); }

TEST(Catalogue, KeywordsHitAsDocumented) {
    const Catalogue& c = Catalogue::get();
    // siteHits is the size of the site's own search result; the three row counts come from
    // expectedRows for scopes 0, 1 and 2. In every row below, the scope 0 count is the sum of the
    // other two. siteHits may differ from it: 江湖 has 35 hits but 32 rows, and 断章残篇 has 3 hits and
    // no rows.
    const struct {
        int source;
        const char8_t* keyword;
        SearchForm form;
        std::size_t siteHits;
        std::size_t rowsScope0, rowsScope1, rowsScope2;
    } cases[] = {
        {0, u8"雪夜行舟", SearchForm::keyword, 1, 1, 1, 0}, {0, u8"夜航 西行", SearchForm::keyword, 1, 1, 1, 0},
        {0, u8"青铜", SearchForm::keyword, 4, 4, 3, 1},     {0, u8"ab", SearchForm::keyword, 2, 1, 1, 0},
        {0, u8"星河", SearchForm::keyword, 23, 23, 20, 3},  {1, u8"玲珑", SearchForm::keyword, 1, 1, 1, 0},
        {1, u8"剑歌", SearchForm::keyword, 7, 7, 6, 1},     {1, u8"海棠", SearchForm::keyword, 9, 9, 9, 0},
        {1, u8"青云", SearchForm::keyword, 10, 10, 10, 0},  {1, u8"苍穹", SearchForm::keyword, 11, 11, 11, 0},
        {1, u8"明月", SearchForm::keyword, 20, 20, 20, 0},  {1, u8"烽火", SearchForm::keyword, 21, 21, 21, 0},
        {1, u8"江湖", SearchForm::keyword, 35, 32, 30, 2},  {2, u8"山河故人", SearchForm::title, 1, 1, 1, 0},
        {2, u8"长安", SearchForm::title, 9, 11, 9, 2},      {2, u8"归途", SearchForm::title, 10, 10, 10, 0},
        {2, u8"风起", SearchForm::title, 25, 25, 25, 0},    {2, u8"烟火", SearchForm::title, 30, 30, 30, 0},
        {2, u8"千秋", SearchForm::title, 31, 31, 31, 0},    {2, u8"墨香居士", SearchForm::author, 1, 1, 0, 1},
        {2, u8"柳下风", SearchForm::author, 9, 9, 0, 9},    {2, u8"孤帆远影", SearchForm::title, 2, 2, 2, 0},
        {2, u8"砚台", SearchForm::title, 1, 1, 1, 0},       {2, u8"断章残篇", SearchForm::title, 3, 0, 0, 0},
        {3, u8"听涛夜话", SearchForm::keyword, 1, 1, 1, 0}, {3, u8"潮声", SearchForm::keyword, 13, 13, 12, 1},
        {3, u8"渔火", SearchForm::keyword, 3, 3, 3, 0},
    };
    for (const auto& tc : cases) {
        // The keyword is queried as GBK, and the trace turns it back into UTF-8 so that a failing
        // row reads as the literal in the table.
        const std::string keyword = gbk(tc.keyword);
        SCOPED_TRACE(text::utf8FromGbk(keyword));
        EXPECT_EQ(c.siteSearch(tc.source, keyword, tc.form).size(), tc.siteHits);
        EXPECT_EQ(c.expectedRows(tc.source, keyword, 0).size(), tc.rowsScope0);
        EXPECT_EQ(c.expectedRows(tc.source, keyword, 1).size(), tc.rowsScope1);
        EXPECT_EQ(c.expectedRows(tc.source, keyword, 2).size(), tc.rowsScope2);
    }
    EXPECT_TRUE(c.expectedRows(2, "abc", 0).empty()) << "under four bytes searches nothing";
    // at(0) throws rather than reading past an empty result. The "ab" row expects exactly one
    // scope 0 row for source 0.
    EXPECT_EQ(c.expectedRows(0, "ab", 0).at(0)->title, gbk(u8"ab小镇物语"));
}

TEST(Catalogue, CategoriesHaveTheDocumentedSizes) {
    const Catalogue& c = Catalogue::get();
    // books[s][i] is the number of book ids in category i of source s, and pages[s][i] is its page
    // count. Every figure fits ten books a page, rounded up: 75 gives 8, 201 gives 21, 14 gives 2.
    // The empty category of source 2 still counts one page.
    const std::vector<std::vector<std::size_t>> books = {{75, 25, 365, 14, 6, 50, 115},
                                                         {365, 115, 7, 20, 21, 45, 10, 35},
                                                         {201, 0, 9, 10, 11, 200, 37, 25},
                                                         {57, 23, 10, 4}};
    const std::vector<std::vector<int>> pages = {
        {8, 3, 37, 2, 1, 5, 12}, {37, 12, 1, 2, 3, 5, 1, 4}, {21, 1, 1, 1, 2, 20, 4, 3}, {6, 3, 1, 1}};
    for (int s = 0; s < Catalogue::sourceCount; ++s) {
        // Stops this source before the inner loop if the category count differs, so books[s][i] is
        // indexed only within the listed categories.
        ASSERT_EQ(c.categories(s).size(), books[s].size());
        for (std::size_t i = 0; i < books[s].size(); ++i) {
            SCOPED_TRACE(c.categories(s)[i].path);
            EXPECT_EQ(c.categories(s)[i].bookIds.size(), books[s][i]);
            EXPECT_EQ(c.categoryPageCount(s, static_cast<int>(i)), pages[s][i]);
        }
    }
    EXPECT_FALSE(c.categories(0)[3].lastPageLink);
    // This is that empty category: its one counted page holds nothing.
    EXPECT_TRUE(c.categoryPage(2, 1, 1).empty());
    // Category 0 of source 0 has 8 pages, so page 9 lies beyond it.
    EXPECT_TRUE(c.categoryPage(0, 0, 9).empty()) << "past the last page";
}

TEST(Catalogue, EveryBookIsInOneCategoryAndTitlesAreUnique) {
    const Catalogue& c = Catalogue::get();
    for (int s = 0; s < Catalogue::sourceCount; ++s) {
        std::set<int> listed;
        for (const Category& cat : c.categories(s))
            for (int id : cat.bookIds) {
                // insert reports false for an id already seen, which catches a book listed under
                // two categories.
                EXPECT_TRUE(listed.insert(id).second) << id;
                EXPECT_EQ(c.findBook(s, id)->category, cat.index);
            }
        // With no id repeated, equal counts mean the categories list as many ids as there are
        // books.
        EXPECT_EQ(listed.size(), c.books(s).size());
        std::set<std::string> titles;
        // Titles are compared as GBK bytes; only the failure message is converted.
        for (const Book& b : c.books(s)) EXPECT_TRUE(titles.insert(b.title).second) << text::utf8FromGbk(b.title);
    }
}

// The pages carry the introductions with entities, credits and tags; the
// program's cleanup must give back the plain text the catalogue promises.
TEST(Catalogue, IntroductionsCleanToWhatTheUserSees) {
    const Catalogue& c = Catalogue::get();
    std::set<std::string> forms;
    for (int s = 0; s < Catalogue::sourceCount; ++s)
        for (const Book& b : c.books(s)) {
            EXPECT_EQ(cleanListingText(b.introductionMarkup), b.introduction) << b.id;
            // Only the first three bytes of each markup are collected, so the count measures how
            // many different openings the introductions use.
            forms.insert(b.introductionMarkup.substr(0, 3));
        }
    EXPECT_GE(forms.size(), 5u) << "several decorations in use";
}

TEST(Catalogue, BookTextsHaveTheirLengthAndEndOnAWholeCharacter) {
    const Catalogue& c = Catalogue::get();
    // The thousands digit picks the source: id / 1000 - 1 maps 1001 to 0, 2004 to 1, 3021 to 2 and
    // 4001 to 3.
    for (int id : {1001, 1002, 2004, 3021, 4001, 4004}) {
        const Book& b = *c.findBook(id / 1000 - 1, id);
        const std::string t = c.bookText(b);
        EXPECT_EQ(t.size(), b.textBytes);
        // Any '?' in the converted text counts as a failure, which is how this test checks that
        // the text ends on a whole character.
        EXPECT_EQ(text::utf8FromGbk(t).find('?'), std::string::npos) << id;
    }
}

}  // namespace
}  // namespace kestrune::sites
