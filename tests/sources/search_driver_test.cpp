// The search driver: the status line, the empty-text prompt, the four-byte
// rule of 久久小说, the elapsed seconds, unreachable sites, and a listing task
// that a search supersedes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/presenter.h"
#include "http/test_servers.h"
#include "sites/pages.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "ui/process.h"
#include "ui/tasks.h"

namespace kestrune::testing {
namespace {

// A clock that answers start, then start + elapsed.
class ScriptedClock {
public:
    explicit ScriptedClock(long long elapsed) {
        auto calls = std::make_shared<int>(0);
        app::setSearchClock([calls, elapsed] { return (*calls)++ == 0 ? 1'000'000LL : 1'000'000LL + elapsed; });
    }
    ~ScriptedClock() { app::setSearchClock({}); }
};

std::string doneStatus(const std::string& seconds, const std::string& count) {
    return gbk("搜索完成！ 耗时：") + seconds + gbk(" 秒      ") + count;
}

TEST(SearchDriver, EmptyTextPromptsAndLeavesTheSearchingStatus) {
    standInSites().clearLog();
    for (int source : {0, 1, 2}) {
        SCOPED_TRACE(source);
        SearchWindow window;
        window.controls.userSelect(window.controls.组合框_小说书源(), source);
        // A row of an earlier search is gone once the prompt shows.
        ui::ListView& list = window.controls.超级列表框1();
        list.setCell(list.appendRow(), 1, gbk("旧书"));
        window.search(source, 0, "");
        const auto messages = window.desktop.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, gbk("请输入搜索内容，再进行搜索。"));
        EXPECT_EQ(messages[0].title, gbk("提示"));
        EXPECT_EQ(messages[0].buttons, ui::MessageButtons::ok);
        EXPECT_EQ(messages[0].icon, ui::MessageIcon::information);
        EXPECT_EQ(window.status(), gbk("请稍等,正在搜索····"));
        EXPECT_EQ(window.controls.超级列表框1().rowCount(), 0);
        EXPECT_TRUE(loggedRequests().empty());
    }
}

TEST(SearchDriver, ElapsedSecondsAreWrittenAsPercent13g) {
    struct Case {
        long long milliseconds;
        const char* seconds;
    };
    const Case cases[] = {{1500, "1.5"}, {2000, "2"}, {50, "0.05"}, {1234, "1.234"}, {0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        ScriptedClock clock(c.milliseconds);
        SearchWindow window;
        window.search(2, 0, "abc");
        EXPECT_EQ(window.status(), doneStatus(c.seconds, gbk("抱歉，没有找到符合你搜索的结果。")));
    }
}

// 久久小说 is searched only for four bytes and more: two Chinese characters
// or four ASCII ones.
TEST(SearchDriver, Source2SearchesOnlyFromFourBytes) {
    struct Case {
        const char* text;
        std::size_t posts;  // scope 0: the title form, then the author form
    };
    const Case cases[] = {{"abc", 0}, {"长", 0}, {"a长", 0}, {"abcd", 2}, {"长安", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        standInSites().clearLog();
        SearchWindow window;
        window.search(2, 0, gbk(c.text));
        std::size_t posts = 0;
        for (const auto& r : standInSites().requestLog()) posts += r.method == "POST" ? 1 : 0;
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(standInSites().requestLog().size() == 0, c.posts == 0);
        EXPECT_TRUE(window.desktop.messages().empty());
    }
}

TEST(SearchDriver, FoundCountSelectsTheFirstRowAndFocusesTheList) {
    ScriptedClock clock(1500);
    standInSites().clearLog();
    SearchWindow window;
    window.search(1, 0, gbk("苍穹"));
    EXPECT_EQ(window.status(), doneStatus("1.5", gbk("已找到 11个符合你搜索的结果")));
    EXPECT_EQ(window.controls.超级列表框1().selectedRow(), 0);
    EXPECT_EQ(window.controls.focusedControl(), "超级列表框1");
}

// A site that cannot be reached does not pass for one without the book: the
// count message says how many pages and forms failed (知轩藏书 asks for its
// query page twice, 奇书网 posts one form, 久久小说 both of its forms).
TEST(SearchDriver, UnreachableSitesSayHowManyPagesFailed) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        int source;
        const char* text;
        const char* failed;
    };
    const Case cases[] = {{0, "星河", "2"}, {1, "苍穹", "1"}, {2, "风起", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ScriptedClock clock(2000);
        for (sources::SiteRoot root : sources::kAllSiteRoots) sources::setSiteRoot(root, nowhere);
        SearchWindow window;
        window.search(c.source, 0, gbk(c.text));
        standInSites();
        EXPECT_EQ(window.status(),
                  doneStatus("2", gbk("抱歉，没有找到符合你搜索的结果。（") + c.failed + gbk(" 个页面未能获取）")));
        EXPECT_EQ(window.controls.超级列表框1().rowCount(), 0);
        EXPECT_EQ(window.controls.超级列表框1().selectedRow(), -1);
        EXPECT_TRUE(window.desktop.messages().empty());
    }
}

// The window says outright that a site could not be reached when no request
// of the search was answered, naming the site and why; a search of which
// some requests were answered keeps its count and the note, also when it
// found nothing.
TEST(SearchDriver, TheWindowSaysASearchFailedWhenNoRequestWasAnswered) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort());
    // 知轩藏书's query page answered, each of its three result pages 503.
    http::testing::RawServer halfDown([](const std::string& request) {
        const std::vector<std::string> lines = http::testing::requestLines(request);
        if (lines[0].find("&page=") != std::string::npos)
            return http::testing::Reply{http::testing::httpResponse("503 Service Unavailable", {}, "busy")};
        std::string root;
        for (const std::string& line : lines)
            if (line.starts_with("Host: ")) root = "http://" + line.substr(6);
        return http::testing::Reply{http::testing::httpResponse("200 OK", {"Content-Type: text/html; charset=gbk"},
                                                                sites::pages::source0Search(root, gbk("星河"), 1))};
    });
    struct Case {
        int source;
        const char* text;
        std::string root;
        std::string status;
    };
    const Case cases[] = {
        {0, "星河", nowhere, gbk("搜索失败：无法连接 知轩藏书（连接被拒绝）")},
        {1, "苍穹", nowhere, gbk("搜索失败：无法连接 奇书网（连接被拒绝）")},
        {2, "风起", nowhere, gbk("搜索失败：无法连接 久久小说（连接被拒绝）")},
        {0, "星河", halfDown.url(""), doneStatus("2", gbk("抱歉，没有找到符合你搜索的结果。（3 个页面未能获取）"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ScriptedClock clock(2000);
        for (sources::SiteRoot root : sources::kAllSiteRoots) sources::setSiteRoot(root, c.root);
        SearchWindow window({.explainFailuresInStatus = true});
        window.search(c.source, 0, gbk(c.text));
        standInSites();
        EXPECT_EQ(text::utf8FromGbk(window.status()), text::utf8FromGbk(c.status));
        EXPECT_EQ(window.controls.超级列表框1().rowCount(), 0);
        EXPECT_TRUE(window.desktop.messages().empty());
    }
}

// A category listing still loading when the search starts must not add its
// rows to the search's.
TEST(SearchDriver, SearchSupersedesARunningListing) {
    standInSites().clearLog();
    SearchWindow window;
    std::atomic<bool> searchDone{false};
    std::atomic<int> refused{0};
    window.application().tasks().startBackgroundTask(ui::Lane::listing, [&](const ui::TaskToken&) {
        while (!searchDone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui::ListView& list = window.controls.超级列表框1();
        if (list.appendRow() < 0) ++refused;
    });
    window.controls.userSelect(window.controls.组合框_小说书源(), 0);
    window.controls.组合框_搜索自定义().select(0);
    window.controls.编辑框_搜索().setText(gbk("雪夜行舟"));
    app::runSearch(window.application().context());
    searchDone = true;
    window.application().tasks().waitForAll();
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(window.rows(), expectedRows(0, gbk("雪夜行舟"), 0));
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// Pending messages are handled after every entry (and, for 知轩藏书, after
// every page) of the searches of 知轩藏书 and 奇书网, and nowhere in those of
// 久久小说. The scope and the search text are read afresh for every entry: a
// scope taken away by an event handled meanwhile keeps every later entry out.
struct PumpProbe {
    static inline std::atomic<int> calls{0};
    static inline ui::MainControls* window = nullptr;
    static void pump() {
        if (calls++ == 0 && window) window->组合框_搜索自定义().select(-1);
    }
};

TEST(SearchDriver, PumpsBetweenEntriesAndReadsTheScopeForEach) {
    struct Case {
        int source, scope;
        const char* text;
        int pumps;
        std::size_t rows;
    };
    const Case cases[] = {
        {0, 0, "星河", 23 + 3, 1},  // 23 entries on pages 1-3, and after each page
        {1, 0, "江湖", 35, 1},      // every entry, kept or not
        {2, 1, "风起", 0, 25},      // none: the scope is not read either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        standInSites().clearLog();
        SearchWindow window;
        PumpProbe::calls = 0;
        PumpProbe::window = &window.controls;
        ui::installPendingMessagePump(PumpProbe::pump);
        window.search(c.source, c.scope, gbk(c.text));
        ui::installPendingMessagePump(nullptr);
        PumpProbe::window = nullptr;
        EXPECT_EQ(PumpProbe::calls.load(), c.pumps);
        EXPECT_EQ(window.rows().size(), c.rows);
    }
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// The user presses Enter on a new keyword while a search handles pending
// messages: the new search supersedes the one it interrupted.
struct SecondSearchOnFirstPump {
    static inline app::HeadlessSession* session = nullptr;
    static inline int pumps = 0;
    static void pump() {
        if (pumps++ != 0 || session == nullptr) return;
        session->typeSearchText(gbk("青铜"));
        session->pressEnter();
    }
};

// Requests whose address carries the keyword 星河 (UTF-8, percent-encoded).
std::size_t requestsFor星河() {
    std::size_t n = 0;
    for (const std::string& request : loggedRequests())
        if (request.find("%E6%98%9F%E6%B2%B3") != std::string::npos) ++n;
    return n;
}

TEST(SearchDriver, ANewerSearchSupersedesOneHandlingMessages) {
    standInSites().clearLog();
    SecondSearchOnFirstPump::pumps = 0;
    app::HeadlessSession session({.pendingMessagePump = SecondSearchOnFirstPump::pump});
    SecondSearchOnFirstPump::session = &session;
    // 星河: the query page and three result pages.
    session.search(0, 0, gbk("星河"));
    SecondSearchOnFirstPump::session = nullptr;

    ASSERT_GE(SecondSearchOnFirstPump::pumps, 1);
    EXPECT_EQ(session.rows(), expectedRows(0, gbk("青铜"), 0));
    EXPECT_TRUE(session.status().ends_with(gbk(" 秒      已找到 4个符合你搜索的结果")))
        << text::utf8FromGbk(session.status());
    // The first pump comes at the latest after the first entry of the first
    // result page; the first search fetches nothing after it (the fetch it
    // was waiting for, if any, is aborted).
    EXPECT_LE(requestsFor星河(), 2u);
    EXPECT_EQ(session.controls.超级列表框1().selectedRow(), 0);
}

}  // namespace
}  // namespace kestrune::testing
