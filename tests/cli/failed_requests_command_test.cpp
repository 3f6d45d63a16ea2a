// What the headless commands say when requests fail: a "failed: ADDRESS:
// REASON" line on stderr for every failed request; search, browse and
// details end with 3, the others keep their exit codes; and check-sources.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "http/test_servers.h"
#include "program_run.h"
#include "stand_in.h"
#include "support/temporary_directory.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class FailedRequests : public testing::StandInSuite<testing::Roots::kept> {
protected:
    // Checked before every test, so a missing build gives one clear message instead of each run
    // failing on its own.
    void SetUp() override { ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built"; }

    // Every root at the stand-ins, then the given ones.
    static ProgramRun run(std::vector<std::string> arguments, const std::vector<std::string>& roots = {}) {
        std::vector<std::string> all = testing::rootOptions(*sites_);
        for (const std::string& root : roots) all.insert(all.end(), {"--root", root});
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runProgram(all);
    }
    // Keeps only the lines that begin with "failed: ", in order and with repeats, so progress and
    // status lines on stderr never enter the comparisons; an empty err gives an empty vector.
    static std::vector<std::string> failedLines(const std::string& err) {
        std::vector<std::string> out;
        for (const std::string& line : lines(err))
            if (line.starts_with("failed: ")) out.push_back(line);
        return out;
    }
};

// Each case fixes the exact exit code and the whole ordered list of failed lines; refusedPort() is
// expected to refuse connections, which every "connection refused" reason below depends on.
TEST_F(FailedRequests, EveryCommandSaysItsFailedRequests) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(http::testing::refusedPort());
    // The seventh cell is the listing address on the refusing server and the eighth the book id;
    // the details case expects them joined as nowhere + "/post/1032".
    const std::string row0 =
        R"(["简介","孤城纪事","作者","1 MB","未知","2020-01-01",")" + nowhere + R"(/post/","1032"])";
    const std::string missingFile = sites_->root("source0") + "/files/no-such-book.rar";
    // A 久久小说 row whose last cell, put after the root, names another site.
    const std::string elsewhere = "@127.0.0.1:" + std::to_string(http::testing::refusedPort()) + "/book/1.html";
    // away is the root with that last cell appended, the address the failed lines for details and
    // resolve must name.
    const std::string away = sites_->root("source2") + elsewhere;
    const std::string row2 = R"(["简介","孤城纪事","作者","1 MB","未知","2020-01-01",")" + sites_->root("source2") +
                             R"(",")" + elsewhere + R"("])";
    const testing::TemporaryDirectory scratch("kestrune-failed");
    const fs::path books = scratch.path;

    // One command run: its arguments, extra roots, the exit code it must end with and every failed
    // line it must print.
    struct Case {
        const char* name;
        std::vector<std::string> arguments, roots;
        int exitCode;
        std::vector<std::string> failed;
    };
    // The search case expects the same failed line twice, so repeats count; search, browse and
    // details end with 3, resolve, download and check-update with 1, and a search where nothing
    // fails ends with 0 and prints no failed line.
    const Case cases[] = {
        {"search",
         {"search", "--source", "0", "星河"},
         {"source0=" + nowhere},
         3,
         {"failed: " + nowhere + "/index.php?keyword=%E6%98%9F%E6%B2%B3: connection refused",
          "failed: " + nowhere + "/index.php?keyword=%E6%98%9F%E6%B2%B3: connection refused"}},
        {"search, all well", {"search", "--source", "1", "海棠"}, {}, 0, {}},
        // The page box stays empty, and no page is asked for beyond the
        // category's.
        {"browse",
         {"browse", "--source", "1", "--category", "0"},
         {"source1=" + nowhere},
         3,
         {"failed: " + nowhere + "/xuanhuan/: connection refused"}},
        {"details",
         {"details", "--source", "0", row0},
         {"source0=" + nowhere},
         3,
         {"failed: " + nowhere + "/post/1032: connection refused"}},
        {"details, an address that leaves the site",
         {"details", "--source", "2", row2},
         {},
         3,
         {"failed: " + away + ": address leaves the site"}},
        {"resolve, an address that leaves the site",
         {"resolve", "--source", "2", row2},
         {},
         1,
         {"failed: " + away + ": address leaves the site"}},
        {"resolve",
         {"resolve", "--source", "0", row0},
         {"source0=" + nowhere},
         1,
         {"failed: " + nowhere + "/download.php?id=1032: connection refused"}},
        {"download",
         {"download", "--dir", books.string(), "--title", "无此书", missingFile},
         {},
         1,
         {"failed: " + missingFile + ": HTTP 404"}},
        {"check-update",
         {"check-update"},
         {"update=" + nowhere},
         1,
         {"failed: " + nowhere + "/?p=357: connection refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE names the case in every failure below, and both checks print the whole
        // stderr so a mismatch shows what the program said.
        const ProgramRun r = run(c.arguments, c.roots);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(failedLines(r.err), c.failed) << r.err;
    }
}

// A server that closes inside its answer's header block gives no answer:
// each command that reads pages fails its request, says so and ends with 3,
// never reading the missing page as "nothing found".
TEST_F(FailedRequests, AnAnswerCutOffInItsHeadersIsAFailedRequest) {
    // The reply holds a status line and one header but no empty line closing the header block.
    http::testing::RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n");
    // An empty path gives the server's root, used both as the source root and as the start of
    // every expected address.
    const std::string root = cut.url("");
    const std::string row0 = R"(["简介","孤城纪事","作者","1 MB","未知","2020-01-01",")" + root + R"(/post/","1032"])";
    struct Case {
        const char* name;
        std::vector<std::string> arguments, roots;
        std::string firstFailed;  // the address of the first failed request
    };
    const Case cases[] = {
        {"search",
         {"search", "--source", "0", "星河"},
         {"source0=" + root},
         root + "/index.php?keyword=%E6%98%9F%E6%B2%B3"},
        {"browse", {"browse", "--source", "1", "--category", "0"}, {"source1=" + root}, root + "/xuanhuan/"},
        {"details", {"details", "--source", "0", row0}, {"source0=" + root}, root + "/post/1032"},
    };
    // The same reason must end every failed line; only the first line's address is fixed per case.
    const std::string reason = ": connection closed before the answer's headers were complete";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.arguments, c.roots);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        const std::vector<std::string> failed = failedLines(r.err);
        // ASSERT ends the case before failed[0] is read when no failed line was printed.
        ASSERT_FALSE(failed.empty()) << r.err;
        EXPECT_EQ(failed[0], "failed: " + c.firstFailed + reason);
        for (const std::string& line : failed) EXPECT_TRUE(line.ends_with(reason)) << line;
    }
}

