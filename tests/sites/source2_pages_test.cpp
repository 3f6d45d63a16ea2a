// The 久久小说 stand-in (HTTPS, UTF-8 pages) read through the program's own
// patterns.
#include "site_patterns.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites_fixture.h"
#include "sources/listing_cleanup.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

// The name the fetch helpers (get, post, pageText) use for this site; the catalogue calls the same
// site by number 2.
const std::string kSite = "source2";

// Converts a UTF-8 literal to GBK, the form in which the catalogue and the patterns compare text.
// The cast only turns char8_t into char for the converter.
std::string gbk(const char8_t* s) { return text::gbkFromUtf8(reinterpret_cast<const char*>(s)); }

// Builds the search body that the program sends. The keyword is run through encodeUtf8 and placed
// between the title or author head and tail. The author form also appends one more encoded value
// after its tail. The body is then posted to the site's search form path.
Fetched postForm(const std::string& keyword, SearchForm form) {
    const std::string encoded = encodeUtf8(keyword, true);
    const std::string body =
        form == SearchForm::title
            ? std::string(sources::source2::kTitleBodyHead) + encoded + std::string(sources::source2::kTitleBodyTail)
            : std::string(sources::source2::kAuthorBodyHead) + encoded +
                  std::string(sources::source2::kAuthorBodyTail) + encodeUtf8(u8"搜索"_gbk, true);
    return post(kSite, std::string(sources::source2::kSearchFormPath), body);
}

// For each case, the catalogue's own search for site 2 gives the expected hits. The first answer
// must state that count exactly once and carry a last-page link. Walking every page behind that
// link must yield every hit, in catalogue order, with its fields.
TEST(Source2Pages, SearchAnswersCarryHitCountAndLastPageAndResultPagesHoldEveryHit) {
    const Catalogue& c = Catalogue::get();
    const struct {
        const char8_t* keyword;
        SearchForm form;
        // The hit counts vary so that the pager and the page walk are checked at several page
        // counts, including a single hit.
        std::size_t hits;
    } cases[] = {
        {u8"山河故人", SearchForm::title, 1},  {u8"长安", SearchForm::title, 9},    {u8"归途", SearchForm::title, 10},
        {u8"风起", SearchForm::title, 25},     {u8"烟火", SearchForm::title, 30},   {u8"千秋", SearchForm::title, 31},
        {u8"墨香居士", SearchForm::author, 1}, {u8"柳下风", SearchForm::author, 9}, {u8"长安", SearchForm::author, 2}};
    for (const auto& tc : cases) {
        const std::string keyword = gbk(tc.keyword);
        SCOPED_TRACE(u8(keyword) + (tc.form == SearchForm::title ? " (title)" : " (author)"));
        const auto hits = c.siteSearch(2, keyword, tc.form);
        ASSERT_EQ(hits.size(), tc.hits);
        const Fetched answer = postForm(keyword, tc.form);
        ASSERT_EQ(answer.status, 200);
        const std::string page = pageText(kSite, answer);
        // The flags are multiline off and quotePlaceholder on. matchAll takes them in that order,
        // as the SitePattern fields are passed in the other tests.
        const auto count = matchAll(sources::source2::hitCountPattern(), page, false, true);
        ASSERT_EQ(count.size(), 1u);
        // The count is group 2, as decimal text.
        EXPECT_EQ(count[0][2], std::to_string(tc.hits));
        const auto last = matchAll(sources::source2::lastPagePattern(), page);
        ASSERT_FALSE(last.empty());
        const std::string link = last[0][1];
        const int pages = Catalogue::pageCount(hits.size());
        // Pages are numbered from zero, so the link ends in the index of the last page. For
        // example, if pageCount gives 3, the link must end in "-2.html".
        ASSERT_EQ(link.substr(link.rfind('-')), "-" + std::to_string(pages - 1) + ".html");

        std::vector<Groups> all;
        // The prefix keeps everything up to and including the last '-'. Page k is therefore prefix
        // + k + ".html", and the walk ends on the page the last-page link names.
        const std::string prefix = link.substr(0, link.rfind('-') + 1);
        for (int k = 0; k < pages; ++k) {
            const Fetched p = get(kSite, prefix + std::to_string(k) + ".html");
            ASSERT_EQ(p.status, 200);
            for (auto& g : matchAll(sources::source2::searchEntryPattern(), pageText(kSite, p))) all.push_back(g);
        }
        // Entries are gathered in page order and must line up one to one with the catalogue's
        // hits.
        ASSERT_EQ(all.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const Book& b = *hits[i];
            const Groups& g = all[i];
            SCOPED_TRACE(u8(b.title));
            // 16 groups are the whole match plus 15 captures; only groups 3, 5, 6, 8, 13 and 15
            // are checked.
            ASSERT_EQ(g.size(), 16u);
            EXPECT_EQ(g[3], "/book/" + std::to_string(b.id) + ".html");
            // Title and author go through cleanListingText, as the program cleans listing cells.
            // Introduction markup, size and date must match unchanged.
            EXPECT_EQ(cleanListingText(g[5]), b.title);
            EXPECT_EQ(cleanListingText(g[6]), b.author);
            EXPECT_EQ(g[8], b.introductionMarkup);
            EXPECT_EQ(g[13], b.size);
            EXPECT_EQ(g[15], b.date);
        }
    }
}

