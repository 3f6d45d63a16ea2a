// Category browsing against the stand-in sites, with in-memory controls: the
// category addresses, the page counts, the listing addresses and cells, the
// page buttons, and listings that supersede each other.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "app/presenter.h"
#include "http/request_failures.h"
#include "http/test_servers.h"
#include "site_patterns.h"
#include "sources/delaying_proxy.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "ui/tasks.h"

namespace kestrune::testing {
namespace {

constexpr sources::SiteRoot kRoots[3] = {sources::SiteRoot::source0, sources::SiteRoot::source1,
                                         sources::SiteRoot::source2};

// The row a listing shows for a catalogue book.
sources::ResultRow listingRow(int source, const sites::Book& book) {
    const std::string root = sources::siteRoot(kRoots[source]);
    const std::string id = std::to_string(book.id);
    switch (source) {
        case 0:
            return {book.introduction, book.title, book.author,     book.size,
                    book.publisher,    book.date,  root + "/post/", id};
        case 1:
            return {book.introduction, book.title, book.author, book.size,
                    gbk("未知"),       book.date,  root,        "/book/" + id + ".html"};
        default:
            return {book.introduction,
                    text::removeSpaces(book.title),
                    text::removeSpaces(book.author),
                    text::removeSpaces(book.size),
                    gbk("未知"),
                    book.date,
                    root,
                    "/book/" + id + ".html"};
    }
}

std::vector<sources::ResultRow> listingRows(int source, int category, int page) {
    std::vector<sources::ResultRow> out;
    for (const sites::Book* book : sites::Catalogue::get().categoryPage(source, category, page))
        out.push_back(listingRow(source, *book));
    return out;
}

std::vector<std::string> numbers(int count) {
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) out.push_back(std::to_string(n));
    return out;
}

// Every test starts with the stand-in sites up and their log empty.
class CategoryBrowse : public ::testing::Test {
protected:
    void SetUp() override { standInSites().clearLog(); }
};

std::vector<std::string> loggedTargets() {
    std::vector<std::string> out;
    for (const sites::LoggedRequest& r : standInSites().requestLog()) out.push_back(r.target);
    return out;
}

// Every row of the category table: the category page is fetched, the page
// box holds 1..N with the text "1" and none chosen, page 1 is listed (for
// 奇书网 and 久久小说 page "1" is the category's own address) and row 0 is
// selected. The counts cover 知轩藏书's last-page link and its page-link
// fallback (/sort/27), 奇书网's "页次" and 久久小说's totals 0, 9, 10, 11,
// 200 and 201.
TEST_F(CategoryBrowse, EveryCategoryAddressPageCountAndFirstPage) {
    struct Case {
        int source, category;
        const char* path;
        int pages;
    };
    const Case cases[] = {
        {0, 0, "/sort/23", 8},     {0, 1, "/sort/25", 3},      {0, 2, "/sort/26", 37},   {0, 3, "/sort/27", 2},
        {0, 4, "/sort/28", 1},     {0, 5, "/sort/29", 5},      {0, 6, "/sort/55", 12},   {1, 0, "/xuanhuan/", 37},
        {1, 1, "/xianxia/", 12},   {1, 2, "/yanqing/", 1},     {1, 3, "/dushi/", 2},     {1, 4, "/lishi/", 3},
        {1, 5, "/youxi/", 5},      {1, 6, "/kehuan/", 1},      {1, 7, "/meiwen/", 4},    {2, 0, "/txt/Chuanyue/", 21},
        {2, 1, "/txt/Lsjs/", 1},   {2, 2, "/txt/Qinggan/", 1}, {2, 3, "/txt/Young/", 1}, {2, 4, "/txt/Xuanhuan/", 2},
        {2, 5, "/txt/dushi/", 20}, {2, 6, "/txt/tiexue/", 4},  {2, 7, "/txt/Juben/", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SearchWindow window;
        window.chooseSource(c.source);
        standInSites().clearLog();
        window.browse(c.source, c.category);

        const std::string firstPage = c.source == 0 ? std::string(c.path) + "/page/1" : std::string(c.path);
        EXPECT_EQ(loggedTargets(), (std::vector<std::string>{c.path, firstPage}));
        EXPECT_EQ(sources::categoryAddress(c.source, c.category), sources::siteRoot(kRoots[c.source]) + c.path);
        EXPECT_EQ(window.pageItems(), numbers(c.pages));
        ui::ComboBox& pages = window.controls.组合框_获取页码();
        EXPECT_EQ(pages.text(), "1");
        EXPECT_EQ(pages.selectedIndex(), -1);
        const auto expected = listingRows(c.source, c.category, 1);
        EXPECT_EQ(window.rows(), expected);
        EXPECT_EQ(window.controls.超级列表框1().selectedRow(), expected.empty() ? -1 : 0);
        EXPECT_TRUE(window.desktop.messages().empty());
    }
}

TEST_F(CategoryBrowse, NoCategoryRowOutsideTheTable) {
    for (int source : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(sources::categoryAddress(source, -1));
        EXPECT_FALSE(sources::categoryAddress(source, source == 0 ? 7 : 8));
    }
    EXPECT_FALSE(sources::categoryAddress(3, 0));
}

// The page counts read from pages the stand-ins never serve: the fallbacks
// and the pages without any count.
TEST_F(CategoryBrowse, PageCountsFromPages) {
    const std::string root0 = sources::siteRoot(sources::SiteRoot::source0);
    struct Case {
        const char* name;
        int source;
        std::string page;
        long long pages;
    };
    const Case cases[] = {
        {"last-page link", 0, "</em> <a href=\"" + root0 + "/sort/55/page/12\" title=\"" + gbk("尾页") + "\">", 12},
        {"last-page link wins over the page links", 0,
         "<a>1</a>  <a href=\"" + root0 + "/sort/27/page/4\">4</a> </div></em> <a href=\"" + root0 +
             "/sort/27/page/9\" title=\"" + gbk("尾页") + "\">",
         9},
        {"page links", 0, "<a href=\"x\">1</a>  <a href=\"" + root0 + "/sort/27/page/2\">2</a> </div>", 2},
        {"neither", 0, "<div id=\"pagenavi\"></div>", 0},
        {"another host's link", 0, "</em> <a href=\"http://elsewhere/sort/55/page/12\" title=\"" + gbk("尾页") + "\">",
         0},
        {"页次", 1, gbk("页次：1/37&nbsp;每页10"), 37},
        {"页次 on page 2", 1, gbk("页次：2/37&nbsp;"), 0},
        {"no 页次", 1, "<div class=\"pagelist\"></div>", 0},
        {"total 0", 2, gbk("<a title=\"总数\">&nbsp;<b>0</b> </a>"), 1},
        {"total 9", 2, gbk("<a title=\"总数\">&nbsp;<b>9</b> </a>"), 1},
        {"total 10", 2, gbk("<a title=\"总数\">&nbsp;<b>10</b> </a>"), 1},
        {"total 11", 2, gbk("<a title=\"总数\">&nbsp;<b>11</b> </a>"), 2},
        {"total 200", 2, gbk("<a title=\"总数\">&nbsp;<b>200</b> </a>"), 20},
        {"total 201", 2, gbk("<a title=\"总数\">&nbsp;<b>201</b> </a>"), 21},
        {"no total", 2, "<div class=\"pages\"></div>", 0},
        {"unknown source", 3, gbk("页次：1/37&nbsp;"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sources::categoryPageCount(c.source, c.page), c.pages);
    }
    EXPECT_EQ(sources::countSource2Pages("<b>200</b>"), "");
    EXPECT_EQ(sources::countSource2Pages(gbk("title=\"总数\">&nbsp;<b>x</b>")), "1");
}

TEST_F(CategoryBrowse, ListingAddressesTakeThePageAsText) {
    struct Case {
        int source;
        const char* page;
        const char* address;
    };
    const Case cases[] = {
        {0, "1", "R/sort/23/page/1"},           {0, "", "R/sort/23/page/"},
        {0, "02", "R/sort/23/page/02"},         {1, "1", "R/xuanhuan/"},
        {1, "2", "R/xuanhuan/index_2.html"},    {1, "", "R/xuanhuan/index_.html"},
        {1, "01", "R/xuanhuan/index_01.html"},  {2, "1", "R/txt/Young/"},
        {2, " 1", "R/txt/Young/index_ 1.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " '" + c.page + "'");
        const std::string category = c.source == 0 ? "R/sort/23" : c.source == 1 ? "R/xuanhuan/" : "R/txt/Young/";
        EXPECT_EQ(sources::listingPageAddress(c.source, category, c.page), c.address);
    }
}

// 久久小说's cells: spaces (ASCII and full-width) out of title, author and
// size, every "[发布于" and "]" out of the date, the introduction cleaned;
// the optional group of the pattern may take no part.
TEST_F(CategoryBrowse, Source2ListingCells) {
    const std::string page =
        gbk("<div class=\"listbg\">\n<a href=\"/book/7.html\" target=\"_blank\"><img src=\"x.jpg\" width=\"90\" "
            "alt=\"长 夜　行\" /></a>\n<div class=\"listinfo\"><span class=\"mainSoftName\"><a href=\"/book/7.html\">"
            "长夜行</a></span><span class=\"oldDate\">[发布于2021-01-02]]</span>\n<div style=\"margin:4px 0\">"
            "简介&nbsp;在此文本由知轩校对！</div>\n<span class=\"mainSoftInfo\"><small>书籍作者：</small> 顾 北　"
            "<small>写作进度：</small>已完结 <small>文件大小：</small> 1.5 MB <small>书籍类别：</small>穿越</span>");
    const auto entries = sources::source2ListingEntries(page, "https://r");
    ASSERT_EQ(entries.size(), 1u);
    const sources::ResultRow expected = {gbk("简介在此"), gbk("长夜行"), gbk("顾北"), "1.5MB",
                                         gbk("未知"),     "2021-01-02",  "https://r", "/book/7.html"};
    EXPECT_EQ(entries[0].row, expected);
}

TEST_F(CategoryBrowse, Source2DatesWithAndWithoutBrackets) {
    // 山河故人 is listed with a bare date, every other book with "[发布于…]".
    SearchWindow window;
    window.browse(2, 0);
    const auto rows = window.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows, listingRows(2, 0, 1));
    bool bare = false;
    for (const sites::Book* book : sites::Catalogue::get().categoryPage(2, 0, 1)) bare |= !book->dateWrapped;
    EXPECT_TRUE(bare) << "the page holds no book with a bare date";
    for (const auto& row : rows) {
        EXPECT_EQ(row[5].find(gbk("发布于")), std::string::npos);
        EXPECT_EQ(row[5].find(']'), std::string::npos);
    }
}

TEST_F(CategoryBrowse, TypedPageListsNothingByItself) {
    SearchWindow window;
    window.browse(1, 4);
    standInSites().clearLog();
    window.typePageText("3");
    window.waitForAll();
    EXPECT_TRUE(loggedTargets().empty());
    window.loadTypedPage();
    window.waitForAll();
    EXPECT_EQ(loggedTargets(), std::vector<std::string>{"/lishi/index_3.html"});
    EXPECT_EQ(window.rows(), listingRows(1, 4, 3));
}

TEST_F(CategoryBrowse, ChoosingAPageListsIt) {
    SearchWindow window;
    window.browse(0, 5);
    standInSites().clearLog();
    window.choosePage(3);
    window.waitForAll();
    EXPECT_EQ(loggedTargets(), std::vector<std::string>{"/sort/29/page/4"});
    EXPECT_EQ(window.rows(), listingRows(0, 5, 4));
    EXPECT_EQ(window.controls.超级列表框1().selectedRow(), 0);
}

// << and >> from a page text: at both ends, in the middle, typed texts that
// are not numbers (they count as 0) and an empty page box.
TEST_F(CategoryBrowse, PageButtons) {
    enum Button { next, previous };
    struct Case {
        int source, category;
        const char* text;
        Button button;
        const char* after;
        const char* message;  // nullptr: none
        const char* listed;   // the listing page fetched
        int page;             // the catalogue page the list then shows (0: none)
    };
    const char* last = "已经是最后一页了";
    const char* first = "已经是最前面一页了";
    const Case cases[] = {
        {0, 5, "3", next, "4", nullptr, "/sort/29/page/4", 4},
        {0, 5, "5", next, "5", last, "/sort/29/page/5", 5},
        {0, 5, "4", previous, "3", nullptr, "/sort/29/page/3", 3},
        {0, 5, "1", previous, "1", first, "/sort/29/page/1", 1},
        {0, 5, "9", previous, "9", first, "/sort/29/page/9", 0},
        {1, 4, "2", previous, "1", nullptr, "/lishi/", 1},
        {1, 4, "3", next, "3", last, "/lishi/index_3.html", 3},
        {1, 4, "1", next, "2", nullptr, "/lishi/index_2.html", 2},
        {2, 6, "2", next, "3", nullptr, "/txt/tiexue/index_3.html", 3},
        {2, 6, "abc", next, "1", nullptr, "/txt/tiexue/", 1},
        {2, 6, "abc", previous, "abc", first, "/txt/tiexue/index_abc.html", 0},
        // Only the upper end is checked going forward.
        {2, 6, "-5", next, "-4", nullptr, "/txt/tiexue/index_-4.html", 0},
        // Typed numbers beyond int's range count as its nearest end, so the
        // step cannot overflow: past the last page, before the first.
        {1, 4, "99999999999999999999", next, "99999999999999999999", last, "/lishi/index_99999999999999999999.html", 0},
        {2, 6, "2147483647", next, "2147483647", last, "/txt/tiexue/index_2147483647.html", 0},
        {1, 4, "-99999999999999999999", previous, "-99999999999999999999", first,
         "/lishi/index_-99999999999999999999.html", 0},
        {1, 4, "99999999999999999999", previous, "99999999999999999999", first,
         "/lishi/index_99999999999999999999.html", 0},
        // No page: the list is emptied and the empty text listed again.
        {1, 4, "", next, "", nullptr, "/lishi/index_.html", 0},
        {0, 5, "", previous, "", nullptr, "/sort/29/page/", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " '" + c.text + (c.button == next ? "' >>" : "' <<"));
        SearchWindow window;
        window.browse(c.source, c.category);
        window.typePageText(c.text);
        standInSites().clearLog();
        if (c.button == next) {
            window.pressNext();
        } else {
            window.pressPrevious();
        }
        window.waitForAll();
        EXPECT_EQ(window.controls.组合框_获取页码().text(), c.after);
        EXPECT_EQ(loggedTargets(), std::vector<std::string>{c.listed});
        EXPECT_EQ(window.rows(), listingRows(c.source, c.category, c.page));
        const auto messages = window.desktop.messages();
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, gbk(c.message));
            EXPECT_EQ(messages[0].title, gbk("信息："));
            EXPECT_EQ(messages[0].buttons, ui::MessageButtons::ok);
            EXPECT_EQ(messages[0].icon, ui::MessageIcon::information);
        }
    }
}

// A category page that cannot be fetched, or that announces no page (a
// layout that no longer matches the page count, the listing still
// matching): no pages, an empty page box and an empty list, no message, and
// the category page is the one request made — no listing of a page the
// empty page text would name ("/page/", "index_.html").
TEST_F(CategoryBrowse, UnreachableOrChangedCategoryPagesGiveNoPagesAndNoListing) {
    struct Case {
        int source;
        const char* path;                  // of category 1
        std::set<std::string> countParts;  // the page count's markup
    };
    const Case cases[] = {
        {0, "/sort/25", {"source0.last-page", "source0.page-links"}},
        {1, "/xianxia/", {"source1.page-count"}},
        {2, "/txt/Lsjs/", {"source2.total"}},
    };
    for (bool unreachable : {true, false}) {
        SCOPED_TRACE(unreachable ? "unreachable" : "page count changed");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            SearchWindow window;
            window.browse(c.source, 0);
            ASSERT_FALSE(window.rows().empty());
            standInSites().clearLog();  // (standInSites() also points every root at them)
            if (unreachable) {
                sources::setSiteRoot(kRoots[c.source], "http://127.0.0.1:" + std::to_string(closedPort()));
            } else {
                ASSERT_TRUE(standInSites().setChangedLayoutParts(c.countParts));
            }
            const std::string category = sources::siteRoot(kRoots[c.source]) + c.path;
            std::mutex mutex;
            std::vector<std::string> failed;
            {
                const http::FailureListener listener([&](const http::RequestFailure& f) {
                    std::lock_guard lock(mutex);
                    failed.push_back(f.address);
                });
                window.chooseCategory(1);
                window.waitForAll();
            }
            standInSites().setLayoutChanged(false);
            standInSites();  // every root back on the stand-ins
            EXPECT_TRUE(window.pageItems().empty());
            EXPECT_EQ(window.controls.组合框_获取页码().text(), "");
            EXPECT_TRUE(window.rows().empty());
            EXPECT_TRUE(window.desktop.messages().empty());
            if (unreachable) {
                EXPECT_TRUE(loggedTargets().empty());
                EXPECT_EQ(failed, std::vector<std::string>{category});
            } else {
                EXPECT_EQ(loggedTargets(), std::vector<std::string>{c.path});
                EXPECT_TRUE(failed.empty());
            }
        }
    }
}

