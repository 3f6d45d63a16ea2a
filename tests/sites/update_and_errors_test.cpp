// The update page, pages no pattern may match, and the test controls.
#include "site_patterns.h"
#include "sites/catalogue.h"
#include "sites_fixture.h"
#include "text/gbk.h"
#include "update/update_site.h"

#include <gtest/gtest.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

// setUpdateVersions decides what the update page lists. Each case, including the empty one, must
// come back in the same order through versionPattern.
TEST(UpdatePage, ListsTheVersionsTheTestPublishes) {
    StandInSites& sites = sharedSites();
    const std::vector<std::vector<std::string>> cases = {{"1.3"}, {"1.2", "1.25", "1.3"}, {}};
    for (const auto& versions : cases) {
        SCOPED_TRACE(versions.size());
        sites.setUpdateVersions(versions);
        const Fetched page = get("update", std::string(update::kUpdatePagePath));
        ASSERT_EQ(page.status, 200);
        const auto found = matchAll(update::versionPattern(), pageText("update", page));
        ASSERT_EQ(found.size(), versions.size());
        for (std::size_t i = 0; i < versions.size(); ++i) EXPECT_EQ(found[i][1], versions[i]);
    }
    // Leaves the shared sites with two versions rather than the empty list of the last case.
    sites.setUpdateVersions({"1.2", "1.25"});
    // The page asked for with another p value answers 404.
    EXPECT_EQ(get("update", "/?p=356").status, 404);
}

struct Page {
    std::string site;
    std::string target;
    // An empty owner marks an error page, which must answer 404.
    std::string owner;  // the prefix of the patterns written for it
};

// A page of each kind the program reads, and error pages.
std::vector<Page> samplePages() {
    // The four entries without an owner are error pages; every other entry is a real page, named
    // with the prefix of its own patterns.
    return {
        {"source0", "/post/999999", ""},
        {"source1", "/book/1.html", ""},
        {"source2", "/cover/missing/3007.jpg", ""},
        {"update", "/nothing", ""},
        {"source0", "/index.php?keyword=" + encodeUtf8(u8"星河"_gbk, false), "source0"},
        {"source0", "/sort/27", "source0"},
        {"source0", "/sort/23", "source0"},
        {"source0", "/post/1001", "source0"},
        {"source0", "/post/1002", "source0"},
        {"source0", "/download.php?id=1001", "source0"},
        {"source1", "/xuanhuan/", "source1"},
        {"source1", "/book/2001.html", "source1"},
        {"source2", "/txt/Chuanyue/", "source2"},
        {"source2", "/book/3001.html", "source2"},
        {"source2", "/down/3001.html", "source2"},
        {"update", "/?p=357", "update"},
    };
}

// Error pages match nothing; neither does a page of one site under the
// patterns of another (a layout the patterns were not written for).
TEST(WrongPages, NoPatternMatchesAnErrorPageOrAnotherSitesPage) {
    // Every pattern is built with source0's root, and the same root is used for every page.
    const std::string root0 = sharedSites().root("source0");
    for (const Page& p : samplePages()) {
        SCOPED_TRACE(p.site + p.target);
        const Fetched fetched = get(p.site, p.target);
        EXPECT_EQ(fetched.status, p.owner.empty() ? 404 : 200);
        const std::string page = pageText(p.site, fetched);
        for (const kestrune::testing::SitePattern& pattern : kestrune::testing::everySitePattern(root0)) {
            // Skips only patterns whose name starts with the page's owner; an error page is tested
            // against every pattern.
            if (!p.owner.empty() && pattern.name.rfind(p.owner, 0) == 0) continue;
            EXPECT_TRUE(matchAll(pattern.text, page, pattern.multiline, pattern.quotePlaceholder).empty())
                << pattern.name;
        }
    }
}

