// `kestrune search --all` on the real program: one object a line naming the
// sources of each book (a mirror of 知轩藏书 read from a user's folder lists
// every one of its books again), a status line a source, a refused source
// and a slow one that hold no other; `details` and `resolve` take such a
// line as they take a row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "http/test_servers.h"
#include "program_run.h"
#include "sites/stand_in_sites.h"
#include "sources/delaying_proxy.h"
#include "sources/site_descriptor.h"
#include "stand_in.h"
#include "support/temporary_directory.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

class AllSourcesCommand : public StandInSuite<Roots::kept> {
protected:
    static void SetUpTestSuite() {
        StandInSuite::SetUpTestSuite();
        folder_ = std::make_unique<TemporaryDirectory>();
        std::string mirror(sources::builtinSiteFiles().at(0).text);
        // Fourteen is the length of `id = "source0"`, so only that text becomes the mirror's id.
        // If find fails it returns npos and replace throws.
        mirror.replace(mirror.find("id = \"source0\""), 14, "id = \"mirror0\"");
        const std::string name = "name = \"知轩藏书\"";
        // Renames the copy so its status line can be told apart from the original's.
        mirror.replace(mirror.find(name), name.size(), "name = \"知轩镜像\"");
        // Written in binary so the site file's bytes reach disk unchanged.
        std::ofstream(folder_->path / "zhixuan-mirror.toml", std::ios::binary) << mirror;
        fs::copy_file(fs::path(KESTRUNE_EXAMPLE_SITES) / "tingtao.toml", folder_->path / "tingtao.toml");
    }
    static void TearDownTestSuite() {
        folder_.reset();
        StandInSuite::TearDownTestSuite();
    }
    // Every test runs the built program, so each one fails at once with the path when it is
    // missing.
    void SetUp() override { ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built"; }

    // The stand-in roots (some replaced), the user's folder and 听涛书库's root.
    static ProgramRun run(std::vector<std::string> arguments, const std::vector<std::string>& roots = {}) {
        std::vector<std::string> global = rootOptions(*sites_);
        global.insert(global.end(),
                      {"--sites", folder_->path.string(), "--root", "source3=" + sites_->root("source3")});
        for (const std::string& root : roots) global.insert(global.end(), {"--root", root});
        arguments.insert(arguments.begin(), global.begin(), global.end());
        return runProgram(arguments);
    }

    // Shared by every test in the suite. It is inline static so it needs no definition outside the
    // class.
    static inline std::unique_ptr<TemporaryDirectory> folder_;
};

// The mirror copies source 0, so each of its books is found twice. The run prints one object per
// book naming both ids, in the order of source 0's own search.
TEST_F(AllSourcesCommand, OneObjectABookAndAStatusLineASource) {
    const ProgramRun all = run({"search", "--all", "青铜"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // 知轩藏书's four, each from its mirror too, as its own search lists them.
    const ProgramRun one = run({"search", "--source", "0", "青铜"});
    const std::vector<std::string> rows = lines(one.out);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> objects = lines(all.out);
    ASSERT_EQ(objects.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Each object is exactly {"sources":[...],"row":ROW}, with ROW byte for byte what the
        // single-source search prints.
        EXPECT_EQ(objects[i], R"({"sources":["source0","mirror0"],"row":)" + rows[i] + "}");
    }
    // stderr holds a summary line with elapsed seconds, then one count line per source, with the
    // folder's mirror last.
    const std::vector<std::string> status = lines(all.err);
    ASSERT_EQ(status.size(), 6u) << all.err;
    EXPECT_TRUE(status[0].starts_with("status: 搜索完成！耗时 ")) << status[0];
    EXPECT_TRUE(status[0].ends_with(" 秒")) << status[0];
    EXPECT_EQ(std::vector<std::string>(status.begin() + 1, status.end()),
              (std::vector<std::string>{"status: 知轩藏书 4 本", "status: 奇书网 0 本", "status: 久久小说 0 本",
                                        "status: 听涛书库 0 本", "status: 知轩镜像 4 本"}));
}

// The first object of an --all search is given to details and resolve in three ways. Each must
// print what the bare row prints with --source 0.
TEST_F(AllSourcesCommand, DetailsAndResolveTakeALineAsARow) {
    const ProgramRun all = run({"search", "--all", "青铜"});
    const std::vector<std::string> objects = lines(all.out);
    ASSERT_FALSE(objects.empty()) << all.err;
    // Reserialises only the row; dump gives the compact form passed as an argument.
    const std::string row = nlohmann::json::parse(objects[0])["row"].dump();
    for (const char* command : {"details", "resolve"}) {
        SCOPED_TRACE(command);
        const ProgramRun byRow = run({command, "--source", "0", row});
        ASSERT_EQ(byRow.exitCode, 0) << byRow.err;
        ASSERT_FALSE(byRow.out.empty());
        struct Case {
            std::vector<std::string> arguments;
            std::string stdinText;
        };
        // The object goes in as an argument without --source, with --source 0 (the first source it
        // names), and on stdin through "-".
        for (const Case& c : {Case{{command, objects[0]}, ""}, Case{{command, "--source", "0", objects[0]}, ""},
                              Case{{command, "-"}, objects[0] + "\n"}}) {
            SCOPED_TRACE(c.arguments.size());
            std::vector<std::string> arguments = rootOptions(*sites_);
            arguments.insert(arguments.end(), {"--sites", folder_->path.string()});
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const ProgramRun byObject =
                c.stdinText.empty() ? runProgram(arguments) : runProgram(arguments, c.stdinText);
            EXPECT_EQ(byObject.exitCode, 0) << byObject.err;
            EXPECT_EQ(byObject.out, byRow.out);
        }
        // Bad usage: a row without its source, a source the object does not
        // name first, a source not active, an object without a row.
        for (const std::vector<std::string>& bad : {std::vector<std::string>{command, row},
                                                    {command, "--source", "1", objects[0]},
                                                    {command, R"({"sources":["nowhere"],"row":)" + row + "}"},
                                                    {command, R"({"sources":["source0"]})"}}) {
            // The last argument tells the bad cases apart in a failure message.
            SCOPED_TRACE(bad.back());
            const ProgramRun refused = run(bad);
            // A refusal exits 2, prints nothing on stdout and a single "kestrune: " line on
            // stderr.
            EXPECT_EQ(refused.exitCode, 2);
            EXPECT_EQ(refused.out, "");
            ASSERT_EQ(lines(refused.err).size(), 1u) << refused.err;
            EXPECT_TRUE(refused.err.starts_with("kestrune: ")) << refused.err;
        }
    }
}

// Source 1's root is a port that refuses connections, and source 2's is a proxy that holds each
// reply past the 0.3 s limit. The other sources still report their books.
TEST_F(AllSourcesCommand, ARefusedSourceAndASlowOneHoldNoOther) {
    DelayingProxy slow(sites_->root("source2"), sites_->caFile());
    // The delay function gets each request's text and returns milliseconds; here every request
    // waits 1500 ms.
    slow.setDelay([](const std::string&) { return 1500; });
    const ProgramRun all =
        run({"search", "--all", "--time-limit", "0.3", "晚舟"},
            {"source1=http://127.0.0.1:" + std::to_string(http::testing::refusedPort()), "source2=" + slow.root()});
    // Exit 3 because some sources failed or timed out, even though results were printed.
    EXPECT_EQ(all.exitCode, 3);
    // One object per book: 53 from source 0 and its mirror merged together, plus 8 from the
    // folder's example site.
    EXPECT_EQ(lines(all.out).size(), 53u + 8u);
    for (const char* said : {"status: 知轩藏书 53 本\n", "status: 奇书网 失败（连接被拒绝）\n",
                             "status: 久久小说 超时（0.3 秒）\n", "status: 听涛书库 8 本\n"})
        EXPECT_NE(all.err.find(said), std::string::npos) << said << all.err;
}

// Each of these exits 2 with nothing on stdout and one stderr line: --all with --source,
// --time-limit without --all, a zero limit, and a limit too large.
TEST_F(AllSourcesCommand, BadUsage) {
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"search", "--all", "--source", "1", "x"},
                                                {"search", "--time-limit", "5", "x"},
                                                {"search", "--all", "--time-limit", "0", "x"},
                                                {"search", "--all", "--time-limit", "1e300", "x"}}) {
        // Elements 2 and 3 are the options that differ between the cases.
        SCOPED_TRACE(bad[2] + " " + bad[3]);
        const ProgramRun refused = run(bad);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(lines(refused.err).size(), 1u) << refused.err;
    }
}

}  // namespace
}  // namespace kestrune::testing
