// The detail view against the stand-in sites, with in-memory controls: each
// source's cover pattern, the placeholder, an error page where the picture
// should be, rows without a title, the picture read, and row events in
// quick succession.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "app/presenter.h"
#include "http/http_request.h"
#include "sites/images.h"
#include "sites/pages.h"
#include "sources/delaying_proxy.h"
#include "sources/listing_cleanup.h"
#include "sources/placeholder_cover.h"
#include "sources/search_fixture.h"
#include "sources/site_flows.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "ui/tasks.h"

namespace kestrune::testing {
namespace {

constexpr sources::SiteRoot kRoots[3] = {sources::SiteRoot::source0, sources::SiteRoot::source1,
                                         sources::SiteRoot::source2};

class BookDetails : public ::testing::Test {
protected:
    void SetUp() override { standInSites().clearLog(); }
};

// The first book of source whose cover is of kind (and, for 知轩藏书, of
// form 1 or 2; 0 any).
const sites::Book& bookWith(int source, sites::CoverKind kind, int form = 0) {
    for (const sites::Book& book : sites::Catalogue::get().books(source))
        if (book.cover == kind && (form == 0 || book.coverForm == form)) return book;
    ADD_FAILURE() << "no such book in the catalogue";
    std::abort();
}

// A row of the book with its introduction as the pages carry it (entities,
// credits), so the detail view's cleaning shows.
sources::ResultRow rowOf(int source, const sites::Book& book) {
    sources::ResultRow row = expectedRow(source, book);
    row[0] = book.introductionMarkup;
    return row;
}

std::string coverExtension(const sites::Book& book) { return book.cover == sites::CoverKind::png ? ".png" : ".jpg"; }

void expectTextsOf(app::HeadlessSession& window, const sources::ResultRow& row) {
    EXPECT_EQ(window.controls.编辑框_小说书名().text(), row[1]);
    EXPECT_EQ(window.controls.编辑框_作者().text(), row[2]);
    EXPECT_EQ(window.controls.编辑框_简介().text(), cleanListingText(row[0]));
}

// Both 知轩藏书 forms (the picture, and the link around it), 奇书网's picture
// and 久久小说's second group (the first is the class of the frame).
TEST_F(BookDetails, EachSourcesCoverPattern) {
    struct Case {
        const char* name;
        int source;
        sites::CoverKind kind;
        int form;
    };
    const Case cases[] = {
        {"知轩藏书 picture", 0, sites::CoverKind::png, 1},   {"知轩藏书 link", 0, sites::CoverKind::jpeg, 2},
        {"知轩藏书 link, png", 0, sites::CoverKind::png, 2}, {"奇书网 png", 1, sites::CoverKind::png, 0},
        {"奇书网 jpeg", 1, sites::CoverKind::jpeg, 0},       {"久久小说 jpeg", 2, sites::CoverKind::jpeg, 0},
        {"久久小说 png", 2, sites::CoverKind::png, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sites::Book& book = bookWith(c.source, c.kind, c.form);
        const sources::ResultRow row = rowOf(c.source, book);
        SearchWindow window;
        standInSites().clearLog();
        const app::BookDetails shown = window.details(c.source, row);

        const std::string root = sources::siteRoot(kRoots[c.source]);
        const std::string cover = root + "/cover/" + std::to_string(book.id) + coverExtension(book);
        EXPECT_TRUE(shown.shown);
        EXPECT_FALSE(shown.placeholder);
        EXPECT_EQ(shown.coverAddress, cover);
        EXPECT_EQ(window.controls.pictureSize(),
                  std::make_pair(sites::coverWidth(book.id), sites::coverHeight(book.id)));
        expectTextsOf(window, row);
        EXPECT_EQ(window.controls.编辑框_简介().text(), book.introduction);
        const auto log = loggedRequests();
        ASSERT_EQ(log.size(), 2u);
        const std::string site = c.source == 0 ? "source0" : c.source == 1 ? "source1" : "source2";
        EXPECT_EQ(log[0], "GET " + site + " " + (row[6] + row[7]).substr(root.size()));
        EXPECT_EQ(log[1].substr(log[1].rfind(' ') + 1), cover.substr(root.size()));
    }
}

// A page without a cover, a page that cannot be fetched and a page in a
// changed layout: the placeholder, with the row's texts.
TEST_F(BookDetails, PlaceholderWhenThePageNamesNoCover) {
    enum class Why { noCover, unreachable, changedLayout };
    for (Why why : {Why::noCover, Why::unreachable, Why::changedLayout}) {
        for (int source : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(why)) + " source " + std::to_string(source));
            const sites::Book& book =
                bookWith(source, why == Why::noCover ? sites::CoverKind::none : sites::CoverKind::png);
            sources::ResultRow row = rowOf(source, book);
            if (why == Why::unreachable) row[6] = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x/";
            standInSites().setLayoutChanged(why == Why::changedLayout);
            SearchWindow window;
            standInSites().clearLog();
            const app::BookDetails shown = window.details(source, row);
            standInSites().setLayoutChanged(false);

            EXPECT_TRUE(shown.shown);
            EXPECT_TRUE(shown.placeholder);
            EXPECT_EQ(shown.coverAddress, "");
            EXPECT_EQ(window.controls.图片框1().pictureBytes(), sources::placeholderCover());
            EXPECT_EQ(window.controls.pictureSize(), std::make_pair(394, 358));
            expectTextsOf(window, row);
            EXPECT_EQ(loggedRequests().size(), why == Why::unreachable ? 0u : 1u);
        }
    }
}

// The cover address answers 404 with an HTML page: the picture box is left
// without a picture, the texts are shown.
TEST_F(BookDetails, ErrorPageWhereThePictureShouldBe) {
    for (int source : {0, 1, 2}) {
        SCOPED_TRACE(source);
        const sites::Book& book = bookWith(source, sites::CoverKind::broken);
        const sources::ResultRow row = rowOf(source, book);
        SearchWindow window;
        window.controls.图片框1().setPicture(sources::placeholderCover());
        const app::BookDetails shown = window.details(source, row);
        EXPECT_TRUE(shown.shown);
        EXPECT_FALSE(shown.placeholder);
        EXPECT_EQ(shown.coverAddress,
                  sources::siteRoot(kRoots[source]) + "/cover/missing/" + std::to_string(book.id) + ".jpg");
        EXPECT_EQ(window.controls.图片框1().pictureBytes(), sites::pages::errorPage(404));
        EXPECT_FALSE(window.controls.图片框1().hasPicture());
        EXPECT_EQ(window.controls.pictureSize(), std::nullopt);
        expectTextsOf(window, row);
    }
}

// A row without a title, or no row at all: the detail area keeps what it
// shows, though the book page and its picture are still fetched.
TEST_F(BookDetails, RowWithoutATitleChangesNothing) {
    const sites::Book& book = bookWith(1, sites::CoverKind::jpeg);
    sources::ResultRow row = rowOf(1, book);
    row[1].clear();
    SearchWindow window;
    window.controls.编辑框_小说书名().setText("kept title");
    window.controls.编辑框_作者().setText("kept author");
    window.controls.编辑框_简介().setText("kept introduction");
    window.controls.图片框1().setPicture(sites::makePng(7, 9, 1));
    standInSites().clearLog();
    const app::BookDetails shown = window.details(1, row);
    EXPECT_FALSE(shown.shown);
    EXPECT_EQ(loggedRequests().size(), 2u) << "the book page and the cover";
    EXPECT_EQ(window.controls.编辑框_小说书名().text(), "kept title");
    EXPECT_EQ(window.controls.编辑框_作者().text(), "kept author");
    EXPECT_EQ(window.controls.编辑框_简介().text(), "kept introduction");
    EXPECT_EQ(window.controls.pictureSize(), std::make_pair(7, 9));

    // No row selected: the empty address fetches nothing.
    window.controls.超级列表框1().deleteAllRows();
    standInSites().clearLog();
    const ui::LaneScope work(window.application().tasks(), ui::Lane::detail);
    EXPECT_FALSE(app::loadBookDetails(window.application().context(), work.token()).shown);
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_EQ(window.controls.编辑框_小说书名().text(), "kept title");
}

TEST(BookDetailsPatterns, CoverAddressOfABookPage) {
    struct Case {
        const char* name;
        int source;
        std::string page;
        std::optional<std::string> address;
    };
    const std::string look = gbk("点击查看原图");
    const Case cases[] = {
        {"picture", 0, "<img src=\"http://a/1.png\" title=\"" + look + "\" alt=\"x\" />", "http://a/1.png"},
        {"picture without the space after its title", 0, "<img src=\"http://a/1.png\" title=\"" + look + "\"/>",
         std::nullopt},
        {"link", 0, "<a href=\"http://a/2.jpg\" target=\"_blank\"><img title=\"" + look + "\" src=\"x\" />",
         "http://a/2.jpg"},
        {"picture before link", 0,
         "<a href=\"http://a/2.jpg\" target=\"_blank\"><img title=\"" + look + "\" src=\"x\" />" +
             "<img src=\"http://a/1.png\" title=\"" + look + "\" />",
         "http://a/1.png"},
        {"奇书网", 1,
         "<div class=\"detail\">\n<div class=\"detail_pic\">\n<img src=\"http://b/3.jpg\" alt=\"t\" />\n</div>",
         "http://b/3.jpg"},
        {"奇书网 without its frame", 1, "<img src=\"http://b/3.jpg\" alt=\"t\" />", std::nullopt},
        {"久久小说: the address, not the class", 2,
         "<div class=\"bookcover\"><span class=\"img\"><img src=\"https://c/4.png\" width=\"160\"></span>",
         "https://c/4.png"},
        {"久久小说 without a cover", 2, "<div class=\"bookinfo\"><h1>t</h1>", std::nullopt},
        {"no such source", 3, "<img src=\"http://a/1.png\" title=\"" + look + "\" />", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sources::findCoverAddress(c.source, c.page), c.address);
    }
}

// readUrlBytes: the body whatever the status, redirects followed, nothing
// for a failure, an address that is not http(s), or a body over 10 MiB.
TEST_F(BookDetails, ReadUrlBytes) {
    const sites::Book* text = nullptr;
    for (const sites::Book& book : sites::Catalogue::get().books(0))
        if (book.file == sites::FileKind::txt) text = &book;
    ASSERT_NE(text, nullptr);
    const std::string root = sources::siteRoot(sources::SiteRoot::source0);
    const std::string body = sites::Catalogue::get().bookText(*text);

    EXPECT_EQ(http::readUrlBytes(root + "/files/" + text->title + ".txt"), body);
    EXPECT_EQ(http::readUrlBytes(root + "/files/redirect-3/" + text->title + ".txt"), body);
    EXPECT_EQ(http::readUrlBytes(root + "/files/status-404/" + text->title + ".txt"), sites::pages::errorPage(404));
    EXPECT_EQ(http::readUrlBytes(root + "/files/cut-100/" + text->title + ".txt"), "");
    standInSites().clearLog();
    EXPECT_EQ(http::readUrlBytes(""), "");
    EXPECT_EQ(http::readUrlBytes("file:///etc/passwd"), "");
    EXPECT_EQ(http::readUrlBytes("/cover/1.png"), "") << "a cover address is used as it stands";
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_EQ(http::readUrlBytes(root + "/files/" + text->title + ".txt", [] { return true; }), "");

    httplib::Server big;
    big.Get("/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "image/png");
    });
    const int port = big.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { big.listen_after_bind(); });
    while (!big.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string bigRoot = "http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_EQ(http::readUrlBytes(bigRoot + std::to_string(http::kMaxReadBytes)).size(), http::kMaxReadBytes);
    EXPECT_EQ(http::readUrlBytes(bigRoot + std::to_string(http::kMaxReadBytes + 1)), "");
    big.stop();
    serving.join();
}

