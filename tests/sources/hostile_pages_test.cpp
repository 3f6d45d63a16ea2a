// Pages no novel site should send, from a server of the test's own standing
// in for every source: random bytes, GBK that is not GBK, a charset that
// names nothing, UTF-8 declared over bytes that are not UTF-8. A search, a
// category listing and the detail view of each source end as for a page with
// nothing on it. A result page whose last-page link names page three billion:
// the search stays supersedable. And a book page whose cover claims
// 100,000 × 100,000 pixels: the picture box stays empty.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/presenter.h"
#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/test_servers.h"
#include "match/regex_matcher.h"
#include "picture/picture.h"
#include "sites/catalogue.h"
#include "sites/images.h"
#include "sites/pages.h"
#include "sources/listing_cleanup.h"
#include "sources/pages_in_order.h"
#include "sources/placeholder_cover.h"
#include "sources/result_rows.h"
#include "sources/search_fixture.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

// The file of a 久久小说 book, as 下载 works it out.
std::optional<sources::DownloadTarget> resolveFile2(const std::string& title, const std::string& path) {
    return sources::resolveFile(testSession(), {2, title, path, std::nullopt}, {});
}

using http::testing::httpResponse;
using http::testing::RawServer;
using http::testing::Reply;

constexpr sources::SiteRoot kRoots[3] = {sources::SiteRoot::source0, sources::SiteRoot::source1,
                                         sources::SiteRoot::source2};

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// The target of a raw request ("GET /x HTTP/1.1" -> "/x").
std::string targetOf(const std::string& request) {
    const std::size_t from = request.find(' ');
    const std::size_t to = request.find(' ', from + 1);
    if (from == std::string::npos || to == std::string::npos) return {};
    return request.substr(from + 1, to - from - 1);
}

// The root of the server a raw request went to, from its Host line.
std::string rootOf(const std::string& request) {
    for (const std::string& line : http::testing::requestLines(request))
        if (line.starts_with("Host: ")) return "http://" + line.substr(6);
    return {};
}

// Points every source at root for the life of the object; the stand-in sites
// again afterwards.
struct SourcesAt {
    explicit SourcesAt(const std::string& root) {
        standInSites();
        for (sources::SiteRoot r : kRoots) sources::setSiteRoot(r, root);
    }
    ~SourcesAt() { standInSites(); }
};

// A row of a book on the server at root: the book page root + path.
sources::ResultRow rowAt(const std::string& root, const std::string& path) {
    return {gbk("简介&nbsp;文字"), gbk("雪夜行舟"), gbk("寒衣"), gbk("2.5 MB"), gbk("未知"), "2021-06-01", root, path};
}

struct HostilePage {
    const char* what;
    std::string contentType;
    std::string body;
};