// After a listing row 0 is selected and its details show; a listing that
// finds nothing leaves the detail area as it was.
TEST_F(CategoryBrowse, FirstRowSelectedAndShownAfterAListing) {
    SearchWindow window({.rowEventLoadsDetails = true});
    window.browse(1, 3);
    window.waitForAll();
    const auto rows = window.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(window.controls.超级列表框1().selectedRow(), 0);
    EXPECT_EQ(window.controls.编辑框_小说书名().text(), rows[0][1]);
    EXPECT_EQ(window.controls.编辑框_作者().text(), rows[0][2]);

    // 历史架空 has no books.
    window.chooseSource(2);
    window.browse(2, 1);
    EXPECT_TRUE(window.rows().empty());
    EXPECT_EQ(window.controls.超级列表框1().selectedRow(), -1);
    EXPECT_EQ(window.controls.编辑框_小说书名().text(), rows[0][1]);
}

// Listings started back to back (">>" pressed again and again while the
// pages load), the older ones held back so they would end last: each newer
// listing supersedes the one before, and the list ends with the newest page
// alone, never an older page or two pages interleaved.
TEST_F(CategoryBrowse, BackToBackListingsLeaveTheNewestAlone) {
    DelayingProxy proxy(sources::siteRoot(sources::SiteRoot::source1));
    sources::setSiteRoot(sources::SiteRoot::source1, proxy.root());
    for (int presses = 1; presses <= 4; ++presses) {
        SCOPED_TRACE(presses);
        SearchWindow window;
        window.browse(1, 0);
        const std::string newest = "/xuanhuan/index_" + std::to_string(1 + presses) + ".html";
        proxy.setDelay([newest](const std::string& target) {
            return target.starts_with("/xuanhuan/index_") && target != newest ? 400 : 0;
        });
        for (int i = 0; i < presses; ++i) window.pressNext();
        window.waitForAll();
        proxy.setDelay({});
        EXPECT_EQ(window.controls.组合框_获取页码().text(), std::to_string(1 + presses));
        EXPECT_EQ(window.rows(), listingRows(1, 0, 1 + presses));
        EXPECT_EQ(window.controls.超级列表框1().selectedRow(), 0);
    }
    standInSites();  // the root back on the stand-in
}