// Answers that lack a piece, which the program's readers have to tolerate.
TEST(Source2Pages, SomeAnswersLackThePagerOrTheHitCount) {
    // A result of one page: the hit count and the entries, no pager.
    for (const auto& [keyword, entries] : {std::pair{u8"孤帆远影"_gbk, 2u}, std::pair{u8"砚台"_gbk, 1u}}) {
        SCOPED_TRACE(u8(keyword));
        const std::string page = pageText(kSite, postForm(keyword, SearchForm::title));
        EXPECT_EQ(matchAll(sources::source2::hitCountPattern(), page, false, true).size(), 1u);
        EXPECT_TRUE(matchAll(sources::source2::lastPagePattern(), page).empty());
        EXPECT_EQ(matchAll(sources::source2::searchEntryPattern(), page).size(), entries);
    }

    // This answer has a pager but no hit count, so a reader cannot take the count as always
    // present.
    const std::string uncounted = pageText(kSite, postForm(u8"断章残篇"_gbk, SearchForm::title));
    EXPECT_TRUE(matchAll(sources::source2::hitCountPattern(), uncounted, false, true).empty());
    EXPECT_EQ(matchAll(sources::source2::lastPagePattern(), uncounted).size(), 1u);

    // An author search with no match shows neither a count nor a pager.
    const std::string none = pageText(kSite, postForm(u8"无此书名"_gbk, SearchForm::author));
    EXPECT_TRUE(matchAll(sources::source2::hitCountPattern(), none, false, true).empty());
    EXPECT_TRUE(matchAll(sources::source2::lastPagePattern(), none).empty());
}

TEST(Source2Pages, CategoryPagesGiveTheirTotalAndListings) {
    const Catalogue& c = Catalogue::get();
    // Both flags must end up set, so that both date forms are met in the listings checked.
    bool sawWrapped = false, sawBare = false;
    for (const Category& cat : c.categories(2)) {
        SCOPED_TRACE(cat.path);
        const int pages = c.categoryPageCount(2, cat.index);
        const Fetched first = get(kSite, cat.path);
        ASSERT_EQ(first.status, 200);
        const auto total = matchAll(sources::source2::categoryTotalPattern(), pageText(kSite, first));
        ASSERT_EQ(total.size(), 1u);
        EXPECT_EQ(total[0][1], std::to_string(cat.bookIds.size()));
        // Checks the first page, the second and the last. Page 2 is skipped when it is past the
        // end, and a one-page category checks page 1 twice.
        for (int page : {1, 2, pages}) {
            if (page > pages) continue;
            SCOPED_TRACE(page);
            // Page 1 is the category path itself. Later pages live under it as "index_N.html", for
            // example cat.path + "index_2.html".
            const Fetched p = page == 1 ? first : get(kSite, cat.path + "index_" + std::to_string(page) + ".html");
            ASSERT_EQ(p.status, 200);
            const auto entries = matchAll(sources::source2::listingPattern(), pageText(kSite, p));
            const auto books = c.categoryPage(2, cat.index, page);
            ASSERT_EQ(entries.size(), books.size());
            for (std::size_t i = 0; i < books.size(); ++i) {
                const Book& b = *books[i];
                const Groups& g = entries[i];
                SCOPED_TRACE(u8(b.title));
                // 14 groups are the whole match plus 13 captures.
                ASSERT_EQ(g.size(), 14u);
                EXPECT_EQ(g[1], "/book/" + std::to_string(b.id) + ".html");
                EXPECT_EQ(g[4], b.title);
                // A wrapped date has a GBK prefix before the date and a closing bracket after it;
                // a bare one is the date alone.
                if (b.dateWrapped) {
                    EXPECT_EQ(g[8], u8"[发布于"_gbk + b.date + "]");
                    sawWrapped = true;
                } else {
                    EXPECT_EQ(g[8], b.date);
                    sawBare = true;
                }
                EXPECT_EQ(g[9], b.introductionMarkup);
                // Spacing is ignored for author and size; every space is removed on both sides
                // before comparing.
                EXPECT_EQ(text::removeSpaces(g[10]), text::removeSpaces(b.author));
                EXPECT_EQ(text::removeSpaces(g[12]), text::removeSpaces(b.size));
            }
        }
    }
    EXPECT_TRUE(sawWrapped && sawBare);
    EXPECT_EQ(c.categories(2)[1].bookIds.size(), 0u) << "/txt/Lsjs/ is the empty category";
}

