// The 听涛书库 stand-in, read with the patterns of its example descriptor
// (data/examples/sites/tingtao.toml): every card, page count, cover and file
// link comes out as the catalogue says.
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites_fixture.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

// The name the fetch helpers use for this site; the catalogue calls it number 3.
const std::string kSite = "source3";

// As in the example descriptor, with {root} put in.
std::string cardPattern(const std::string& root) {
    // The "(" that ends the head literal opens group 1, which closes after "/novel/". Group 1 is
    // therefore the root plus "/novel/", and the root is spliced between the two GBK literals.
    return u8R"re(<article class="novel-card">\s+<h3 class="novel-title"><a href="()re"_gbk + root +
           u8R"re(/novel/)([0-9]+)">(.*?)</a></h3>\s+<p class="byline">著者 / <b>(.*?)</b></p>\s+<ul class="facts"><li data-k="size">(.*?)</li><li data-k="date">(.*?)</li><li data-k="uploader">(.*?)</li></ul>\s+<section class="blurb">([\s\S]*?)</section>)re"_gbk;
}
// The data-pages attribute holds the number of pages itself, not the index of the last page.
const std::string kLastPage = R"re(<nav class="pager" data-pages="([0-9]+)">)re";
// Captures the second number, the shelf's page total, from the shelf's page line.
const std::string kShelfPages = u8R"re(<div class="shelf-pages">第 [0-9]+ / ([0-9]+) 页)re"_gbk;
// The cover address comes from the data-original attribute.
const std::string kCover = R"re(<figure class="jacket"><img data-original="(.*?)")re";
// Only the first entry of the file list is captured.
const std::string kFileLink = R"re(<ol class="file-list">\s+<li><a rel="nofollow" href="(.*?)">)re";

// 9 groups are the whole match plus the 8 captures of cardPattern, in the order the card shows
// them.
void expectCard(const Groups& g, const Book& b, const std::string& root) {
    SCOPED_TRACE(u8(b.title));
    ASSERT_EQ(g.size(), 9u);
    EXPECT_EQ(g[1], root + "/novel/");
    EXPECT_EQ(g[2], std::to_string(b.id));
    EXPECT_EQ(g[3], b.title);
    EXPECT_EQ(g[4], b.author);
    EXPECT_EQ(g[5], b.size);
    EXPECT_EQ(g[6], b.date);
    EXPECT_EQ(g[7], b.publisher);
    EXPECT_EQ(g[8], b.introductionMarkup);
}

// A one-page result has no pager; otherwise the pager gives the page count. The first answer,
// asked without p, holds at most ten cards. Pages 1 to pages, asked with &p=, together hold every
// hit in catalogue order.
TEST(Source3Pages, KeywordResultsSpanTheirPagesWithThePager) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    struct Case {
        std::string keyword;
        std::size_t hits;
    };
    for (const Case& k : {Case{u8"听涛夜话"_gbk, 1}, Case{u8"潮声"_gbk, 13}, Case{u8"渔火"_gbk, 3}}) {
        SCOPED_TRACE(u8(k.keyword));
        const auto hits = c.siteSearch(3, k.keyword);
        ASSERT_EQ(hits.size(), k.hits);
        const int pages = Catalogue::pageCount(hits.size());
        const Fetched first = get(kSite, "/search?q=" + encodeUtf8(k.keyword, false));
        ASSERT_EQ(first.status, 200);
        const std::string firstText = pageText(kSite, first);
        const auto last = matchAll(kLastPage, firstText);
        if (pages == 1) {
            EXPECT_TRUE(last.empty()) << "a result of one page has no pager";
        } else {
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(text::atoiText(last[0][1]), pages);
        }
        EXPECT_EQ(matchAll(cardPattern(root), firstText).size(), std::min(hits.size(), std::size_t{10}));
        std::vector<Groups> all;
        for (int page = 1; page <= pages; ++page) {
            const Fetched p = get(kSite, "/search?q=" + encodeUtf8(k.keyword, false) + "&p=" + std::to_string(page));
            ASSERT_EQ(p.status, 200);
            for (auto& g : matchAll(cardPattern(root), pageText(kSite, p))) all.push_back(g);
        }
        ASSERT_EQ(all.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) expectCard(all[i], *hits[i], root);
    }
}

