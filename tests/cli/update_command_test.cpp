// `kestrune check-update`, `--version`, `--help`, and `kestrune` alone
// without a display: the real program as a child process, against stand-in
// sites this test starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/test_servers.h"
#include "program_run.h"
#include "sites/stand_in_sites.h"
#include "stand_in.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

class CheckUpdateCommand : public testing::StandInSuite<testing::Roots::kept> {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath() << " is not built"; }
};

TEST_F(CheckUpdateCommand, PrintsTheBoxAndThePageItWouldOpen) {
    const std::string page = sites_->root("update") + "/?p=357";
    struct Case {
        const char* name;
        std::vector<std::string> published;  // ASCII
        std::string err;
        int exitCode;
    };
    const Case cases[] = {
        {"newer", {"1.2", "1.25", "1.3"}, "message: 提示: 网站有新版本1.3可用是否前往更新？\nopen: " + page + "\n", 0},
        {"current", {"1.25", "1.1"}, "message: 提示: 你使用的为最新版本1.25\n", 0},
        {"no entry", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sites_->setUpdateVersions(c.published);
        // The option after the command here, before it below.
        const ProgramRun run = runProgram({"check-update", "--root", "update=" + sites_->root("update")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CheckUpdateCommand, AnUnreachablePageExitsOne) {
    const int port = http::testing::refusedPort();
    ASSERT_NE(port, 0);
    const ProgramRun run = runProgram({"--root", "update=http://127.0.0.1:" + std::to_string(port), "check-update"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // Besides the box, only the failed request's own "failed: " line may
    // be there.
    std::vector<std::string> errors;
    for (const std::string& line : lines(run.err))
        if (!line.starts_with("failed: http://127.0.0.1:" + std::to_string(port) + "/?p=357: ")) errors.push_back(line);
    EXPECT_EQ(errors, std::vector<std::string>{"message: 信息：: 请检查网络连接是否正常"}) << run.err;
}

TEST(ProgramInformation, VersionIsTheOneTheUpdateCheckCompares) {
    const ProgramRun run = runProgram({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "1.25\n");
    EXPECT_EQ(run.err, "");
}

// Every command and every global option on a line of its own, with what it
// does.
TEST(ProgramInformation, HelpListsTheCommandsAndOptions) {
    const ProgramRun run = runProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> help = lines(run.out);
    for (const char* entry :
         {"search", "resolve", "download", "check-update", "--root", "--ca-file", "--demo", "--version", "-h,--help"}) {
        SCOPED_TRACE(entry);
        int found = 0;
        for (const std::string& line : help) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos || line.compare(start, std::string(entry).size(), entry) != 0) continue;
            const std::string rest = line.substr(start + std::string(entry).size());
            if (!rest.empty() && rest[0] != ' ' && rest[0] != ',') continue;
            ++found;
            // A description follows on the same line.
            EXPECT_GT(rest.find_first_not_of(' '), 0u) << line;
            EXPECT_NE(rest.find_first_not_of(' '), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1) << run.out;
    }
}

#if KESTRUNE_WITH_WINDOW
// No command and nothing to open the window on: one line that names the
// headless commands, and exit code 1 (never Qt's abort). A display that is
// named but does not answer ends the same way.
TEST(ProgramInformation, WithoutADisplayTheWindowSaysSoInOneLine) {
    const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const EnvironmentChange cases[] = {
        {noDisplay, {}},
        {{"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {"DISPLAY=:4093"}},
    };
    for (const EnvironmentChange& environment : cases) {
        SCOPED_TRACE(environment.set.empty() ? "no display" : environment.set[0]);
        const ProgramRun run = runProgram({}, environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const auto errors = lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_TRUE(errors[0].starts_with("kestrune: no display")) << errors[0];
        for (const char* command : {"search", "resolve", "download", "check-update"})
            EXPECT_NE(errors[0].find(command), std::string::npos) << command;
    }
}
#endif

}  // namespace
}  // namespace kestrune
