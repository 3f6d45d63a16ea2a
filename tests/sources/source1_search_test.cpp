// The 奇书网 keyword search against the stand-in site.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "site_patterns.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

// The cases pin the page count to hits divided by ten, rounded up, with one page at least and
// 10,000 at most: 35 hits give 4 pages, 0 hits still give 1, and 100,001 hits stop at 10,000.
TEST(Source1Search, PageCountFromHits) {
    struct Case {
        long long hits, pages;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {7, 1},
                          {9, 1},
                          {10, 1},
                          {11, 2},
                          {20, 2},
                          {21, 3},
                          {35, 4},
                          {100, 10},
                          // A hit count in the billions lists a bounded number of pages.
                          {99'990, 9'999},
                          {100'000, 10'000},
                          {100'001, 10'000},
                          {4'000'000'000, 10'000},
                          {std::numeric_limits<long long>::max(), 10'000}};
    // The last case, at the top of the long long range, must still come out at the 10,000 cap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        EXPECT_EQ(sources::source1PageCount(c.hits), c.pages);
    }
}

// Hit counts 7/10/11/20/21: the form post, then result page indexes from 0 with
// the answer's search id; every row as the catalogue says, in order.
TEST(Source1Search, PostsTheFormThenListsEveryResultPage) {
    struct Case {
        const char* keyword;
        int scope;
        std::size_t rows;
        int pages;
    };
    // Each case gives the row count the catalogue must report and the number of result pages the
    // site is asked for; the rows are checked against the catalogue before the window's rows, so a
    // catalogue change fails here first.
    const Case cases[] = {
        {"玲珑", 0, 1, 1},
        {"剑歌", 0, 7, 1},
        {"海棠", 0, 9, 1},
        {"青云", 0, 10, 1},
        {"苍穹", 0, 11, 2},
        {"明月", 0, 20, 2},
        {"烽火", 0, 21, 3},
        // 35 hits on four pages; three hold the keyword only in the
        // introduction, so no scope keeps them.
        {"江湖", 0, 32, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        standInSites().clearLog();
        SearchWindow window;
        window.search(1, c.scope, gbk(c.keyword));
        const auto expected = expectedRows(1, gbk(c.keyword), c.scope);
        ASSERT_EQ(expected.size(), c.rows);
        EXPECT_EQ(window.rows(), expected);

        // The form, then the result pages one after another, in order.
        const auto log = standInSites().requestLog();
        // The log holds one POST for the form and one GET per result page, so 4 pages mean 5
        // requests.
        ASSERT_EQ(log.size(), static_cast<std::size_t>(c.pages + 1));
        EXPECT_EQ(log[0].method, "POST");
        EXPECT_EQ(log[0].target, "/e/search/index.php");
        const std::string pagePrefix = "/e/search/result/index.php?page=";
        // The search id is everything after "&searchid=" (10 characters) in the first GET; each
        // later page must carry the same id, with page indexes counting from 0.
        const std::string searchId = log[1].target.substr(log[1].target.find("&searchid=") + 10);
        EXPECT_FALSE(searchId.empty());
        for (int i = 0; i < c.pages; ++i) {
            EXPECT_EQ(log[static_cast<std::size_t>(i) + 1].method, "GET");
            EXPECT_EQ(log[static_cast<std::size_t>(i) + 1].target,
                      pagePrefix + std::to_string(i) + "&searchid=" + searchId);
        }
    }
}

TEST(Source1Search, ScopeFiltersOnTheCleanedTitleAndTheAuthor) {
    for (int scope : {0, 1, 2}) {
        SCOPED_TRACE(scope);
        standInSites().clearLog();
        SearchWindow window;
        window.search(1, scope, gbk("江湖"));
        EXPECT_EQ(window.rows(), expectedRows(1, gbk("江湖"), scope));
        // Every row in every scope must have its title free of font markup, 未知 in column 4 and the
        // source1 root as its address prefix.
        for (const auto& row : window.rows()) {
            EXPECT_EQ(row[1].find("<font"), std::string::npos);
            EXPECT_EQ(row[4], gbk("未知"));
            EXPECT_EQ(row[6], sources::siteRoot(sources::SiteRoot::source1));
        }
    }
}

TEST(Source1Search, EmptyAuthorShowsUnknownInEveryScope) {
    for (int scope : {0, 1}) {
        SCOPED_TRACE(scope);
        standInSites().clearLog();
        SearchWindow window;
        window.search(1, scope, gbk("剑歌"));
        int unknownAuthors = 0;
        // Exactly one of 剑歌's results has an empty author, and it must read 未知 in both scopes.
        for (const auto& row : window.rows()) unknownAuthors += row[2] == gbk("未知") ? 1 : 0;
        EXPECT_EQ(unknownAuthors, 1);
    }
}

TEST(Source1Search, FormBodyCarriesTheGbkKeyword) {
    standInSites().clearLog();
    SearchWindow window;
    window.search(1, 0, gbk("斗罗"));
    const auto log = standInSites().requestLog();
    ASSERT_GE(log.size(), 1u);
    // The keyword travels as its four GBK bytes, percent-encoded, and the commas in the show field
    // travel as %2C.
    EXPECT_EQ(log[0].body,
              "show=title%2Csmalltext%2Cwriter&tbname=book&tempid=1&keyboard=%B6%B7%C2%DE&Submit22=%CB%D1%CB%F7");
}

}  // namespace
}  // namespace kestrune::testing