std::vector<HostilePage> hostilePages() {
    // Every kind of byte run that is not UTF-8: an overlong "/", a surrogate,
    // past U+10FFFF, lone continuation bytes, bytes UTF-8 never uses, and a
    // sequence cut off by the end of the page.
    std::string notUtf8;
    for (int i = 0; i < 200; ++i)
        notUtf8 += "\xC0\xAF<a href=\"\xED\xA0\x80\">\xF4\x90\x80\x80\x80\xBF\xFE\xFF\xE4\xB8</a>";
    notUtf8 += "\xE6";
    // Lead bytes without their trail byte, trail bytes GBK does not have
    // (0x7F, 0xFF), 0x80 and 0xFF on their own, and a lead byte at the end.
    std::string notGbk;
    for (int i = 0; i < 200; ++i) notGbk += "\x81<td>\xFE\x7F\xB0\xFF\x80\xA1 \xFF\xD6</td>\xC7";
    notGbk += "\xB0";
    return {
        {"random bytes", "Content-Type: text/html", randomBytes(64 * 1024, 1)},
        {"GBK that is not GBK", "Content-Type: text/html; charset=gbk",
         "<html><head><meta charset=gbk></head><body>" + notGbk},
        {"a charset that names nothing", "Content-Type: text/html; charset=x-nonsense-42",
         "<html><head><meta charset=\"x-nonsense-42\"></head><body>" + randomBytes(16 * 1024, 2)},
        {"UTF-8 declared over bytes that are not", "Content-Type: text/html; charset=utf-8",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>" + notUtf8},
    };
}

TEST(HostilePages, SearchListingAndDetailsEndAsForAnEmptyPage) {
    const std::string nothingFound = gbk("抱歉，没有找到符合你搜索的结果。");
    for (const HostilePage& page : hostilePages()) {
        RawServer server(httpResponse("200 OK", {page.contentType}, page.body));
        const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
        const SourcesAt pointed(root);
        for (int source : {0, 1, 2}) {
            SCOPED_TRACE(std::string(page.what) + ", source " + std::to_string(source));
            const std::size_t asked = server.requests().size();

            SearchWindow searching;
            searching.search(source, 0, gbk("风起云涌"));
            EXPECT_TRUE(searching.rows().empty());
            EXPECT_TRUE(searching.status().ends_with(nothingFound)) << text::utf8FromGbk(searching.status());
            EXPECT_TRUE(searching.desktop.messages().empty());

            SearchWindow browsing;
            const std::string status = browsing.status();
            browsing.browse(source, 0);
            EXPECT_TRUE(browsing.rows().empty());
            EXPECT_TRUE(browsing.pageItems().empty());
            EXPECT_EQ(browsing.status(), status);
            EXPECT_TRUE(browsing.desktop.messages().empty());

            SearchWindow viewing;
            const sources::ResultRow row = rowAt(root, "/book/1.html");
            const app::BookDetails shown = viewing.details(source, row);
            EXPECT_TRUE(shown.shown);
            EXPECT_TRUE(shown.placeholder);
            EXPECT_EQ(viewing.controls.图片框1().pictureBytes(), sources::placeholderCover());
            EXPECT_EQ(viewing.controls.编辑框_小说书名().text(), row[1]);
            EXPECT_EQ(viewing.controls.编辑框_作者().text(), row[2]);
            EXPECT_EQ(viewing.controls.编辑框_简介().text(), cleanListingText(row[0]));

            // The pages were asked for: the outcome is the pages', not a
            // server that was never reached.
            EXPECT_GE(server.requests().size(), asked + 3);
        }
    }
}

// The user searches anew while a search of 星河 walks its result pages, once
// `due` says so.
struct NewSearchOnPump {
    static inline app::HeadlessSession* session = nullptr;
    static inline std::function<bool()> due;
    static void pump() {
        if (session == nullptr || !due()) return;
        app::HeadlessSession* s = std::exchange(session, nullptr);
        s->typeSearchText(gbk("青铜"));
        s->pressEnter();
    }
};

TEST(HostilePages, ALastPageInTheBillionsStaysSupersedable) {
    const std::string star = "%E6%98%9F%E6%B2%B3";  // 星河, as it goes out
    RawServer server([&](const std::string& request) {
        const std::string root = rootOf(request);
        const bool first = targetOf(request).find(star) != std::string::npos;
        std::string page = sites::pages::source0Search(root, gbk(first ? "星河" : "青铜"), 1);
        if (first) page = text::replaceAll(page, "&page=3\" title=", "&page=3000000000\" title=");
        return Reply{httpResponse("200 OK", {"Content-Type: text/html; charset=gbk"}, page)};
    });
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
    const SourcesAt pointed(root);
    auto starRequests = [&] {
        std::size_t n = 0;
        for (const std::string& request : server.requests())
            if (targetOf(request).find(star) != std::string::npos) ++n;
        return n;
    };
    // Once the query page and result pages 1 to 3 were asked for.
    NewSearchOnPump::due = [&] { return starRequests() >= 4; };
    app::HeadlessSession window({.pendingMessagePump = NewSearchOnPump::pump});
    NewSearchOnPump::session = &window;
    window.search(0, 0, gbk("星河"));
    const bool superseded = NewSearchOnPump::session == nullptr;
    NewSearchOnPump::session = nullptr;
    NewSearchOnPump::due = nullptr;

    ASSERT_TRUE(superseded) << "no new search was started";
    // The new search starts at a pending-message pump once the query and
    // three pages were asked for; the page under way then is abandoned: a
    // request or two more, never the billions the page count promises.
    EXPECT_LE(starRequests(), 1u + 3u + 2u);
    std::vector<sources::ResultRow> expected = expectedRows(0, gbk("青铜"), 0);
    for (sources::ResultRow& row : expected) row[6] = root + "/post/";
    EXPECT_EQ(window.rows(), expected);
    EXPECT_TRUE(window.status().ends_with(gbk("已找到 4个符合你搜索的结果"))) << text::utf8FromGbk(window.status());
}

// PNG sides are 32-bit: 100,000 × 100,000 is 40 GB of pixels (the PNG is its
// header and a few bytes more). A JPEG side stops at 65,535.
TEST(HostilePages, ACoverClaimingBillionsOfPixelsLeavesThePictureBoxEmpty) {
    auto bigEndian32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                           static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    };
    // Signature, IHDR (100000 × 100000, 8-bit RGB) with its CRC, the start of an IDAT.
    const std::string ihdr =
        "IHDR" + bigEndian32(100000) + bigEndian32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    const auto ihdrCrc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size())));
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + bigEndian32(13) + ihdr + bigEndian32(ihdrCrc) +
                            bigEndian32(4) + "IDAT\x78\x01";
    // A whole JPEG whose frame claims 65535 × 65535: refused from its header,
    // not for want of data.
    std::string jpeg = sites::makeJpeg(16, 16, 1);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg.replace(frame + 5, 4, "\xFF\xFF\xFF\xFF");
    for (const auto& [what, picture] : {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}}) {
        ASSERT_FALSE(picture::decodePicture(picture)) << what;
        for (int source : {0, 1, 2}) {
            SCOPED_TRACE(std::string(what) + ", source " + std::to_string(source));
            const sites::Book* book = nullptr;
            for (const sites::Book& b : sites::Catalogue::get().books(source))
                if (b.cover == sites::CoverKind::png || b.cover == sites::CoverKind::jpeg) {
                    book = &b;
                    break;
                }
            ASSERT_NE(book, nullptr);
            RawServer server([&](const std::string& request) {
                if (targetOf(request).starts_with("/cover/"))
                    return Reply{httpResponse("200 OK", {"Content-Type: image/png"}, picture)};
                const std::string root = rootOf(request);
                const std::string bookPage = source == 0   ? sites::pages::source0Book(root, *book)
                                             : source == 1 ? sites::pages::source1Book(root, *book)
                                                           : sites::pages::source2Book(root, *book);
                return Reply{httpResponse("200 OK", {"Content-Type: text/html"}, bookPage)};
            });
            const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
            const SourcesAt pointed(root);

            SearchWindow window;
            window.controls.图片框1().setPicture(sites::makePng(7, 9, 1));
            const app::BookDetails shown = window.details(source, rowAt(root, "/book/1.html"));
            EXPECT_TRUE(shown.shown);
            EXPECT_FALSE(shown.placeholder);
            EXPECT_TRUE(shown.coverAddress.starts_with(root + "/cover/")) << shown.coverAddress;
            EXPECT_EQ(window.controls.图片框1().pictureBytes(), picture);
            EXPECT_FALSE(window.controls.图片框1().hasPicture());
            EXPECT_EQ(window.controls.pictureSize(), std::nullopt);
        }
    }
}