// A choice of category while a search on the same window is under way
// (the search handles pending messages) supersedes the search.
struct CategoryOnFirstPump {
    static inline app::HeadlessSession* session = nullptr;
    static void pump() {
        app::HeadlessSession* s = session;
        session = nullptr;
        if (s) s->chooseCategory(4);
    }
};

TEST_F(CategoryBrowse, CategoryChosenDuringASearchSupersedesIt) {
    SearchWindow window;
    window.chooseSource(1);
    CategoryOnFirstPump::session = &window;
    ui::installPendingMessagePump(CategoryOnFirstPump::pump);
    window.search(1, 0, gbk("江湖"));
    ui::installPendingMessagePump(nullptr);
    EXPECT_EQ(CategoryOnFirstPump::session, nullptr) << "no messages were handled";
    EXPECT_EQ(window.rows(), listingRows(1, 4, 1));
    EXPECT_EQ(window.pageItems(), numbers(3));
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// A category page that announces billions of pages fills the page box with
// as many as a listing would ever go through, and the window stays usable.
TEST(CategoryBrowseHostile, BillionsOfPagesAreBounded) {
    standInSites();
    http::testing::RawServer server([](const std::string&) {
        return http::testing::Reply{
            http::testing::httpResponse("200 OK", {"Content-Type: text/html"}, gbk("<p>页次：1/3000000000&nbsp;</p>"))};
    });
    const std::string saved = sources::siteRoot(sources::SiteRoot::source1);
    sources::setSiteRoot(sources::SiteRoot::source1, "http://127.0.0.1:" + std::to_string(server.port()));
    SearchWindow window;
    window.chooseSource(1);
    window.chooseCategory(0);
    window.waitForAll();
    sources::setSiteRoot(sources::SiteRoot::source1, saved);
    EXPECT_EQ(window.controls.组合框_获取页码().itemCount(), 10000);
    EXPECT_EQ(window.controls.组合框_获取页码().text(), "1");
}

}  // namespace
}  // namespace kestrune::testing
