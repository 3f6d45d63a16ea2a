// Every source at once: the key that makes two rows one book, the merging of
// rows as they come, and searchAll against the stand-in sites — the three
// built-ins, the fourth from its descriptor file and a mirror of 知轩藏书
// (the same site under another name, so every one of its books comes twice),
// with a source that refuses connections, one slowed past its limit and a
// search superseded while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "sites/catalogue.h"
#include "sources/delaying_proxy.h"
#include "sources/engine.h"
#include "sources/search_fixture.h"
#include "sources/site_descriptor.h"
#include "stand_in.h"
#include "support/temporary_directory.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

sources::ResultRow bookCells(const std::string& title, const std::string& author) {
    sources::ResultRow cells;
    cells[1] = title;
    cells[2] = author;
    return cells;
}

TEST(SameBook, TitleAndAuthorTrimmedAndWidthFolded) {
    struct Case {
        const char* title;
        const char* author;
        bool same;
    };
    // Against 青铜时代 by 陆离 (and AB星球 by 林一 for the letters).
    const Case cases[] = {
        {"青铜时代", "陆离", true},
        {"  青铜时代　", " 陆离", true},   // spaces and the full-width space at the ends
        {"青铜时代&nbsp;", "陆离", true},  // what the listing clean-up takes away
        {"青铜 时代", "陆离", false},      // a space inside stays
        {"青铜时代", "陆离二", false},     // another author
        {"青铜时代", "", false},           // no author is not any author
        {"ＡＢ星球", "林一", true},        // full-width letters
        {"ab星球", "林一", false},         // but not another case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::string(" / ") + c.author);
        const bool letters = std::string(c.title).find("星球") != std::string::npos;
        const sources::ResultRow base =
            letters ? bookCells(gbk("AB星球"), gbk("林一")) : bookCells(gbk("青铜时代"), gbk("陆离"));
        EXPECT_EQ(sources::sameBookKey(bookCells(gbk(c.title), gbk(c.author))) == sources::sameBookKey(base), c.same);
    }
}

TEST(MergedRows, OneRowABookItsSourcesInSourceOrder) {
    sources::MergedRows merged;
    sources::ResultRow fromTwo = bookCells(gbk("山河"), gbk("甲"));
    fromTwo[7] = "/two";
    sources::ResultRow fromZero = bookCells(gbk("山河 "), gbk("甲"));
    fromZero[7] = "/zero";
    const sources::ResultRow other = bookCells(gbk("江湖"), gbk("乙"));

    EXPECT_EQ(merged.add({2, fromTwo}), (std::pair<std::size_t, bool>{0, true}));
    EXPECT_EQ(merged.add({2, other}), (std::pair<std::size_t, bool>{1, true}));
    EXPECT_EQ(merged.add({0, fromZero}), (std::pair<std::size_t, bool>{0, false}));
    EXPECT_EQ(merged.add({2, fromTwo}), (std::pair<std::size_t, bool>{0, false})) << "a source listing it twice";

    ASSERT_EQ(merged.rows().size(), 2u);
    const sources::MergedRow& book = merged.rows()[0];
    EXPECT_EQ(book.sources, (std::vector<int>{0, 2}));
    EXPECT_EQ(book.cells[7], "/zero") << "the first source's cells";
    ASSERT_EQ(book.cellsOf.size(), 2u);
    EXPECT_EQ(book.cellsOf[1][7], "/two");
    // Source 0's book first, whoever answered first.
    const std::vector<sources::MergedRow> ordered = merged.inSourceOrder();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].cells[1], gbk("山河 "));
    EXPECT_EQ(ordered[1].cells[1], gbk("江湖"));
}

// The built-ins, 听涛书库 (source 3) and 知轩镜像 (source 4): source0's
// descriptor under another id and name, at source0's own root.
class AllSources : public StandInSuite<Roots::kept> {
protected:
    void SetUp() override {
        std::string mirror(sources::builtinSiteFiles().at(0).text);
        mirror.replace(mirror.find("id = \"source0\""), 14, "id = \"mirror0\"");
        const std::string name = "name = \"" + std::string("知轩藏书") + "\"";
        mirror.replace(mirror.find(name), name.size(), "name = \"知轩镜像\"");
        std::ofstream(folder.path / "zhixuan-mirror.toml", std::ios::binary) << mirror;
        fs::copy_file(fs::path(KESTRUNE_EXAMPLE_SITES) / "tingtao.toml", folder.path / "tingtao.toml");
        const std::optional<std::string> fault = session.loadUserSites(folder.path.string());
        ASSERT_FALSE(fault) << *fault;
        ASSERT_EQ(session.siteCount(), 5);
        ASSERT_EQ(session.site(kMirror)->id, "mirror0");
        pointRootsAt(*sites_, session);
        session.roots().set("source3", sites_->root("source3"));
    }

    // Runs the search, keeping what the sink saw.
    sources::AllSourcesOutcome searchAll(const std::string& keyword, std::chrono::milliseconds limit,
                                         const sources::Caller& caller = {}) {
        sources::MergedSink sink;
        sink.added = [this](std::size_t index, const sources::MergedRow& row) {
            EXPECT_EQ(index, added.size());
            added.push_back(row);
            return keepTaking;
        };
        sink.merged = [this](std::size_t index, const sources::MergedRow& row) {
            EXPECT_LT(index, added.size());
            if (index < added.size()) added[index] = row;
            return keepTaking;
        };
        return sources::searchAll(session, {0, gbk(keyword), limit}, sink, caller);
    }

    static constexpr int kMirror = 4;
    TemporaryDirectory folder;
    sources::Session session;
    std::vector<sources::MergedRow> added;
    bool keepTaking = true;
};

