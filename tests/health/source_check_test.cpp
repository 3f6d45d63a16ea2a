// The health check of the sources against the stand-in sites: all well, the
// markup of named parts changed, a site down, a certificate not trusted.
#include "health/source_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "health/report_words.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "sources/engine.h"
#include "stand_in.h"

namespace kestrune::health {
namespace {

class SourceCheck : public testing::StandInSuite<testing::Roots::kept> {
protected:
    void SetUp() override {
        testing::pointRootsAt(*sites_);
        sites_->setLayoutChanged(false);
    }
    void TearDown() override { sites_->setLayoutChanged(false); }
};

using Key = std::tuple<int, std::string, std::string>;  // source, step, pattern

// Every reason the check gave has Chinese words for the window: a change
// of wording in the transport or the check shows here.
void expectReasonsInChinese(const std::vector<StepReport>& steps) {
    for (const StepReport& s : steps) {
        if (!s.reason.empty()) {
            EXPECT_TRUE(reasonWords(s.reason).has_value()) << s.reason;
        }
    }
}

// The steps that are not ok, with their outcomes.
std::map<Key, Outcome> notOk(const std::vector<StepReport>& steps) {
    std::map<Key, Outcome> out;
    for (const StepReport& s : steps)
        if (s.outcome != Outcome::ok) out[{s.source, s.step, s.pattern}] = s.outcome;
    return out;
}

TEST_F(SourceCheck, EveryPatternMatchesOnTheStandIns) {
    const std::vector<StepReport> steps = checkSources(testing::testSession());
    const std::vector<Key> expected = {
        {0, "listing", "categoryLastPagePattern"},
        {0, "listing", "listingPattern"},
        {0, "details", "coverImagePattern"},
        {0, "cover", "picture"},
        {0, "download", "mirrorPattern"},
        {0, "file", "first byte"},
        {0, "search", "searchEntryPattern"},
        {1, "listing", "categoryPagesPattern"},
        {1, "listing", "listingPattern"},
        {1, "details", "coverPattern"},
        {1, "cover", "picture"},
        {1, "file", "first byte"},
        {1, "search", "hitCountPattern"},
        {1, "search", "searchIdPattern"},
        {1, "search", "searchEntryPattern"},
        {2, "listing", "categoryTotalPattern"},
        {2, "listing", "listingPattern"},
        {2, "details", "coverPattern"},
        {2, "cover", "picture"},
        {2, "download", "addressListPattern"},
        {2, "download", "rarLinkPattern"},
        {2, "download", "redirect"},
        {2, "file", "first byte"},
        {2, "search", "lastPagePattern"},
        {2, "search", "hitCountPattern"},
        {2, "search", "searchEntryPattern"},
        {-1, "update", "versionPattern"},
    };
    std::vector<Key> seen;
    for (const StepReport& s : steps) {
        seen.emplace_back(s.source, s.step, s.pattern);
        EXPECT_EQ(s.outcome, Outcome::ok) << s.step << " " << s.pattern << ": " << s.reason;
        EXPECT_GT(s.matches, 0) << s.pattern;
        EXPECT_TRUE(s.address.starts_with("http")) << s.address;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(allOk(steps));
    EXPECT_EQ(checkSource(testing::testSession(), 1).size(), 8u);
}

// Exactly the patterns whose markup changed find nothing; what needed their
// result is skipped; everything else stays ok.
// What the engine reports of a run: each pattern it ran, on which page,
// with how many matches.
class PatternRuns final : public sources::Steps {
public:
    void request(int, const sources::RequestStep&) override {}
    void pattern(int, const sources::PatternStep& step) override {
        runs.push_back({step.pattern->name, step.page, step.matches});
    }
    void outcome(const sources::OutcomeStep&) override {}
    std::vector<std::tuple<std::string, std::string, int>> runs;  // pattern, page, matches
};

// The check is the engine observed: every pattern step it reports is a run
// the engine itself reports when the same queries run — the first
// category's listing, the first book's details and file, a search for its
// title — on the same page with the same count. A check that fetched or
// matched on its own would differ in page or count, or name a run the
// engine never made.
TEST_F(SourceCheck, ItsStepsAreTheEnginesOwn) {
    sources::Session& session = testing::testSession();
    for (int source = 0; source < session.siteCount(); ++source) {
        SCOPED_TRACE(source);
        PatternRuns engine;
        sources::Caller caller;
        caller.steps = &engine;
        std::vector<sources::Row> rows;
        const sources::RowSink keep = [&rows](const sources::Row& row) {
            rows.push_back(row);
            return true;
        };
        sources::openCategory(session, {source, 0}, caller, &keep);
        ASSERT_FALSE(rows.empty());
        const sources::ResultRow book = rows.front().cells;
        const sources::BookCover cover = sources::details(session, {source, book[6] + book[7]}, caller);
        sources::resolveFile(session, {source, book[1], book[7], cover.page}, caller);
        sources::search(
            session, {source, 1, book[1]}, [](const sources::Row&) { return true; }, caller);

        int compared = 0;
        for (const StepReport& step : checkSource(session, source)) {
            // The picture, the file's first byte and the redirect are no
            // pattern's.
            if (step.field.empty()) continue;
            SCOPED_TRACE(step.step + " " + step.pattern);
            EXPECT_EQ(step.outcome, Outcome::ok);
            const auto ran = std::find_if(engine.runs.begin(), engine.runs.end(), [&](const auto& run) {
                return std::get<0>(run) == step.pattern && std::get<1>(run) == step.address;
            });
            ASSERT_NE(ran, engine.runs.end()) << step.address;
            EXPECT_EQ(std::get<2>(*ran), step.matches);
            ++compared;
        }
        // Listing (count, entries), details, the search entries at least.
        EXPECT_GE(compared, 4);
    }
}

TEST_F(SourceCheck, ChangedMarkupNamesThePatternThatBroke) {
    const auto noMatch = Outcome::noMatch;
    const auto skipped = Outcome::skipped;
    struct Case {
        std::set<std::string> parts;
        std::map<Key, Outcome> expected;
    };
    const Case cases[] = {
        {{"source0.cover", "source1.search-id", "source2.rar-link"},
         {{{0, "details", "coverImagePattern or coverLinkPattern"}, noMatch},
          {{0, "cover", "picture"}, skipped},
          {{1, "search", "searchIdPattern"}, noMatch},
          {{1, "search", "searchEntryPattern"}, skipped},
          {{2, "download", "rarLinkPattern"}, noMatch},
          {{2, "download", "redirect"}, skipped},
          {{2, "file", "first byte"}, skipped}}},
        {{"source0.mirrors", "source1.page-count", "source2.search-entries", "update.versions"},
         {{{0, "download", "mirrorPattern"}, noMatch},
          {{0, "file", "first byte"}, skipped},
          {{1, "listing", "categoryPagesPattern"}, noMatch},
          {{2, "search", "searchEntryPattern"}, noMatch},
          {{-1, "update", "versionPattern"}, noMatch}}},
        {{"source0.last-page", "source1.hit-count", "source2.address-list"},
         // The first page of a category links its last page only. Without
         // its hit count 奇书网's search lists no result page.
         {{{0, "listing", "categoryLastPagePattern or categoryPageLinksPattern"}, noMatch},
          {{1, "search", "hitCountPattern"}, noMatch},
          {{1, "search", "searchEntryPattern"}, skipped},
          {{2, "download", "addressListPattern"}, noMatch},
          {{2, "download", "rarLinkPattern"}, skipped},
          {{2, "download", "redirect"}, skipped},
          {{2, "file", "first byte"}, skipped}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.parts.begin());
        ASSERT_TRUE(sites_->setChangedLayoutParts(c.parts));
        const std::vector<StepReport> steps = checkSources(testing::testSession());
        EXPECT_EQ(notOk(steps), c.expected);
        EXPECT_FALSE(allOk(steps));
        expectReasonsInChinese(steps);
    }
    EXPECT_FALSE(sites_->setChangedLayoutParts({"source9.nothing"}));

    // A whole redesign: nothing is listed anywhere.
    sites_->setLayoutChanged(true);
    const std::vector<StepReport> redesigned = checkSources(testing::testSession());
    expectReasonsInChinese(redesigned);
    for (const StepReport& s : redesigned) {
        SCOPED_TRACE(s.pattern);
        if (s.step == "listing" && s.pattern != "categoryTotalPattern") {
            EXPECT_EQ(s.outcome, Outcome::noMatch);
        } else if (s.step == "update" || s.pattern == "categoryTotalPattern") {
            EXPECT_EQ(s.outcome, Outcome::noMatch);
        } else {
            EXPECT_EQ(s.outcome, Outcome::skipped);
            EXPECT_EQ(s.reason, "no book listed");
        }
    }
}

// A site that cannot be reached, or whose certificate is not trusted, fails
// its own steps with the reason; the other sites are not touched by it.
TEST_F(SourceCheck, ASiteDownOrUntrustedSaysWhy) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(http::testing::refusedPort());
    struct Case {
        const char* name;
        sources::SiteRoot root;
        std::map<Key, std::string> failed;  // the failed steps and their reasons
        int skippedCount;
    };
    const Case cases[] = {
        {"source1 down",
         sources::SiteRoot::source1,
         {{{1, "listing", "categoryPagesPattern"}, "connection refused"},
          {{1, "listing", "listingPattern"}, "connection refused"}},
         6},
        {"source1's file host down",
         sources::SiteRoot::source1Download,
         {{{1, "file", "first byte"}, "connection refused"}},
         0},
        {"the update page down",
         sources::SiteRoot::update,
         {{{-1, "update", "versionPattern"}, "connection refused"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::pointRootsAt(*sites_);
        sources::setSiteRoot(c.root, nowhere);
        std::map<Key, std::string> failed;
        int skippedCount = 0;
        const std::vector<StepReport> steps = checkSources(testing::testSession());
        expectReasonsInChinese(steps);
        for (const StepReport& s : steps) {
            if (s.outcome == Outcome::failed) failed[{s.source, s.step, s.pattern}] = s.reason;
            if (s.outcome == Outcome::skipped) ++skippedCount;
            if (s.outcome == Outcome::noMatch) ADD_FAILURE() << s.pattern << " did not match";
        }
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(skippedCount, c.skippedCount);
    }

    testing::pointRootsAt(*sites_);
    http::clearExtraCaFiles();
    std::vector<std::string> reasons;
    for (const StepReport& s : checkSource(testing::testSession(), 2))
        if (s.outcome == Outcome::failed) reasons.push_back(s.reason);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], "certificate not trusted (unable to get local issuer certificate)");
    EXPECT_EQ(reasonWords(reasons[0]), "服务器的证书不可信（签发机构不受信任）");
    http::addExtraCaFile(sites_->caFile());
}

}  // namespace
}  // namespace kestrune::health
