// The download button: the address and the title each source gives the
// download window, against the stand-in sites; no window when the first page
// cannot be fetched; the redirect's Location read with its CR and cut to
// ".rar".
#include "sources/file_links.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/headless_session.h"
#include "download/temporary_home.h"
#include "http/test_servers.h"
#include "sites/catalogue.h"
#include "sources/search_fixture.h"
#include "sources/site_roots.h"

namespace kestrune::testing {
namespace {

class DownloadButton : public TemporaryHome {};

TEST_F(DownloadButton, EachSourceOpensTheWindowWithAddressAndTitle) {
    struct Case {
        int source;
        const char* keyword;
        sources::SiteRoot root;
        const char* folder;     // the address: root + folder + title + extension
        const char* extension;  // 雪夜行舟 is a .txt on 知轩藏书
        bool kept;              // downloadAddress kept
    };
    const Case cases[] = {
        {0, "雪夜行舟", sources::SiteRoot::source0, "/files/", ".txt", true},    // 线路一, not 线路二
        {1, "玲珑", sources::SiteRoot::source1Download, "/rar/", ".rar", true},  // the fixed address
        {2, "山河故人", sources::SiteRoot::source2, "/files/", ".rar", false},   // redirect to .zip, cut to .rar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        app::HeadlessSession session;
        session.search(c.source, 0, gbk(c.keyword));
        const auto rows = session.rows();
        ASSERT_EQ(rows.size(), 1u);
        session.pressDownload();

        ui::MemoryDownloadWindow* window = session.downloadWindow();
        ASSERT_NE(window, nullptr);
        const std::string title = rows[0][1];
        const std::string expected = sources::siteRoot(c.root) + c.folder + title + c.extension;
        EXPECT_EQ(window->编辑框_下载地址().text(), expected);
        EXPECT_EQ(window->title(), title);
        const ui::ProcessState& state = session.application().state();
        EXPECT_TRUE(state.downloadStarted);
        EXPECT_EQ(state.downloadAddress, c.kept ? expected : std::string());
        // The window starts in the default directory, created.
        EXPECT_TRUE(std::filesystem::is_directory(downloadDirectory()));
    }
}

TEST_F(DownloadButton, NoWindowWhenTheFirstPageCannotBeFetched) {
    for (int source : {0, 2}) {
        SCOPED_TRACE(source);
        const sources::SiteRoot root = source == 0 ? sources::SiteRoot::source0 : sources::SiteRoot::source2;
        const std::string saved = sources::siteRoot(root);
        app::HeadlessSession session;
        session.chooseSource(source);
        session.showRows({{"", gbk("书"), "", "", "", "", "", source == 0 ? "7" : "/book/7.html"}}, 0);
        sources::setSiteRoot(
            root, (source == 0 ? "http" : "https") + std::string("://127.0.0.1:") + std::to_string(closedPort()));
        session.pressDownload();
        sources::setSiteRoot(root, saved);
        EXPECT_EQ(session.downloadWindow(), nullptr);
        EXPECT_TRUE(session.application().state().downloadStarted);
    }
}

// Without a book chosen — no row selected, or a row without a title — the
// button opens nothing and asks no site for anything (a window would name
// its file ".rar", or fetch a download page for no book).
TEST_F(DownloadButton, NoBookChosenOpensNothing) {
    for (int source : {0, 1, 2}) {
        const std::string link = source == 2 ? "/book/7.html" : "7";
        for (const int selected : {-1, 0}) {
            SCOPED_TRACE(std::to_string(source) + (selected < 0 ? ", no row selected" : ", no title"));
            // Unselected, the row has a title; selected, it has none.
            const sources::ResultRow row = {"", selected < 0 ? gbk("书") : "", "", "", "", "", "", link};
            app::HeadlessSession session;
            session.chooseSource(source);
            session.showRows({row}, selected);
            standInSites().clearLog();
            session.pressDownload();
            EXPECT_EQ(session.downloadWindow(), nullptr);
            EXPECT_EQ(loggedRequests(), std::vector<std::string>{});
            EXPECT_EQ(session.application().state().downloadAddress, "");
        }
    }
}

// The file's address from a redirect target: made absolute against the link
// that answered (a relative Location names a file on that host), then the
// extension of its last path segment replaced — never a dot of the host.
TEST(FileAddress, ResolvedAgainstTheLinkThenTheExtensionReplaced) {
    const std::string link = "https://s.test:8443/e/DownSys/GetDown?id=7";
    struct Case {
        std::string target, address;
    };
    const Case cases[] = {
        {"http://h/f/abc.zip\r", "http://h/f/abc.rar"},  // the Location line's CR goes
        {"/f/abc.zip\r", "https://s.test:8443/f/abc.rar"},
        {"abc.zip", "https://s.test:8443/e/DownSys/abc.rar"},
        {"../../f/abc.zip", "https://s.test:8443/f/abc.rar"},
        {"./f/./abc.zip", "https://s.test:8443/e/DownSys/f/abc.rar"},
        {"//cdn.test/f/abc.zip", "https://cdn.test/f/abc.rar"},
        {"?id=8", "https://s.test:8443/e/DownSys/GetDown.rar?id=8"},
        {"/f/abc.zip?sig=a.b", "https://s.test:8443/f/abc.rar?sig=a.b"},
        // No dot in the last segment: the extension is added, not cut into the host.
        {"http://h.example/file", "http://h.example/file.rar"},
        {"http://127.0.0.1:8080/get/x\r", "http://127.0.0.1:8080/get/x.rar"},
        {"/f/" + gbk("书.zip"), "https://s.test:8443/f/" + gbk("书.rar")},
        {"", ".rar"},  // no Location
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(sources::rarAddressOf(c.target, link), c.address);
    }
}

// A title goes into the address made from it as text: a "?", "#" or "%" in
// it is no query, fragment or escape of the address.
TEST_F(DownloadButton, ATitleIsTextInTheAddressMadeFromIt) {
    const sources::SiteDescriptor* site = sources::site(1);
    ASSERT_NE(site, nullptr);
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    EXPECT_EQ(sources::titleFileAddress(*site, root, gbk("问?#100%"), ""), root + "/rar/" + gbk("问%3F%23100%25.rar"));
    EXPECT_EQ(sources::titleFileAddress(*site, root, gbk("江湖 夜话"), ""), root + "/rar/" + gbk("江湖 夜话.rar"));
}

TEST(RedirectTarget, LocationIsReadWithoutFollowingItAndKeepsItsCr) {
    http::testing::RawServer server([](const std::string&) {
        return http::testing::Reply{
            http::testing::httpResponse("302 Found", {"Location: http://h.example/f/abc.zip"}, "moved")};
    });
    EXPECT_EQ(sources::redirectTarget("http://127.0.0.1:" + std::to_string(server.port()) + "/go"),
              "http://h.example/f/abc.zip\r");
    http::testing::RawServer plain([](const std::string&) {
        return http::testing::Reply{http::testing::httpResponse("200 OK", {}, "no redirect")};
    });
    EXPECT_EQ(sources::redirectTarget("http://127.0.0.1:" + std::to_string(plain.port()) + "/go"), "");
}

}  // namespace
}  // namespace kestrune::testing