// page with copies of its first entry (as pattern finds it) after that one,
// so that it holds `entries` in all.
std::string withEntries(const std::string& page, const sources::SitePattern& pattern, const std::string& root,
                        int entries) {
    match::RegexMatcher matcher;
    EXPECT_TRUE(matcher.create(pattern.withRoot(root), page, false, pattern.multiline, true, pattern.quotePlaceholder));
    EXPECT_GE(matcher.matchCount(), 1);
    long long at = 0;
    const std::string first = matcher.matchText(1, &at);
    std::string copies;
    for (int i = matcher.matchCount(); i < entries; ++i) copies += first;
    return page.substr(0, static_cast<std::size_t>(at) + first.size()) + copies +
           page.substr(static_cast<std::size_t>(at) + first.size());
}

// A page that gives more rows than any page holds books, as a pattern that
// matches at nearly every character would: a search and a listing list its
// first 10,000 rows and say in the status that a page was cut.
TEST(HostilePages, APageOfMoreThanTenThousandRowsListsTheFirstAndSaysSo) {
    const sources::SiteDescriptor& source0 = *sources::site(0);
    const sites::Category& category = sites::Catalogue::get().categories(0).front();
    for (const int entries : {sources::kMaxRowsPerPage, sources::kMaxRowsPerPage + 1}) {
        SCOPED_TRACE(entries);
        RawServer server([&](const std::string& request) {
            const std::string root = rootOf(request);
            std::string page;
            if (targetOf(request).starts_with("/sort/")) {
                page = withEntries(sites::pages::source0Category(root, category, 1), source0.listing.entry.pattern,
                                   root, entries);
            } else {
                // Without its last-page link the query page is the one result page.
                page = withEntries(sites::pages::source0Search(root, gbk("星河"), 1), source0.search.entry.pattern,
                                   root, entries);
                page = text::replaceAll(page, gbk("title=\"尾页\""), gbk("title=\"末页\""));
            }
            return Reply{httpResponse("200 OK", {"Content-Type: text/html; charset=gbk"}, page)};
        });
        const SourcesAt pointed("http://127.0.0.1:" + std::to_string(server.port()));
        const bool cut = entries > sources::kMaxRowsPerPage;

        SearchWindow searching;
        searching.search(0, 0, gbk("星河"));
        EXPECT_EQ(searching.rows().size(), std::size_t{10000});
        EXPECT_TRUE(searching.status().ends_with(gbk("个符合你搜索的结果") + (cut ? sources::rowsCutText() : "")))
            << text::utf8FromGbk(searching.status());

        SearchWindow browsing;
        browsing.browse(0, 0);
        EXPECT_EQ(browsing.rows().size(), std::size_t{10000});
        EXPECT_EQ(browsing.status(), cut ? sources::rowsCutText() : std::string());
    }
    EXPECT_EQ(text::utf8FromGbk(sources::rowsCutText()), "（有页面超过 10000 条，只列出前 10000 条）");
}

