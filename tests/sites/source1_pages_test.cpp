// The 奇书网 stand-in and its download host read through the program's own
// patterns.
#include "site_patterns.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites_fixture.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

const std::string kSite = "source1";

// Removes the highlight tags that search results put around the keyword, so an entry's title can
// be compared with the catalogue's title.
std::string withoutHighlight(const std::string& title) {
    return text::replaceAll(text::replaceAll(title, sources::source1::kHighlightOpen, ""),
                            sources::source1::kHighlightClose, "");
}

// Search results and listings share one pattern of 8 groups. Group 5 is a relative book path, and
// group 6 is only checked to start under this site's root.
void expectEntry(const Groups& g, const Book& b, const std::string& root) {
    SCOPED_TRACE(u8(b.title));
    ASSERT_EQ(g.size(), 9u);
    EXPECT_EQ(g[1], b.author);
    EXPECT_EQ(g[2], b.size);
    EXPECT_EQ(g[4], b.date);
    EXPECT_EQ(g[5], "/book/" + std::to_string(b.id) + ".html");
    EXPECT_EQ(g[6].rfind(root + "/", 0), 0u) << g[6];
    EXPECT_EQ(withoutHighlight(g[7]), b.title);
    EXPECT_EQ(g[8], b.introductionMarkup);
}

TEST(Source1Pages, TheSearchFormAnswersHitCountAndSearchIdAndResultPagesHoldEveryHit) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    const struct {
        const char8_t* keyword;
        std::size_t hits;
    } cases[] = {{u8"玲珑", 1},  {u8"剑歌", 7},  {u8"海棠", 9},  {u8"青云", 10},
                 {u8"苍穹", 11}, {u8"明月", 20}, {u8"烽火", 21}, {u8"江湖", 35}};
    for (const auto& tc : cases) {
        const std::string keyword = text::gbkFromUtf8(reinterpret_cast<const char*>(tc.keyword));
        SCOPED_TRACE(u8(keyword));
        const auto hits = c.siteSearch(1, keyword);
        ASSERT_EQ(hits.size(), tc.hits);
        // The search is a form post. Its body puts the GBK keyword, with every byte
        // percent-encoded, between the fixed head and tail.
        const Fetched answer = post(kSite, std::string(sources::source1::kSearchFormPath),
                                    std::string(sources::source1::kSearchBodyHead) + encodeGbk(keyword) +
                                        std::string(sources::source1::kSearchBodyTail));
        ASSERT_EQ(answer.status, 200);
        const auto count = matchAll(sources::source1::hitCountPattern(), answer.body);
        ASSERT_FALSE(count.empty());
        EXPECT_EQ(text::atoiText(count[0][1]), static_cast<long long>(tc.hits));
        // The answer carries a search id that every result page request needs, so the id must not
        // be empty.
        const auto id = matchAll(sources::source1::searchIdPattern(), answer.body);
        ASSERT_FALSE(id.empty());
        ASSERT_FALSE(id[0][1].empty());

        std::vector<Groups> all;
        // Result pages are indexed from 0 here, whereas category pages start at 1.
        for (int index = 0; index < Catalogue::pageCount(hits.size()); ++index) {
            const Fetched page = get(kSite, std::string(sources::source1::kResultPagePath) + std::to_string(index) +
                                                std::string(sources::source1::kResultPageSearchId) + id[0][1]);
            ASSERT_EQ(page.status, 200);
            const auto entries = matchAll(sources::source1::searchEntryPattern(), page.body);
            EXPECT_LE(entries.size(), 10u);
            all.insert(all.end(), entries.begin(), entries.end());
        }
        // The joined pages must reproduce the catalogue's hits in order.
        ASSERT_EQ(all.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) expectEntry(all[i], *hits[i], root);
    }
}

TEST(Source1Pages, TitlesCarryTheHighlightAroundTheKeyword) {
    const std::string keyword = u8"明月"_gbk;
    const Fetched answer = post(kSite, std::string(sources::source1::kSearchFormPath),
                                std::string(sources::source1::kSearchBodyHead) + encodeGbk(keyword) +
                                    std::string(sources::source1::kSearchBodyTail));
    const auto entries = matchAll(sources::source1::searchEntryPattern(), answer.body);
    ASSERT_FALSE(entries.empty());
    // The first hit's title contains the keyword twice. Each occurrence is wrapped in the
    // highlight tags, and the one character between them is left bare.
    EXPECT_EQ(entries[0][7],
              "<font color='red'>" + keyword + "</font>" + u8"照"_gbk + "<font color='red'>" + keyword + "</font>");
}

