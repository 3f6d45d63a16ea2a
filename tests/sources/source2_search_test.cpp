// The 久久小说 searches against the stand-in site (HTTPS), and the answers the
// stand-in does not give, from a server of the test's own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "site_patterns.h"
#include "sites/pages.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

// "/s/ID-INDEX.html" (both numbers) -> {ID, INDEX}; nullopt for any other
// target.
std::optional<std::pair<std::string, std::string>> resultPageParts(std::string_view target) {
    constexpr std::string_view head = "/s/", tail = ".html";
    if (!target.starts_with(head) || !target.ends_with(tail)) return std::nullopt;
    const std::string_view middle = target.substr(head.size(), target.size() - head.size() - tail.size());
    const std::size_t dash = middle.find('-');
    const auto number = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !number(middle.substr(0, dash)) || !number(middle.substr(dash + 1)))
        return std::nullopt;
    return std::pair{std::string(middle.substr(0, dash)), std::string(middle.substr(dash + 1))};
}

TEST(Source2Search, PageCountFromHitCountText) {
    struct Case {
        const char* hits;
        const char* pages;
    };
    const Case cases[] = {{"", ""},
                          {"0", ""},
                          {"-3", ""},
                          {"x", ""},
                          {"1", "1"},
                          {"9", "1"},
                          {"10", "1"},
                          {"11", "2"},
                          {"25", "3"},
                          {"30", "3"},
                          {"31", "4"},
                          // A hit count in the billions lists a bounded number of pages.
                          {"100000", "10000"},
                          {"100001", "10000"},
                          {"4000000000", "10000"},
                          {"99999999999999999999999", "10000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        EXPECT_EQ(sources::source2PageCount(c.hits), c.pages);
    }
}

struct Request {
    std::string method;
    std::string target;
};

std::vector<Request> source2Requests() {
    std::vector<Request> out;
    for (const sites::LoggedRequest& r : standInSites().requestLog())
        if (r.site == "source2") out.push_back({r.method, r.target});
    return out;
}

// Each search's requests: the form post, then the result pages. "single"
// is the last-page link itself; a number is a page index of the loop.
TEST(Source2Search, PagesRequestedFollowTheHitCount) {
    struct Case {
        const char* keyword;
        int scope;
        std::vector<std::string> pages;  // "single" or page indexes
    };
    const Case cases[] = {
        {"山河故人", 1, {"single"}},        // 1 title hit
        {"长安", 1, {"single"}},            // 9 title hits: below ten, no page loop
        {"归途", 1, {"0"}},                 // 10
        {"风起", 1, {"0", "1", "2"}},       // 25
        {"烟火", 1, {"0", "1", "2"}},       // 30
        {"千秋", 1, {"0", "1", "2", "3"}},  // 31
        {"墨香居士", 2, {"single"}},        // 1 author hit
        {"柳下风", 2, {"0"}},               // 9 author hits: the loop, index 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        standInSites().clearLog();
        SearchWindow window;
        window.search(2, c.scope, gbk(c.keyword));
        EXPECT_EQ(window.rows(), expectedRows(2, gbk(c.keyword), c.scope));

        // The form, then the result pages one after another, in order.
        const auto requests = source2Requests();
        ASSERT_EQ(requests.size(), c.pages.size() + 1);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/e/search/index.php");
        // The last page's index, from the stand-in's pager: ten hits a page.
        const std::size_t hits =
            sites::Catalogue::get()
                .siteSearch(2, gbk(c.keyword), c.scope == 2 ? sites::SearchForm::author : sites::SearchForm::title)
                .size();
        const int lastIndex = sites::Catalogue::pageCount(hits) - 1;
        std::string searchId;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const auto parts = resultPageParts(requests[i + 1].target);
            ASSERT_TRUE(parts) << requests[i + 1].target;
            if (i == 0) searchId = parts->first;
            EXPECT_EQ(parts->first, searchId);
            EXPECT_EQ(requests[i + 1].method, "GET");
            EXPECT_EQ(parts->second, c.pages[i] == std::string("single") ? std::to_string(lastIndex) : c.pages[i]);
        }
    }
}

TEST(Source2Search, TitleAndAuthorScopeListsTitleHitsFirstAndBothForms) {
    standInSites().clearLog();
    SearchWindow window;
    window.search(2, 0, gbk("长安"));
    const auto rows = window.rows();
    const auto expected = expectedRows(2, gbk("长安"), 0);
    // 9 title hits, then the 2 books of 长安旧人 — one of them found by both.
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows.size(), 11u);
    // The title form and its page, then the author form and its page.
    const auto requests = source2Requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> methods, bodies;
    for (const auto& r : standInSites().requestLog()) {
        methods.push_back(r.method);
        if (r.method == "POST") bodies.push_back(r.body);
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"POST", "GET", "POST", "GET"}));
    // 长安 as UTF-8, percent-encoded; the author form's button is 搜索 the same way.
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "show=title%2Cwriter&keyboard=%E9%95%BF%E5%AE%89&Submit=",
                          "classid=0&show=writer&keyboard=%E9%95%BF%E5%AE%89&Submit22=%E6%90%9C%E7%B4%A2",
                      }));
}