// A row or a page that turns a root and a path into the address of another
// site ("@127.0.0.1:PORT/…" after "http://127.0.0.1:SITE" names PORT, as
// "@127.0.0.2/…" would name another host): that address is never asked
// for, and its request fails as one that leaves the site. Here for 久久小说,
// whose book page is the row's last cell and whose result pages, download
// page and file link are paths its pages give.
TEST(HostilePages, AnAddressThatLeavesTheSiteIsNeverAskedFor) {
    RawServer elsewhere(httpResponse("200 OK", {"Content-Type: text/html"}, "<html></html>"));
    const std::string away = "@127.0.0.1:" + std::to_string(elsewhere.port());
    std::string names;  // the page of the site that names an address away
    std::string hits = "5";
    RawServer site([&](const std::string& request) {
        const std::string target = targetOf(request);
        std::string page = "<html>";
        if (target == "/e/search/index.php") {
            page = "的相关记录约有<span style=\"color:red\">" + hits + "</span>条 下一页</a>&nbsp;<a href=\"" + away +
                   "/e/x-2.html\">尾页</a>";
        } else if (target.starts_with("/book/")) {
            page = "<li class=\"downAddress_li\"><a href=\"" + (names == "book page" ? away : "") + "/down/1\"";
        } else if (target.starts_with("/down/")) {
            page = "<meta charset=\"utf-8\">align=\"absmiddle\" /><a href=\"" + (names == "download page" ? away : "") +
                   "/f/1.txt\" class=\"strong green\">RAR压缩包下载地址【省一半流量】";
        }
        return Reply{httpResponse("200 OK", {"Content-Type: text/html; charset=utf-8"}, page)};
    });
    const std::string root = "http://127.0.0.1:" + std::to_string(site.port());
    const SourcesAt pointed(root);
    const std::string leaves(http::kLeavesSite);

    struct Case {
        const char* name;
        std::string names, hits;
        std::function<void()> act;
        std::vector<std::string> refused;  // the addresses
    };
    const Case cases[] = {
        {"details of a row whose path leaves",
         "",
         "",
         [&] {
             SearchWindow viewing;
             EXPECT_TRUE(viewing.details(2, rowAt(root, away + "/book/1.html")).placeholder);
         },
         {root + away + "/book/1.html"}},
        {"the download of a row whose path leaves",
         "",
         "",
         [&] { EXPECT_FALSE(resolveFile2(gbk("雪夜行舟"), away + "/book/1.html")); },
         {root + away + "/book/1.html"}},
        {"a book page naming a download page elsewhere",
         "book page",
         "",
         [&] { EXPECT_TRUE(resolveFile2(gbk("雪夜行舟"), "/book/1.html")); },
         {root + away + "/down/1"}},
        {"a download page naming a link elsewhere",
         "download page",
         "",
         [&] { EXPECT_TRUE(resolveFile2(gbk("雪夜行舟"), "/book/1.html")); },
         {root + away + "/f/1.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        names = c.names;
        const http::FailureTally failures;
        c.act();
        std::vector<std::string> refused;
        for (const http::RequestFailure& failure : failures.failures()) {
            EXPECT_EQ(failure.reason, leaves) << failure.address;
            refused.push_back(failure.address);
        }
        EXPECT_EQ(refused, c.refused);
    }

    // A search answer whose last result page is elsewhere: the page alone
    // (under ten hits), or the pages made from it.
    for (const auto& [count, failed] : {std::pair{"5", 1}, std::pair{"25", 3}}) {
        SCOPED_TRACE(std::string(count) + " hits");
        hits = count;
        SearchWindow searching;
        searching.search(2, 1, gbk("风起云涌"));
        EXPECT_TRUE(searching.status().ends_with(gbk("（" + std::to_string(failed) + " 个页面未能获取）")))
            << text::utf8FromGbk(searching.status());
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace kestrune::testing
