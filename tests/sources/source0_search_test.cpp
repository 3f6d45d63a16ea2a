// The 知轩藏书 keyword search against the stand-in site.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "http/transport.h"
#include "site_patterns.h"
#include "sites/pages.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

std::string found(std::size_t count) { return gbk("已找到 ") + std::to_string(count) + gbk("个符合你搜索的结果"); }

TEST(Source0Search, RowsMatchTheCatalogueInPageOrderForEveryScope) {
    struct Case {
        const char* keyword;
        int scope;
        std::size_t rows;  // what the catalogue says, checked so a change there shows
    };
    const Case cases[] = {
        {"星河", 0, 23},
        {"青铜", 0, 4},
        {"青铜", 1, 3},
        {"青铜", 2, 1},
        {"雪夜行舟", 0, 1},
        {"夜航 西行", 0, 1},
        // The site matches letters without case; the program keeps only the
        // title that holds "ab" as typed.
        {"ab", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " scope " + std::to_string(c.scope));
        standInSites().clearLog();
        SearchWindow window;
        window.search(0, c.scope, gbk(c.keyword));
        const auto expected = expectedRows(0, gbk(c.keyword), c.scope);
        ASSERT_EQ(expected.size(), c.rows);
        EXPECT_EQ(window.rows(), expected);
        const std::string status = window.status();
        EXPECT_TRUE(status.ends_with(gbk(" 秒      ") + found(c.rows))) << text::utf8FromGbk(status);
        EXPECT_EQ(window.controls.超级列表框1().selectedRow(), 0);
        EXPECT_EQ(window.controls.focusedControl(), "超级列表框1");
    }
}

TEST(Source0Search, RowAddressIsTheBookPage) {
    standInSites().clearLog();
    SearchWindow window;
    window.search(0, 0, gbk("雪夜行舟"));
    const auto rows = window.rows();
    ASSERT_EQ(rows.size(), 1u);
    const std::string address = rows[0][6] + rows[0][7];
    EXPECT_EQ(address, sources::siteRoot(sources::SiteRoot::source0) + "/post/" + rows[0][7]);
    EXPECT_FALSE(rows[0][7].empty());
}

// A result page whose 尾页 link carries no page number. Listing nothing
// would hide the entries the first page holds; they are listed once.
TEST(Source0Search, LastPageLinkWithoutANumberListsTheFirstPage) {
    const std::string keyword = gbk("星河");
    for (const char* broken : {"abc", "0"}) {
        SCOPED_TRACE(broken);
        httplib::Server server;
        std::vector<std::string> targets;
        std::mutex mutex;
        std::string root;
        server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                targets.push_back(request.target);
            }
            std::string page = sites::pages::source0Search(root, keyword, 1);
            page = text::replaceAll(page, "&page=3\" title=", std::string("&page=") + broken + "\" title=");
            response.set_content(page, "text/html; charset=gbk");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        root = "http://127.0.0.1:" + std::to_string(port);
        std::thread serving([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        standInSites();
        sources::setSiteRoot(sources::SiteRoot::source0, root);
        SearchWindow window;
        window.search(0, 0, keyword);
        // The search's connection is kept open; the server's stop would
        // otherwise wait for it to time out.
        http::closeIdleConnections();
        server.stop();
        serving.join();
        standInSites();

        std::vector<sources::ResultRow> firstPage;
        const auto all = sites::Catalogue::get().siteSearch(0, keyword);
        for (std::size_t i = 0; i < 10 && i < all.size(); ++i) {
            sources::ResultRow row = expectedRow(0, *all[i]);
            row[6] = root + "/post/";
            firstPage.push_back(row);
        }
        EXPECT_EQ(window.rows(), firstPage);
        const std::string query = "/index.php?keyword=%E6%98%9F%E6%B2%B3";
        EXPECT_EQ(targets, (std::vector<std::string>{query, query}));
    }
}

}  // namespace
}  // namespace kestrune::testing