// The search's stdout and status line stay what they were; the count
// message says how many pages failed.
TEST_F(FailedRequests, ASearchThatCouldNotReachItsSiteSaysSo) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(http::testing::refusedPort());
    const ProgramRun r = run({"search", "--source", "2", "千秋"}, {"source2=" + nowhere});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    // Exactly three stderr lines: the failed line, one line left unchecked, and the status line
    // last.
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "failed: " + nowhere + "/e/search/index.php: connection refused");
    EXPECT_TRUE(err[2].starts_with("status: 搜索完成！ 耗时：")) << err[2];
    // The count in brackets says two pages failed, though only one failed line's address is
    // checked here.
    EXPECT_TRUE(err[2].ends_with("秒      抱歉，没有找到符合你搜索的结果。（2 个页面未能获取）")) << err[2];
}

TEST_F(FailedRequests, CheckSourcesAsJsonAndAsATable) {
    ProgramRun r = run({"check-sources", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<int> sources;
    const std::vector<std::string> out = lines(r.out);
    for (const std::string& line : out) {
        // ordered_json keeps the keys in the printed order, so the comparison below checks the
        // field order and not just their presence.
        const auto step = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& item : step.items()) keys.push_back(item.key());
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"source", "step", "pattern", "address", "outcome", "matches", "reason"}));
        EXPECT_EQ(step["outcome"], "ok") << line;
        EXPECT_GT(step["matches"].get<int>(), 0) << line;
        sources.insert(step["source"].get<int>());
    }
    // Every source, -1 included, must report at least one step.
    EXPECT_EQ(sources, (std::set<int>{-1, 0, 1, 2}));

    // One site down: its steps fail or are skipped, the others stay ok, and
    // the request is said on stderr.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(http::testing::refusedPort());
    // Only source 1 is checked, and its root refuses; the run ends with 1 and names exactly one
    // failed request.
    r = run({"check-sources", "--json", "--source", "1"}, {"source1=" + nowhere});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(failedLines(r.err), std::vector<std::string>{"failed: " + nowhere + "/xuanhuan/: connection refused"});
    std::vector<std::string> outcomes;
    for (const std::string& line : lines(r.out)) {
        // Plain json suffices here since only values are read, not key order.
        const auto step = nlohmann::json::parse(line);
        EXPECT_EQ(step["source"], 1);
        outcomes.push_back(step["outcome"].get<std::string>() + " " + step["reason"].get<std::string>());
    }
    // Eight steps: the first two fail on the refused connection and the other six are skipped,
    // each with the reason "no book listed".
    ASSERT_EQ(outcomes.size(), 8u);
    EXPECT_EQ(outcomes[0], "failed connection refused");
    EXPECT_EQ(outcomes[1], "failed connection refused");
    for (std::size_t i = 2; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], "skipped no book listed");

    // Without --json the same check prints a table instead.
    r = run({"check-sources", "--source", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> table = lines(r.out);
    ASSERT_EQ(table.size(), 8u) << r.out;  // the heading and seven steps
    EXPECT_TRUE(table[0].starts_with("source")) << table[0];
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_TRUE(table[i].starts_with("知轩藏书")) << table[i];
        EXPECT_NE(table[i].find(" ok ("), std::string::npos) << table[i];
    }
}

}  // namespace
}  // namespace kestrune