// The user moves through the rows faster than the pages arrive, the older
// rows' pages held back so their tasks would end last: each newer task
// supersedes the one before, and the detail area ends with the picture and
// the texts of the row selected last.
TEST_F(BookDetails, RapidRowChangesEndWithTheSelectedRowsPictureAndTexts) {
    DelayingProxy proxy(sources::siteRoot(sources::SiteRoot::source1));
    sources::setSiteRoot(sources::SiteRoot::source1, proxy.root());
    SearchWindow window({.rowEventLoadsDetails = true});
    // 玄幻·奇幻 page 1: covers of every kind (PNG, JPEG, broken, none).
    window.browse(1, 0);
    const auto rows = window.rows();
    ASSERT_EQ(rows.size(), 10u);
    const std::vector<std::vector<int>> rounds = {
        {3, 8, 1, 6, 9}, {0, 7, 2, 5, 4, 9, 1, 6}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 6}, {1, 9, 8}, {4, 7},
        {5, 1, 3}};
    std::set<sites::CoverKind> kinds;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.back());
        const int selected = round.back();
        const sources::ResultRow& row = rows[static_cast<std::size_t>(selected)];
        proxy.setDelay([page = row[7]](const std::string& target) {
            return target.starts_with("/book/") && target != page ? 300 : 0;
        });
        for (int r : round) window.controls.超级列表框1().selectRow(r);
        window.waitForAll();
        proxy.setDelay({});
        ASSERT_EQ(window.controls.超级列表框1().selectedRow(), selected);
        const std::string id = row[7].substr(6, row[7].size() - 11);  // "/book/ID.html"
        const sites::Book* book = sites::Catalogue::get().findBook(1, std::stoi(id));
        ASSERT_NE(book, nullptr);
        kinds.insert(book->cover);
        expectTextsOf(window, row);
        switch (book->cover) {
            case sites::CoverKind::png:
            case sites::CoverKind::jpeg:
                EXPECT_EQ(window.controls.pictureSize(), std::make_pair(sites::coverWidth(book->id), 60));
                break;
            case sites::CoverKind::broken:
                EXPECT_EQ(window.controls.图片框1().pictureBytes(), sites::pages::errorPage(404));
                EXPECT_FALSE(window.controls.图片框1().hasPicture());
                break;
            case sites::CoverKind::none:
                EXPECT_EQ(window.controls.图片框1().pictureBytes(), sources::placeholderCover());
                break;
        }
    }
    EXPECT_EQ(kinds.size(), 4u) << "the rounds should end on every kind of cover";
    standInSites();  // the root back on the stand-in
}

}  // namespace
}  // namespace kestrune::testing
