// The 知轩藏书 stand-in read through the program's own patterns: every group
// comes out as the catalogue says.
#include "site_patterns.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites_fixture.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

const std::string kSite = "source0";

// Checks one search-result match against its catalogue book. The pattern yields 16 groups plus the
// whole match, and only the groups with a catalogue counterpart are compared. The link is split
// into the post prefix (group 1) and the id (group 2).
void expectSearchEntry(const Groups& g, const Book& b, const std::string& root) {
    SCOPED_TRACE(u8(b.title));
    ASSERT_EQ(g.size(), 17u);
    EXPECT_EQ(g[1], root + "/post/");
    EXPECT_EQ(g[2], std::to_string(b.id));
    EXPECT_EQ(g[3], b.title);
    EXPECT_EQ(g[5], b.author);
    EXPECT_EQ(g[7], b.size);
    EXPECT_EQ(g[8], b.introductionMarkup);
    EXPECT_EQ(g[14], b.publisher);
    EXPECT_EQ(g[15], b.date);
}

// A listing match has 9 groups. Groups 1 and 2 joined must form the full post address, and group 1
// alone must be its prefix, which pins the id to group 2.
void expectListingEntry(const Groups& g, const Book& b, const std::string& root) {
    SCOPED_TRACE(u8(b.title));
    ASSERT_EQ(g.size(), 10u);
    EXPECT_EQ(g[1] + g[2], root + "/post/" + std::to_string(b.id));
    EXPECT_EQ(g[1], root + "/post/");
    EXPECT_EQ(g[3], b.title);
    EXPECT_EQ(g[5], b.author);
    EXPECT_EQ(g[6], b.size);
    EXPECT_EQ(g[7], b.introductionMarkup);
    EXPECT_EQ(g[8], b.publisher);
    EXPECT_EQ(g[9], b.date);
}

TEST(Source0Pages, KeywordResultsSpanTheirPagesWithTheLastPageLink) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    // The keywords include one with a space and a plain ASCII one. Each must have at least one
    // catalogue hit.
    const std::string keywords[] = {u8"雪夜行舟"_gbk, u8"夜航 西行"_gbk, u8"青铜"_gbk, "ab", u8"星河"_gbk};
    for (const std::string& keyword : keywords) {
        SCOPED_TRACE(u8(keyword));
        const auto hits = c.siteSearch(0, keyword);
        ASSERT_FALSE(hits.empty());
        // pageCount turns the number of hits into a number of result pages. When there is more
        // than one page, the last-page link carries that number in its group 2.
        const int pages = Catalogue::pageCount(hits.size());
        // The first request goes to /index.php and the later ones to /?keyword=…&page=, so both
        // address forms must serve results.
        const Fetched first = get(kSite, "/index.php?keyword=" + encodeUtf8(keyword, false));
        ASSERT_EQ(first.status, 200);
        const auto last = matchAll(sources::source0::lastResultPagePattern(), first.body);
        if (pages == 1) {
            EXPECT_TRUE(last.empty()) << "a result of one page has no 尾页 link";
        } else {
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(text::atoiText(last[0][2]), pages);
        }
        // The first query shows page 1 itself.
        const auto firstEntries = matchAll(sources::source0::searchEntryPattern(root), first.body);
        // Page 1 holds pageSize entries, or every hit when there are fewer.
        ASSERT_EQ(firstEntries.size(), std::min<std::size_t>(hits.size(), Catalogue::pageSize));

        std::vector<Groups> all;
        // Joining pages 1 through pages must reproduce the catalogue's hits in their exact order,
        // with nothing missing or repeated across page boundaries.
        for (int page = 1; page <= pages; ++page) {
            const Fetched p = get(kSite, "/?keyword=" + encodeUtf8(keyword, false) + "&page=" + std::to_string(page));
            ASSERT_EQ(p.status, 200);
            for (auto& g : matchAll(sources::source0::searchEntryPattern(root), p.body)) all.push_back(g);
        }
        ASSERT_EQ(all.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) expectSearchEntry(all[i], *hits[i], root);
    }
}

TEST(Source0Pages, CategoryPagesGiveTheirPageCountAndListings) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    for (const Category& cat : c.categories(0)) {
        SCOPED_TRACE(cat.path);
        const int pages = c.categoryPageCount(0, cat.index);
        const Fetched first = get(kSite, cat.path);
        ASSERT_EQ(first.status, 200);
        const auto last = matchAll(sources::source0::categoryLastPagePattern(root), first.body);
        // Categories with lastPageLink show a last-page link whose group 2 is the page count. The
        // others show only numbered page links, and the first of those must give the count.
        if (cat.lastPageLink) {
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(text::atoiText(last[0][2]), pages);
        } else {
            EXPECT_TRUE(last.empty());
            const auto links = matchAll(sources::source0::categoryPageLinksPattern(root), first.body);
            ASSERT_FALSE(links.empty());
            EXPECT_EQ(text::atoiText(links[0][2]), pages);
        }
        // Checks the first, middle and last pages. For 12 pages that is 1, 6 and 12; for 1 page it
        // is the same page three times.
        for (int page : {1, (pages + 1) / 2, pages}) {
            SCOPED_TRACE(page);
            const Fetched p = get(kSite, cat.path + "/page/" + std::to_string(page));
            const auto entries = matchAll(sources::source0::listingPattern(root), p.body);
            const auto books = c.categoryPage(0, cat.index, page);
            ASSERT_EQ(entries.size(), books.size());
            for (std::size_t i = 0; i < books.size(); ++i) expectListingEntry(entries[i], *books[i], root);
        }
    }
    // Pins one category's size: category index 6 must span twelve pages.
    EXPECT_EQ(c.categoryPageCount(0, 6), 12) << "/sort/55 has twelve pages";
}