// Once the layout switch is on, even the pages each site's own patterns were written for must
// match nothing.
TEST(WrongPages, AChangedLayoutMatchesNoPatternAtAll) {
    StandInSites& sites = sharedSites();
    const std::string root0 = sites.root("source0");
    sites.setLayoutChanged(true);
    struct Restore {
        StandInSites& s;
        ~Restore() { s.setLayoutChanged(false); }
    } restore{sites};
    std::vector<std::pair<std::string, Fetched>> pages;
    for (const Page& p : samplePages())
        if (!p.owner.empty()) pages.emplace_back(p.site + p.target, get(p.site, p.target));
    // Adds the two POSTed search answers, which samplePages, made of GET targets only, cannot
    // hold.
    pages.emplace_back("source1 search", post("source1", std::string(sources::source1::kSearchFormPath),
                                              std::string(sources::source1::kSearchBodyHead) + encodeGbk(u8"江湖"_gbk) +
                                                  std::string(sources::source1::kSearchBodyTail)));
    pages.emplace_back("source2 search",
                       post("source2", std::string(sources::source2::kSearchFormPath),
                            std::string(sources::source2::kTitleBodyHead) + encodeUtf8(u8"风起"_gbk, true) +
                                std::string(sources::source2::kTitleBodyTail)));
    for (const auto& [what, fetched] : pages) {
        SCOPED_TRACE(what);
        EXPECT_EQ(fetched.status, 200);
        // The site is the label up to the first '/' or space: "source0/post/1001" gives "source0",
        // and "source1 search" gives "source1".
        const std::string site = what.substr(0, what.find_first_of("/ "));
        // Bodies over 200 bytes stop a short or empty page from passing just because nothing can
        // match it.
        EXPECT_GT(fetched.body.size(), 200u);
        for (const kestrune::testing::SitePattern& pattern : kestrune::testing::everySitePattern(root0))
            EXPECT_TRUE(
                matchAll(pattern.text, pageText(site, fetched), pattern.multiline, pattern.quotePlaceholder).empty())
                << pattern.name;
    }
}

TEST(TestControls, TheLogKeepsMethodRawTargetBodyAndHeaderLines) {
    StandInSites& sites = sharedSites();
    // The log is shared by every test, so it is cleared before use.
    sites.clearLog();
    const std::string body = std::string(sources::source1::kSearchBodyHead) + "%B6%B7%C2%DE" +
                             std::string(sources::source1::kSearchBodyTail);
    post("source1", "/e/search/index.php", body);
    get("source0", "/%70%6F%73%74%2F1001");
    const auto log = sites.requestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].site, "source1");
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/e/search/index.php");
    EXPECT_EQ(log[0].body, body);
    EXPECT_NE(
        std::find(log[0].headers.begin(), log[0].headers.end(), "Content-Type: application/x-www-form-urlencoded"),
        log[0].headers.end());
    // The target is kept percent-encoded, exactly as sent.
    EXPECT_EQ(log[1].target, "/%70%6F%73%74%2F1001") << "the target as it was sent";
    sites.clearLog();
    EXPECT_TRUE(sites.requestLog().empty());
}

TEST(TestControls, EveryAnswerNamesTheStandIn) {
    for (const std::string& site : StandInSites::names()) {
        SCOPED_TRACE(site);
        const Fetched f = get(site, "/no/such/page");
        EXPECT_EQ(f.status, 404);
        auto server = f.headers.find("Server");
        ASSERT_NE(server, f.headers.end());
        EXPECT_EQ(server->second, "kestrune-sites");
    }
}

// A second set of sites started on source0's port must fail: start returns nullptr, and the error
// names the address it cannot listen on. The first sites keep answering.
TEST(TestControls, APortAlreadyHeldCannotBeSharedBySecondSites) {
    const std::string root = sharedSites().root("source0");
    Options options;
    // The root ends in ":port", so the text after the last ':' is the port number.
    options.portBase = std::stoi(root.substr(root.rfind(':') + 1));
    std::string error;
    auto second = StandInSites::start(options, &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(*options.portBase)), std::string::npos)
        << error;
    EXPECT_EQ(get("source0", "/post/1001").status, 200) << "the first sites still answer";
}

TEST(TestControls, RootsAreLoopbackAndTheCaFileExists) {
    const auto roots = sharedSites().roots();
    ASSERT_EQ(roots.size(), static_cast<std::size_t>(kSiteCount));
    for (const auto& [name, root] : roots) {
        SCOPED_TRACE(name);
        EXPECT_EQ(root.rfind(name == "source2" ? "https://127.0.0.1:" : "http://127.0.0.1:", 0), 0u);
    }
    std::FILE* f = std::fopen(sharedSites().caFile().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is zeroed and one byte longer than the 27 bytes read, so it stays terminated and
    // STREQ compares just the file's first 27 bytes.
    char head[28] = {};
    std::fread(head, 1, 27, f);
    std::fclose(f);
    EXPECT_STREQ(head, "-----BEGIN CERTIFICATE-----");
}

}  // namespace
}  // namespace kestrune::sites::testing
