// The requests a search makes, in the order they go out. The built-in
// sources ask for their result pages one after another (a small site counts
// on it): the query or form first, then every page once the one before it
// has been read; 久久小说's scope 0 posts the title form, lists its pages,
// and only then posts the author form — with the search text as the box
// holds it by then.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "sources/search_fixture.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

// "METHOD SITE TARGET", a posted body after it; a search id as "{id}" (the
// stand-in numbers searches as they come).
std::vector<std::string> requestsInOrder() {
    static const std::regex searchId("searchid=[0-9]+"), resultPage("^/s/[0-9]+-");
    std::vector<std::string> out;
    for (const sites::LoggedRequest& r : standInSites().requestLog()) {
        std::string target = std::regex_replace(r.target, searchId, "searchid={id}");
        target = std::regex_replace(target, resultPage, "/s/{id}-");
        out.push_back(r.method + " " + r.site + " " + target + (r.method == "POST" ? " " + r.body : ""));
    }
    return out;
}

// 久久小说's forms with a keyword percent-encoded as UTF-8.
std::string titleForm(const std::string& keyword) {
    return "POST source2 /e/search/index.php show=title%2Cwriter&keyboard=" + keyword + "&Submit=";
}
std::string authorForm(const std::string& keyword) {
    return "POST source2 /e/search/index.php classid=0&show=writer&keyboard=" + keyword +
           "&Submit22=%E6%90%9C%E7%B4%A2";
}
std::string source2Page(int index) { return "GET source2 /s/{id}-" + std::to_string(index) + ".html"; }

TEST(SearchRequests, BuiltInSourcesAskForEveryPageInTurn) {
    const std::string star = "%E6%98%9F%E6%B2%B3";                         // 星河
    const std::string snow = "%E9%9B%AA%E5%A4%9C%E8%A1%8C%E8%88%9F";       // 雪夜行舟
    const std::string beacon = "%B7%E9%BB%F0";                             // 烽火, GBK
    const std::string wind = "%E9%A3%8E%E8%B5%B7";                         // 风起
    const std::string willow = "%E6%9F%B3%E4%B8%8B%E9%A3%8E";              // 柳下风
    const std::string inkHermit = "%E5%A2%A8%E9%A6%99%E5%B1%85%E5%A3%AB";  // 墨香居士
    const std::string changan = "%E9%95%BF%E5%AE%89";                      // 长安
    const std::string autumns = "%E5%8D%83%E7%A7%8B";                      // 千秋
    const std::string inkstone = "%E7%A0%9A%E5%8F%B0";                     // 砚台
    const std::string query0 = "GET source0 /?keyword=" + star + "&page=";
    const std::string form1 =
        "POST source1 /e/search/index.php show=title%2Csmalltext%2Cwriter&tbname=book&tempid=1"
        "&keyboard=" +
        beacon + "&Submit22=%CB%D1%CB%F7";
    const std::string page1 = "GET source1 /e/search/result/index.php?page=";
    struct Case {
        int source;
        std::vector<int> scopes;  // the requests are the same in each
        const char* keyword;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        // The query, then pages 1 to 3 (page 1 again, numbered).
        {0, {0, 1, 2}, "星河", {"GET source0 /index.php?keyword=" + star, query0 + "1", query0 + "2", query0 + "3"}},
        // No 尾页 link: the query page twice.
        {0,
         {0, 1, 2},
         "雪夜行舟",
         {"GET source0 /index.php?keyword=" + snow, "GET source0 /index.php?keyword=" + snow}},
        // 21 hits: the form, then page indexes 0 to 2 with its search id.
        {1,
         {0, 1, 2},
         "烽火",
         {form1, page1 + "0&searchid={id}", page1 + "1&searchid={id}", page1 + "2&searchid={id}"}},
        {2, {1}, "风起", {titleForm(wind), source2Page(0), source2Page(1), source2Page(2)}},  // 25 title hits
        {2, {2}, "柳下风", {authorForm(willow), source2Page(0)}},                             // 9 author hits: the loop
        {2, {2}, "墨香居士", {authorForm(inkHermit), source2Page(0)}},                        // 1: the last-page link
        // 9 title hits (the last-page link), then the author form's 2 hits.
        {2, {0}, "长安", {titleForm(changan), source2Page(0), authorForm(changan), source2Page(0)}},
        // 31 title hits on four pages, then an author form that finds none.
        {2,
         {0},
         "千秋",
         {titleForm(autumns), source2Page(0), source2Page(1), source2Page(2), source2Page(3), authorForm(autumns)}},
        // A result of one page without a pager: the answer is the page.
        {2, {0}, "砚台", {titleForm(inkstone), authorForm(inkstone)}},
    };
    for (const Case& c : cases) {
        for (const int scope : c.scopes) {
            SCOPED_TRACE(std::string(c.keyword) + ", source " + std::to_string(c.source) + ", scope " +
                         std::to_string(scope));
            standInSites().clearLog();
            SearchWindow window;
            window.search(c.source, scope, gbk(c.keyword));
            EXPECT_EQ(requestsInOrder(), c.requests);
            EXPECT_EQ(window.rows(), expectedRows(c.source, gbk(c.keyword), scope));
        }
    }
}

// The user types another keyword while the title search's page is fetched:
// the author form goes out with it.
struct TypesWhileFetching {
    static inline app::HeadlessSession* session = nullptr;
    static void pump() {
        if (session == nullptr) return;
        std::exchange(session, nullptr)->typeSearchText(gbk("柳下风"));
    }
};

TEST(SearchRequests, TheAuthorFormTakesTheSearchTextAsItIsThen) {
    standInSites().clearLog();
    app::HeadlessSession window({.pendingMessagePump = TypesWhileFetching::pump});
    TypesWhileFetching::session = &window;
    window.search(2, 0, gbk("长安"));
    const bool typed = TypesWhileFetching::session == nullptr;
    TypesWhileFetching::session = nullptr;
    ASSERT_TRUE(typed) << "no message was handled during the search";

    EXPECT_EQ(requestsInOrder(), (std::vector<std::string>{titleForm("%E9%95%BF%E5%AE%89"), source2Page(0),
                                                           authorForm("%E6%9F%B3%E4%B8%8B%E9%A3%8E"), source2Page(0)}));
    std::vector<sources::ResultRow> expected = expectedRows(2, gbk("长安"), 1);
    for (const sources::ResultRow& row : expectedRows(2, gbk("柳下风"), 2)) expected.push_back(row);
    EXPECT_EQ(window.rows(), expected);
}

}  // namespace
}  // namespace kestrune::testing
