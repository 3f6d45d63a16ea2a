// The README's command blocks, run as printed from the top of a clone whose
// build/ is this build: the headless commands one after another in one shell,
// and the stand-in sites started by hand until they have printed their
// addresses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Every indented block under the heading, up to the next heading.
std::vector<std::vector<std::string>> blocks(const std::string& readme, const std::string& heading) {
    std::vector<std::vector<std::string>> out;
    const std::size_t at = readme.find("\n" + heading + "\n");
    if (at == std::string::npos) return out;
    bool inBlock = false;
    for (const std::string& line : lines(readme.substr(at + 1))) {
        if (line.starts_with("## ") && line != heading) break;
        if (line.starts_with("    ")) {
            if (!inBlock) out.emplace_back();
            inBlock = true;
            out.back().push_back(line.substr(4));
        } else if (!line.empty()) {
            inBlock = false;
        }
    }
    return out;
}

// The indented lines of the first block under the heading.
std::vector<std::string> block(const std::string& readme, const std::string& heading) {
    std::vector<std::vector<std::string>> all = blocks(readme, heading);
    return all.empty() ? std::vector<std::string>{} : std::move(all.front());
}

class ReadmeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(top_);
        fs::create_directories(top_);
        fs::create_directory_symlink(KESTRUNE_BINARY_DIR, top_ / "build");
        readme_ = slurp(fs::path(KESTRUNE_SOURCE_DIR) / "README.md");
    }
    void TearDown() override { fs::remove_all(top_); }

    // Runs script with bash -e in the clone's stand-in top directory.
    ProgramRun shell(const std::string& script) const {
        const std::string inTop = "cd '" + top_.string() + "'\n" + script;
        return runProgram({"-e", "-c", inTop}, {}, "/bin/bash");
    }

    fs::path top_ = fs::temp_directory_path() / ("kestrune-readme-" + std::to_string(::getpid()));
    std::string readme_;
};

TEST_F(ReadmeCommands, TheHeadlessCommandsRunAsPrinted) {
    const std::vector<std::string> commands = block(readme_, "## Headless commands");
    ASSERT_GE(commands.size(), 10u) << "the README's headless block was not found";
    std::string script;
    for (const std::string& c : commands) script += c + "\n";

    const DemoPortsLock lock;
    fs::remove_all("/tmp/books");
    const ProgramRun run = shell(script);
    if (run.exitCode != 0 && run.err.find("cannot listen") != std::string::npos)
        GTEST_SKIP() << "a demo port cannot be bound here now: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // What the block promises: rows, the book downloaded and unpacked, the
    // text and the EPUB beside it, every site pattern ok, the version.
    EXPECT_NE(run.out.find("\"七窍玲珑心\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("完成\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_regular_file("/tmp/books/七窍玲珑心.txt"));
    EXPECT_TRUE(fs::is_regular_file("/tmp/books/七窍玲珑心.utf8.txt"));
    EXPECT_TRUE(fs::is_regular_file("/tmp/books/七窍玲珑心.epub"));
    EXPECT_NE(run.out.find("1.25"), std::string::npos) << run.out;
    fs::remove_all("/tmp/books");
}

TEST_F(ReadmeCommands, TheStandInSitesStartAsPrinted) {
    const std::vector<std::string> commands = block(readme_, "## The stand-in sites by hand");
    ASSERT_EQ(commands.size(), 3u) << "the README's stand-in block changed: change this test with it";
    const DemoPortsLock lock;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Serving until stopped: stopped once the addresses are out.
        const ProgramRun run = shell(
            "(exec " + command +
            "\n) > sites.txt & pid=$!\n"
            "for i in $(seq 300); do grep -q '^ca-file=' sites.txt && break; kill -0 $pid || break; sleep 0.1; done\n"
            "kill $pid; wait $pid || true; cat sites.txt");
        if (run.err.find("cannot listen") != std::string::npos)
            GTEST_SKIP() << "a demo port cannot be bound here now: " << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> out = lines(run.out);
        ASSERT_FALSE(out.empty()) << run.err;
        EXPECT_EQ(out.front(), "source0=http://127.0.0.1:47801");
        EXPECT_TRUE(out.back().starts_with("ca-file=")) << run.out;
    }
}

// ./run and ./test cannot run inside the tests they build: ./test runs ./run
// after its ctest stage, and the CI runs ./test. This holds the README's block
// to those two lines and the scripts to running them.
TEST_F(ReadmeCommands, TheTwoCommandsAreRunByTheTestCommandAndTheCi) {
    std::vector<std::string> commands;
    for (const std::string& line : block(readme_, "## Two commands")) {
        const std::string command = line.substr(0, line.find('#'));
        if (command.find_first_not_of(' ') != std::string::npos)
            commands.push_back(command.substr(0, command.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"./run", "./test"}));
    const fs::path source = KESTRUNE_SOURCE_DIR;
    EXPECT_NE(slurp(source / "test").find("\n  shown=$(KESTRUNE_STARTUP_PROBE=1 ./run 2>&1)"), std::string::npos);
    EXPECT_NE(slurp(source / ".ci/run").find("\ntime ./test\n"), std::string::npos);
}