// A result that fits one page comes without a pager: the answer's own
// entries are listed, and nothing more is asked for.
TEST(Source2Search, AnswerWithoutPagerListsItsOwnEntries) {
    struct Case {
        const char* keyword;
        std::size_t rows;
    };
    for (const Case c : {Case{"砚台", 1}, Case{"孤帆远影", 2}}) {
        SCOPED_TRACE(c.keyword);
        standInSites().clearLog();
        SearchWindow window;
        window.search(2, 1, gbk(c.keyword));
        const auto expected = expectedRows(2, gbk(c.keyword), 1);
        ASSERT_EQ(expected.size(), c.rows);
        EXPECT_EQ(window.rows(), expected);
        EXPECT_TRUE(window.desktop.messages().empty());
        EXPECT_EQ(source2Requests().size(), 1u);
        EXPECT_TRUE(window.status().ends_with(gbk("已找到 ") + std::to_string(c.rows) + gbk("个符合你搜索的结果")))
            << text::utf8FromGbk(window.status());
    }
}

// A server of the test's own answering the search form with `answer` (UTF-8)
// and logging what it is asked.
class FormServer {
public:
    explicit FormServer(std::string answer) : answer_(std::move(answer)) {
        server_.Post("/e/search/index.php", [this](const httplib::Request& request, httplib::Response& response) {
            log(request);
            response.set_content(answer_, "text/html; charset=utf-8");
        });
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            log(request);
            response.status = 404;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FormServer() {
        server_.stop();
        thread_.join();
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void log(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.method + " " + request.target);
    }
    std::string answer_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

const std::string kPager =
    "<a href=\"/s/123-0.html\">首页</a>&nbsp;<a href=\"/s/123-1.html\">下一页</a>&nbsp;<a "
    "href=\"/s/123-2.html\">尾页</a>";
const std::string kHits = "关于“风起”的相关记录约有<span style=\"color:#F00\">25</span>条";

TEST(Source2Search, PagerWithoutHitCountShowsTheMatchFailureMessage) {
    FormServer server("<html><body>" + kPager + "</body></html>");
    standInSites();
    sources::setSiteRoot(sources::SiteRoot::source2, server.root());
    SearchWindow window;
    window.search(2, 1, gbk("风起"));
    standInSites();

    const auto messages = window.desktop.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, gbk("匹配失败，请检检查正则语句是否有误，数量：0"));
    EXPECT_EQ(messages[0].title, gbk("信息："));
    EXPECT_EQ(messages[0].buttons, ui::MessageButtons::ok);
    EXPECT_EQ(messages[0].icon, ui::MessageIcon::error);
    EXPECT_EQ(server.targets(), std::vector<std::string>{"POST /e/search/index.php"});
    EXPECT_TRUE(window.rows().empty());
}

// The author form's answer without a pager lists its entries too; a page
// with neither pager nor hit-count sentence is no result: nothing is listed
// and no message shown.
TEST(Source2Search, AnswerWithoutPagerNeedsTheHitCountSentence) {
    const std::string keyword = gbk("孤帆远影");
    const std::string answer = sites::pages::source2Results("", keyword, sites::SearchForm::title, 100, 0);
    struct Case {
        const char* name;
        std::string answer;  // GBK
        std::size_t rows;
    };
    const Case cases[] = {
        {"hit count, no pager", answer, 2},
        {"neither", text::replaceAll(answer, gbk("的相关记录约有"), gbk("的记录")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormServer server(text::utf8FromGbk(c.answer));
        standInSites();
        sources::setSiteRoot(sources::SiteRoot::source2, server.root());
        SearchWindow window;
        window.search(2, 2, keyword);
        standInSites();
        std::vector<std::string> titles;
        for (const auto& row : window.rows()) titles.push_back(row[1]);
        std::vector<std::string> expected;
        for (const sites::Book* book : sites::Catalogue::get().siteSearch(2, keyword, sites::SearchForm::title))
            if (c.rows > 0) expected.push_back(book->title);
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(titles.size(), c.rows);
        EXPECT_TRUE(window.desktop.messages().empty());
        EXPECT_EQ(server.targets(), std::vector<std::string>{"POST /e/search/index.php"});
    }
}

// The addresses of a 25-hit answer whose last page is /s/123-2.html: the
// prefix up to the last "-", then indexes 0 to 2, after the site root.
TEST(Source2Search, PageAddressesComeFromTheLastPageLink) {
    FormServer server("<html><body>" + kHits + kPager + "</body></html>");
    standInSites();
    sources::setSiteRoot(sources::SiteRoot::source2, server.root());
    SearchWindow window;
    window.search(2, 1, gbk("风起"));
    standInSites();
    // The form first, then the pages in order.
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"POST /e/search/index.php", "GET /s/123-0.html",
                                                          "GET /s/123-1.html", "GET /s/123-2.html"}));
    EXPECT_TRUE(window.desktop.messages().empty());
}

}  // namespace
}  // namespace kestrune::testing