// Follows the download path the program takes: book page, its cover, the address list, the
// download page, the rar link, the redirect, and finally the file.
TEST(Source2Pages, BookDownloadAndRedirectLeadToTheArchive) {
    const Catalogue& c = Catalogue::get();
    const std::string root = sharedSites().root(kSite);
    for (int id : {3001, 3021}) {  // 3021's title has a space
        const Book& b = *c.findBook(2, id);
        SCOPED_TRACE(u8(b.title));
        const std::string bookPage = pageText(kSite, get(kSite, "/book/" + std::to_string(id) + ".html"));
        const auto cover = matchAll(sources::source2::coverPattern(), bookPage);
        if (b.cover == CoverKind::none) {
            EXPECT_TRUE(cover.empty());
        } else {
            ASSERT_EQ(cover.size(), 1u);
            // rfind with position 0 is a prefix test; the cover URL must be absolute under root +
            // "/cover/".
            EXPECT_EQ(cover[0][2].rfind(root + "/cover/", 0), 0u) << cover[0][2];
        }
        const auto address = matchAll(sources::source2::addressListPattern(), bookPage);
        ASSERT_FALSE(address.empty());
        const std::string downloadPage = pageText(kSite, get(kSite, address[0][1]));
        const auto rar = matchAll(sources::source2::rarLinkPattern(), downloadPage);
        ASSERT_FALSE(rar.empty());
        const Fetched redirect = get(kSite, rar[0][1]);
        // The rar link answers with a redirect rather than the file.
        EXPECT_EQ(redirect.status, 302);
        auto location = redirect.headers.find("Location");
        ASSERT_NE(location, redirect.headers.end());
        // Raw UTF-8 in the header, as the program reads it.
        EXPECT_EQ(location->second, root + "/files/" + text::utf8FromGbk(b.title) + ".zip");
        // Converting the UTF-8 location back to GBK gives the catalogue's bytes. Swapping the text
        // after the last '.' for "rar" then gives the address of the file that is actually served.
        const std::string target = text::gbkFromUtf8(location->second);
        const std::string rarAddress = target.substr(0, target.rfind('.')) + ".rar";
        // Drops the root and its following '/', percent-encodes the rest, and asks for it. The
        // body must equal the site file named title + ".rar".
        const Fetched file = get(kSite, "/" + encodeUtf8(rarAddress.substr(root.size() + 1), true));
        ASSERT_EQ(file.status, 200);
        EXPECT_EQ(file.body, siteFile(2, b.title + ".rar").value());
    }
}

// Fetches cover pictures through the site's own root and checks each picture's first bytes against
// its cover kind.
TEST(Source2Pages, CoverPicturesAreServedOverHttps) {
    const Catalogue& c = Catalogue::get();
    int checked = 0;
    for (const Book& b : c.books(2)) {
        // Only books whose cover is png or jpeg are fetched; a cover of kind none or broken would
        // give nothing to compare.
        if (b.cover != CoverKind::png && b.cover != CoverKind::jpeg) continue;
        const auto cover = matchAll(sources::source2::coverPattern(),
                                    pageText(kSite, get(kSite, "/book/" + std::to_string(b.id) + ".html")));
        ASSERT_EQ(cover.size(), 1u);
        // The cover URL with the root cut off is the path to request.
        const Fetched picture = get(kSite, cover[0][2].substr(sharedSites().root(kSite).size()));
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.body.substr(0, 2), b.cover == CoverKind::png ? "\x89P" : "\xFF\xD8");
        // Stops after four pictures. The check below fails if the site has fewer than four such
        // books.
        if (++checked == 4) break;
    }
    EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace kestrune::sites::testing