// The walk-through of a redesigned site and the site added by a file, every
// line as printed, in one shell with a home of its own: a line that starts
// a server in the background is followed by a wait until it listens, and
// after every line its exit status is noted.
TEST_F(ReadmeCommands, TheSiteChangeWalkThroughRunsAsPrinted) {
    const std::vector<std::vector<std::string>> found = blocks(readme_, "## When a site changes");
    ASSERT_EQ(found.size(), 3u) << "the README's blocks of this section changed: change this test with them";
    fs::create_directory_symlink(fs::path(KESTRUNE_SOURCE_DIR) / "data", top_ / "data");
    // Not -e: a command here may end with 1 as the README says; the server
    // in the background is stopped whatever happens.
    std::string script =
        "set +e\nexport HOME=\"$PWD/home\" XDG_CACHE_HOME=\"$PWD/home/.cache\"\nunset XDG_CONFIG_HOME\n"
        "mkdir -p \"$HOME\"\nservers=\ntrap 'kill $servers 2>/dev/null; wait' EXIT\n";
    std::vector<std::string> commands;
    for (const auto& b : found)
        for (const std::string& command : b) {
            commands.push_back(command);
            script += command + "\n";
            script += "echo \"exit $?\"\n";
            if (command.ends_with("&"))
                script += "servers=\"$servers $!\"\n"
                          "for i in $(seq 300); do (exec 3<>/dev/tcp/127.0.0.1/47811) 2>/dev/null && break; "
                          "sleep 0.1; done\n";
        }
    // After the walk-through: whether kill %1 stopped the sites it started.
    script += "for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/47811) 2>/dev/null || { echo stopped; break; }; "
              "sleep 0.1; done\n";
    const std::vector<std::string> expected = {
        "build/bin/kestrune-sites --port-base 47811 --changed-layout source0.cover >/dev/null &",
        "build/bin/kestrune --root source0=http://127.0.0.1:47811 check-sources --source 0",
        "build/bin/kestrune sites export ~/.config/kestrune/sites",
        "sed -i 's/点击查看原图/查看大图/' ~/.config/kestrune/sites/source0.toml",
        "build/bin/kestrune --root source0=http://127.0.0.1:47811 check-sources --source 0",
        "build/bin/kestrune sites list",
        "kill %1                          # stops the stand-in sites started in the background",
        "build/bin/kestrune --sites data/examples/sites --demo search --source 3 潮声",
        "build/bin/kestrune --sites data/examples/sites --demo check-sources --source 3",
    };
    ASSERT_EQ(commands, expected) << "the README's walk-through changed: change this test with it";

    const DemoPortsLock lock;
    const ProgramRun run = shell(script);
    if (run.err.find("cannot listen") != std::string::npos)
        GTEST_SKIP() << "a demo port cannot be bound here now: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Each command's output, by the "exit N" line after it.
    std::vector<std::string> outputs(1);
    std::vector<int> exits;
    for (const std::string& line : lines(run.out)) {
        if (line.starts_with("exit ")) {
            exits.push_back(std::stoi(line.substr(5)));
            outputs.emplace_back();
        } else {
            outputs.back() += line + "\n";
        }
    }
    ASSERT_EQ(exits, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0})) << run.out << run.err;
    // The redesigned cover is found out, in the file and field the README names ...
    EXPECT_NE(outputs[1].find("no match"), std::string::npos) << outputs[1];
    EXPECT_NE(outputs[1].find("data/sites/source0.toml: details.covers"), std::string::npos) << outputs[1];
    // ... and mended by the user's own file, which sites list then names.
    EXPECT_EQ(outputs[4].find("no match"), std::string::npos) << outputs[4];
    EXPECT_NE(outputs[5].find(".config/kestrune/sites/source0.toml"), std::string::npos) << outputs[5];
    // kill %1 stopped them: their port is free again.
    EXPECT_EQ(outputs.back(), "stopped\n") << run.out;
    // The fourth site: 13 rows, every step ok.
    EXPECT_EQ(lines(outputs[7]).size(), 13u) << outputs[7];
}

// The first line here; the package lines (scripts/package && [sudo] apt
// install …) need root and an apt, so ./test's package stage runs one of them
// as printed (tests/package/install_line.sh reads it from the README).
TEST_F(ReadmeCommands, TheInstallLineRunsAsPrinted) {
    const std::vector<std::string> commands = block(readme_, "## Install");
    ASSERT_EQ(commands.size(), 4u) << "the README's install block changed: change this test and "
                                      "tests/package/install_line.sh with it";
    ASSERT_TRUE(commands[0].starts_with("cmake --install build --prefix ~/.local")) << commands[0];
    EXPECT_TRUE(commands[1].find_first_not_of(' ') != std::string::npos &&
                commands[1].substr(commands[1].find_first_not_of(' ')).starts_with("# "))
        << "a command the tests do not run: " << commands[1];
    // One of the two package lines runs in ./test's package stage: the sudo
    // one, or as root where there is no sudo the other.
    EXPECT_EQ(commands[2], "scripts/package && sudo apt install ./kestrune_*.deb");
    EXPECT_EQ(commands[3],
              "scripts/package && apt install ./kestrune_*.deb    # the same as root, where there is no sudo");
    const fs::path packageStage = fs::path(KESTRUNE_SOURCE_DIR) / "tests/package/install_line.sh";
    EXPECT_NE(fs::status(packageStage).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(slurp(fs::path(KESTRUNE_SOURCE_DIR) / "test").find("tests/package/install_line.sh"), std::string::npos);
    // Into a home of the test's own.
    const std::string script = "export HOME=\"$PWD/home\"\n" + commands[0] + "\n";
    const ProgramRun run = shell(script);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const fs::path prefix = top_ / "home/.local";
    for (const char* installed : {"bin/kestrune", "bin/kestrune-unpack", "bin/kestrune-sites"})
        EXPECT_TRUE(fs::is_regular_file(prefix / installed)) << installed;
    const ProgramRun version = runProgram({"--version"}, {}, prefix / "bin/kestrune");
    EXPECT_EQ(version.exitCode, 0) << version.err;
}

}  // namespace
}  // namespace kestrune