TEST(Source0Pages, BookPagesShowTheCoverInEitherFormAndDownloadPagesTheMirrors) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    struct Seen {
        bool form1 = false, form2 = false, none = false, broken = false, png = false, jpeg = false;
    } seen;
    for (const Book& b : c.books(0)) {
        if (b.id > 1040) break;  // enough to meet every kind of cover
        SCOPED_TRACE(u8(b.title));
        const Fetched page = get(kSite, "/post/" + std::to_string(b.id));
        ASSERT_EQ(page.status, 200);
        const auto byImage = matchAll(sources::source0::coverImagePattern(), page.body);
        const auto byLink = matchAll(sources::source0::coverLinkPattern(), page.body);
        // Form 1 pages show the cover as an image, form 2 pages only as a link. The image match is
        // used when both are present, and the cover is empty when neither is.
        std::string cover = !byImage.empty() ? byImage[0][1] : !byLink.empty() ? byLink[0][1] : "";
        if (b.cover == CoverKind::none) {
            EXPECT_EQ(cover, "");
            seen.none = true;
            continue;
        }
        // A missing image match must coincide exactly with coverForm 2.
        EXPECT_EQ(byImage.empty(), b.coverForm == 2);
        (b.coverForm == 1 ? seen.form1 : seen.form2) = true;
        // The cover must be an absolute address under this site's root, so the root can be cut off
        // and the path fetched.
        ASSERT_EQ(cover.rfind(root, 0), 0u) << cover;
        const Fetched picture = get(kSite, cover.substr(root.size()));
        // A broken cover answers 404 with an HTML page. A png cover answers 200 and starts with
        // the PNG signature, and any other cover answers 200 with the JPEG start bytes.
        if (b.cover == CoverKind::broken) {
            EXPECT_EQ(picture.status, 404);
            EXPECT_NE(picture.body.find("<html>"), std::string::npos);
            seen.broken = true;
        } else if (b.cover == CoverKind::png) {
            EXPECT_EQ(picture.status, 200);
            EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
            seen.png = true;
        } else {
            EXPECT_EQ(picture.status, 200);
            EXPECT_EQ(picture.body.substr(0, 3), "\xFF\xD8\xFF");
            seen.jpeg = true;
        }
    }
    // Every cover kind and both forms must occur among the books checked, so the id limit cannot
    // leave a branch untested.
    EXPECT_TRUE(seen.form1 && seen.form2 && seen.none && seen.broken && seen.png && seen.jpeg);
}

TEST(Source0Pages, TheFirstMirrorServesTheBooksFile) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    for (int id : {1001, 1002, 1005}) {  // a .txt, a .rar with a space in its name, a .txt
        const Book& b = *c.findBook(0, id);
        SCOPED_TRACE(u8(b.title));
        const Fetched page = get(kSite, "/download.php?id=" + std::to_string(id));
        const auto mirrors = matchAll(sources::source0::mirrorPattern(), page.body);
        // Exactly one mirror match is expected, and its groups 1 and 2 are two addresses for the
        // same file.
        ASSERT_EQ(mirrors.size(), 1u);
        // The file name is the GBK title plus .txt or .rar, chosen by the book's file kind.
        const std::string name = b.title + (b.file == FileKind::txt ? ".txt" : ".rar");
        EXPECT_EQ(mirrors[0][1], root + "/files/" + name);
        // Requested the way the downloader does: the path after the host,
        // every byte of its UTF-8 form percent-encoded, "/" included.
        const Fetched file = get(kSite, "/" + encodeUtf8(mirrors[0][1].substr(root.size() + 1), true));
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, siteFile(0, name).value());
        // The second mirror address must serve the same bytes as the first.
        EXPECT_EQ(get(kSite, "/" + encodeUtf8(mirrors[0][2].substr(root.size() + 1), true)).body, file.body);
    }
    // An empty id still answers 200 but offers no mirror.
    const Fetched unknown = get(kSite, "/download.php?id=");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_TRUE(matchAll(sources::source0::mirrorPattern(), unknown.body).empty());
}

TEST(Source0Pages, LinksFollowTheHostTheRequestNamed) {
    const std::string root = sharedSites().root(kSite);
    const std::string port = root.substr(root.rfind(':') + 1);
    // The Host header names localhost instead of the address in root. The page's cover address
    // must then use localhost with the same port.
    const Fetched page = get(kSite, "/post/1003", {{"Host", "localhost:" + port}});
    const auto covers = matchAll(sources::source0::coverImagePattern(), page.body);
    const auto links = matchAll(sources::source0::coverLinkPattern(), page.body);
    // links.at throws when neither form matched, which fails the test instead of reading an empty
    // vector.
    const std::string cover = covers.empty() ? links.at(0)[1] : covers[0][1];
    EXPECT_EQ(cover.rfind("http://localhost:" + port + "/cover/", 0), 0u) << cover;
}

}  // namespace
}  // namespace kestrune::sites::testing