TEST(Source1Pages, AKeywordWithoutHitsAnswersWithoutACount) {
    const Fetched answer = post(kSite, std::string(sources::source1::kSearchFormPath),
                                std::string(sources::source1::kSearchBodyHead) + encodeGbk(u8"无此书名"_gbk) +
                                    std::string(sources::source1::kSearchBodyTail));
    // A search with no hits still answers 200; the page just has no count and no entries.
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(matchAll(sources::source1::hitCountPattern(), answer.body).empty());
    EXPECT_TRUE(matchAll(sources::source1::searchEntryPattern(), answer.body).empty());
}

TEST(Source1Pages, CategoryPagesGiveTheirPageCountAndListings) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    for (const Category& cat : c.categories(1)) {
        SCOPED_TRACE(cat.path);
        const int pages = c.categoryPageCount(1, cat.index);
        const Fetched first = get(kSite, cat.path);
        ASSERT_EQ(first.status, 200);
        const auto count = matchAll(sources::source1::categoryPagesPattern(), first.body);
        ASSERT_FALSE(count.empty());
        EXPECT_EQ(text::atoiText(count[0][1]), pages);
        // Checks the first, second and last pages. The second is skipped when a category has a
        // single page, and with two pages the last page is checked twice.
        for (int page : {1, 2, pages}) {
            if (page > pages) continue;
            SCOPED_TRACE(page);
            // Page 1 reuses the category's first fetch. Later pages are index_N.html under the
            // category path.
            const Fetched p = page == 1 ? first : get(kSite, cat.path + "index_" + std::to_string(page) + ".html");
            ASSERT_EQ(p.status, 200);
            const auto entries = matchAll(sources::source1::listingPattern(), p.body);
            const auto books = c.categoryPage(1, cat.index, page);
            ASSERT_EQ(entries.size(), books.size());
            for (std::size_t i = 0; i < books.size(); ++i) {
                expectEntry(entries[i], *books[i], root);
                // Unlike search results, group 7 must equal the title without any stripping.
                EXPECT_EQ(entries[i][7], books[i]->title) << "no highlight in listings";
            }
        }
    }
    // Category 0 must span 37 pages.
    EXPECT_EQ(c.categoryPageCount(1, 0), 37);
    // index_ with no page number is not a page, so it answers 404.
    EXPECT_EQ(get(kSite, "/xuanhuan/index_.html").status, 404);
}

TEST(Source1Pages, BookPagesShowTheCoverInThePictureBlock) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    int withCover = 0, without = 0;
    for (const Book& b : c.books(1)) {
        if (b.id > 2030) break;
        SCOPED_TRACE(u8(b.title));
        const Fetched page = get(kSite, "/book/" + std::to_string(b.id) + ".html");
        ASSERT_EQ(page.status, 200);
        const auto cover = matchAll(sources::source1::coverPattern(), page.body);
        if (b.cover == CoverKind::none) {
            EXPECT_TRUE(cover.empty());
            ++without;
            continue;
        }
        ASSERT_EQ(cover.size(), 1u);
        EXPECT_EQ(cover[0][1].rfind(root + "/cover/", 0), 0u) << cover[0][1];
        const Fetched picture = get(kSite, cover[0][1].substr(root.size()));
        // A broken cover answers 404 and any other cover 200. The picture bytes themselves are not
        // checked here.
        EXPECT_EQ(picture.status, b.cover == CoverKind::broken ? 404 : 200);
        ++withCover;
    }
    // Books with a cover and books without one must both occur up to id 2030.
    EXPECT_GT(withCover, 0);
    EXPECT_GT(without, 0);
}

TEST(Source1Pages, TheDownloadHostServesRarByTitle) {
    const Catalogue& c = Catalogue::get();
    for (int id : {2001, 2004, 2080}) {  // 2080 has a space in its title
        const Book& b = *c.findBook(1, id);
        SCOPED_TRACE(u8(b.title));
        // The title as the list shows it, after "/rar/", every byte encoded.
        const Fetched file =
            get("source1-download", "/" + encodeUtf8(std::string(sources::source1::kFilePath).substr(1) + b.title +
                                                         std::string(sources::source1::kFileExtension),
                                                     true));
        ASSERT_EQ(file.status, 200);
        // The body must start with the RAR 4 marker and equal the stored file byte for byte.
        EXPECT_EQ(file.body.substr(0, 7), std::string("Rar!\x1A\x07\x00", 7));
        EXPECT_EQ(file.body, siteFile(1, b.title + ".rar").value());
    }
    // An unknown title answers 404.
    EXPECT_EQ(get("source1-download", "/rar/" + encodeUtf8(u8"无此书名.rar"_gbk, true)).status, 404);
}

}  // namespace
}  // namespace kestrune::sites::testing