TEST(Source3Pages, ShelvesGiveTheirPageCountAndListings) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    ASSERT_EQ(c.categories(3).size(), 4u);
    // The message names the shelf that index 0 stands for.
    EXPECT_EQ(c.categoryPageCount(3, 0), 6) << "/shelf/gufeng has six pages";
    for (const Category& cat : c.categories(3)) {
        SCOPED_TRACE(cat.path);
        const int pages = c.categoryPageCount(3, cat.index);
        const Fetched first = get(kSite, cat.path);
        ASSERT_EQ(first.status, 200);
        const auto count = matchAll(kShelfPages, pageText(kSite, first));
        ASSERT_EQ(count.size(), 1u);
        EXPECT_EQ(text::atoiText(count[0][1]), pages);
        // Checks the first and last page through ?page=; a one-page shelf is checked once for each
        // entry of the list.
        for (int page : {1, pages}) {
            SCOPED_TRACE(page);
            const Fetched p = get(kSite, cat.path + "?page=" + std::to_string(page));
            const auto cards = matchAll(cardPattern(root), pageText(kSite, p));
            const auto books = c.categoryPage(3, cat.index, page);
            ASSERT_EQ(cards.size(), books.size());
            for (std::size_t i = 0; i < books.size(); ++i) expectCard(cards[i], *books[i], root);
        }
    }
    // Page 0 and an unknown shelf both answer 404.
    EXPECT_EQ(get(kSite, "/shelf/gufeng?page=0").status, 404);
    EXPECT_EQ(get(kSite, "/shelf/nosuch").status, 404);
}

TEST(Source3Pages, BookPagesShowTheCoverAndFileListsTheBooksOwnFile) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    bool png = false, jpeg = false, broken = false, none = false, txt = false, rar = false;
    for (const Book& b : c.books(3)) {
        // This is a break, not a continue: the walk ends at the first book past 4020. The check
        // after the loop fails if that range misses a cover or file kind.
        if (b.id > 4020) break;  // enough to meet every kind of cover and file
        SCOPED_TRACE(u8(b.title));
        const Fetched page = get(kSite, "/novel/" + std::to_string(b.id));
        ASSERT_EQ(page.status, 200);
        const auto cover = matchAll(kCover, pageText(kSite, page));
        if (b.cover == CoverKind::none) {
            EXPECT_TRUE(cover.empty());
            none = true;
        } else {
            ASSERT_EQ(cover.size(), 1u);
            ASSERT_EQ(cover[0][1].rfind(root, 0), 0u) << cover[0][1];
            // The path after the root is requested. A broken cover must answer 404; otherwise the
            // body must begin with its kind's signature.
            const Fetched picture = get(kSite, cover[0][1].substr(root.size()));
            if (b.cover == CoverKind::broken) {
                EXPECT_EQ(picture.status, 404);
                broken = true;
            } else if (b.cover == CoverKind::png) {
                EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
                png = true;
            } else {
                EXPECT_EQ(picture.body.substr(0, 3), "\xFF\xD8\xFF");
                jpeg = true;
            }
        }
        const Fetched list = get(kSite, "/getfile?no=" + std::to_string(b.id));
        const auto link = matchAll(kFileLink, pageText(kSite, list));
        ASSERT_EQ(link.size(), 1u);
        // The file name is the title plus an extension chosen by file kind. The link must be root
        // + "/dl/" + id + "/" + name.
        const std::string name = b.title + (b.file == FileKind::txt ? ".txt" : ".rar");
        EXPECT_EQ(link[0][1], root + "/dl/" + std::to_string(b.id) + "/" + name);
        (b.file == FileKind::txt ? txt : rar) = true;
        // Requested the way the downloader does: every byte of the path's
        // UTF-8 form percent-encoded.
        const Fetched file = get(kSite, "/" + encodeUtf8(link[0][1].substr(root.size() + 1), true));
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, siteFile(3, name).value());
    }
    EXPECT_TRUE(png && jpeg && broken && none && txt && rar);

    // The file of another book, or of none, is not served under a book's number.
    const Book& first = *c.findBook(3, 4001);
    // The same file asked for under another book's number is refused.
    EXPECT_EQ(get(kSite, "/dl/4002/" + encodeUtf8(first.title + ".rar", true)).status, 404);
    EXPECT_EQ(get(kSite, "/dl/4001/" + encodeUtf8(first.title + ".rar", true)).status, 200);
    // A "status-503" segment before the name makes the answer 503, as the expectation here
    // requires.
    EXPECT_EQ(get(kSite, "/dl/4001/status-503/" + encodeUtf8(first.title + ".rar", true)).status, 503);
    // A file list asked for with an unknown number yields no link.
    EXPECT_TRUE(matchAll(kFileLink, pageText(kSite, get(kSite, "/getfile?no=9"))).empty());
}

}  // namespace
}  // namespace kestrune::sites::testing