TEST_F(AllSources, EverySourcesRowsTheSameBookOnce) {
    // 晚舟 is an author on every site: 53, 50, 41 and 8 rows.
    const std::string keyword = "晚舟";
    const sources::AllSourcesOutcome outcome = searchAll(keyword, std::chrono::seconds(20));
    EXPECT_FALSE(outcome.superseded);
    ASSERT_EQ(outcome.sources.size(), 5u);

    const sites::Catalogue& catalogue = sites::Catalogue::get();
    std::set<std::string> books;
    for (int source = 0; source < 5; ++source) {
        SCOPED_TRACE(source);
        const int site = source == kMirror ? 0 : source;
        const auto expected = catalogue.expectedRows(site, gbk(keyword), 0);
        const sources::SourceResult& result = outcome.sources[static_cast<std::size_t>(source)];
        EXPECT_EQ(result.source, source);
        EXPECT_EQ(result.ending, sources::SourceResult::Ending::searched);
        EXPECT_EQ(result.rows, static_cast<int>(expected.size()));
        EXPECT_GT(result.rows, 0);
        for (const sites::Book* book : expected)
            books.insert(sources::sameBookKey(bookCells(book->title, book->author)));
    }

    // One row a book, as the sink saw them at the end and as the outcome
    // lists them; 知轩藏书's books name the mirror too, with its cells.
    ASSERT_EQ(outcome.rows.size(), books.size());
    ASSERT_EQ(added.size(), books.size());
    std::map<std::string, std::vector<int>> sourcesOf;
    for (const sources::MergedRow& row : added) sourcesOf[sources::sameBookKey(row.cells)] = row.sources;
    int mirrored = 0;
    for (const sources::MergedRow& row : outcome.rows) {
        SCOPED_TRACE(row.cells[1]);
        EXPECT_EQ(sourcesOf[sources::sameBookKey(row.cells)], row.sources);
        ASSERT_EQ(row.cellsOf.size(), row.sources.size());
        if (row.sources.front() == 0) {
            ++mirrored;
            EXPECT_EQ(row.sources, (std::vector<int>{0, kMirror}));
            EXPECT_EQ(row.cells, row.cellsOf[0]);
            EXPECT_EQ(row.cellsOf[1][7], row.cellsOf[0][7]) << "the same site, the same book page";
        } else {
            EXPECT_EQ(row.sources.size(), 1u);
        }
    }
    EXPECT_EQ(mirrored, outcome.sources[0].rows);
    // The rows come in source order: 知轩藏书's first.
    EXPECT_EQ(outcome.rows.front().sources.front(), 0);
    EXPECT_EQ(outcome.rows.back().sources.front(), 3);
}

TEST_F(AllSources, ARefusedSourceAndASlowOneHoldNoOther) {
    session.roots().set("source1", "http://127.0.0.1:" + std::to_string(closedPort()));
    DelayingProxy slow(sites_->root("source2"), sites_->caFile());
    slow.setDelay([](const std::string&) { return 1500; });
    session.roots().set("source2", slow.root());

    const sources::AllSourcesOutcome outcome = searchAll("晚舟", std::chrono::milliseconds(300));
    using Ending = sources::SourceResult::Ending;
    ASSERT_EQ(outcome.sources.size(), 5u);
    EXPECT_EQ(outcome.sources[0].ending, Ending::searched);
    EXPECT_EQ(outcome.sources[0].rows, 53);
    EXPECT_EQ(outcome.sources[1].ending, Ending::failed);
    ASSERT_FALSE(outcome.sources[1].failures.empty());
    EXPECT_EQ(outcome.sources[1].failures.front().reason, "connection refused");
    EXPECT_EQ(outcome.sources[1].rows, 0);
    EXPECT_EQ(outcome.sources[2].ending, Ending::timedOut);
    EXPECT_EQ(outcome.sources[2].rows, 0);
    EXPECT_EQ(outcome.sources[3].ending, Ending::searched);
    EXPECT_EQ(outcome.sources[3].rows, 8);
    EXPECT_EQ(outcome.rows.size(), 53u + 8u);
}

TEST_F(AllSources, ASupersededSearchStopsAndHandsOnNothingMore) {
    struct Case {
        const char* how;
        bool cancelAfterFirstRow;  // else the sink refuses its second row
    };
    for (const Case c : {Case{"cancelled", true}, Case{"sink refuses", false}}) {
        SCOPED_TRACE(c.how);
        added.clear();
        keepTaking = true;
        std::atomic<bool> cancelled{false};
        sources::Caller caller;
        caller.cancelled = [&] { return cancelled.load(); };
        int afterStop = 0;
        sources::MergedSink sink;
        sink.added = [&](std::size_t, const sources::MergedRow&) {
            if (cancelled.load() || !keepTaking) ++afterStop;
            added.emplace_back();
            if (c.cancelAfterFirstRow)
                cancelled = true;
            else if (added.size() == 2)
                keepTaking = false;
            return keepTaking;
        };
        sink.merged = [&](std::size_t, const sources::MergedRow&) {
            if (cancelled.load() || !keepTaking) ++afterStop;
            return keepTaking;
        };
        const sources::AllSourcesOutcome outcome =
            sources::searchAll(session, {0, gbk("晚舟"), std::chrono::seconds(20)}, sink, caller);
        EXPECT_TRUE(outcome.superseded);
        EXPECT_EQ(afterStop, 0);
        EXPECT_EQ(added.size(), c.cancelAfterFirstRow ? 1u : 2u);
    }
}

}  // namespace
}  // namespace kestrune::testing
