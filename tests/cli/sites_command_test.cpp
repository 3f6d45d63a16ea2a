// `kestrune sites …` and the user's own descriptors from outside: the README's
// walk-through of a site that changed, run as it prints it; sites list,
// export and set-root; a descriptor with a fault ends every command with its
// one line and exit code 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "program_run.h"
#include "sites/stand_in_sites.h"
#include "sources/site_descriptor.h"
#include "stand_in.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// A home of its own for the child, so its ~/.config is the test's; the demo
// certificates stay where this process keeps them.
struct Home {
    fs::path path = fs::temp_directory_path() / ("kestrune-sites-home-" + std::to_string(::getpid()));
    Home() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Home() { fs::remove_all(path); }
    fs::path sites() const { return path / ".config/kestrune/sites"; }
    EnvironmentChange environment() const {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        return {{"XDG_CONFIG_HOME"},
                {"HOME=" + path.string(),
                 "XDG_CACHE_HOME=" + (cache != nullptr ? std::string(cache) : std::string(home) + "/.cache")}};
    }
    // A README line with "~" in it, as the shell expands it.
    std::vector<std::string> expanded(std::vector<std::string> arguments) const {
        for (std::string& a : arguments)
            if (a.starts_with("~/")) a = path.string() + a.substr(1);
        return arguments;
    }
};

std::string builtinText(int source) { return std::string(sources::builtinSiteFiles().at(source).text); }

TEST(SitesCommand, TheReadmeWalkThroughMendsAChangedSite) {
    const DemoPortsLock lock;
    std::string error;
    // build/bin/kestrune-sites --changed-layout source0.cover &
    auto serving = testing::startOnDemoPorts(&error);
    if (!serving) GTEST_SKIP() << "the demo ports are not free here now: " << error;
    ASSERT_TRUE(serving->setChangedLayoutParts({"source0.cover"}));
    const Home home;

    // build/bin/kestrune --demo check-sources --source 0
    ProgramRun run = runProgram({"--demo", "check-sources", "--source", "0"}, home.environment());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    bool named = false;
    for (const std::string& line : lines(run.out)) {
        if (line.find("details") == std::string::npos) continue;
        EXPECT_NE(line.find("coverImagePattern or coverLinkPattern"), std::string::npos) << line;
        EXPECT_NE(line.find("data/sites/source0.toml: details.covers"), std::string::npos) << line;
        EXPECT_NE(line.find("no match"), std::string::npos) << line;
        named = true;
    }
    EXPECT_TRUE(named) << run.out;

    // build/bin/kestrune sites export ~/.config/kestrune/sites
    run = runProgram(home.expanded({"sites", "export", "~/.config/kestrune/sites"}), home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(home.sites() / "source0.toml"), builtinText(0));
    EXPECT_EQ(slurp(home.sites() / "source2.toml"), builtinText(2));

    // sed -i 's/点击查看原图/查看大图/' ~/.config/kestrune/sites/source0.toml
    run = runProgram({"-c", "sed -i 's/点击查看原图/查看大图/' ~/.config/kestrune/sites/source0.toml"},
                     home.environment(), "/bin/sh");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // build/bin/kestrune --demo check-sources --source 0
    run = runProgram({"--demo", "check-sources", "--source", "0"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find((home.sites() / "source0.toml").string() + ": details.covers[0].pattern"), std::string::npos)
        << run.out;

    // build/bin/kestrune sites list
    run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{
                                  "0 source0 知轩藏书 " + (home.sites() / "source0.toml").string(),
                                  "1 source1 奇书网 " + (home.sites() / "source1.toml").string(),
                                  "2 source2 久久小说 " + (home.sites() / "source2.toml").string(),
                              }));
}

TEST(SitesCommand, ListExportAndSetRoot) {
    const Home home;
    ProgramRun run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"0 source0 知轩藏书 built-in (data/sites/source0.toml)",
                                                        "1 source1 奇书网 built-in (data/sites/source1.toml)",
                                                        "2 source2 久久小说 built-in (data/sites/source2.toml)"}));

    // A source added by a file of --sites DIR is the fourth.
    const fs::path dir = home.path / "mine";
    fs::create_directories(dir);
    std::string added = builtinText(1);
    added.replace(added.find("id = \"source1\""), 14, "id = \"mirror\"");
    std::ofstream(dir / "mirror.toml") << added;
    run = runProgram({"--sites", dir.string(), "sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(lines(run.out).size(), 4u) << run.out;
    EXPECT_EQ(lines(run.out)[3], "3 mirror 奇书网 " + (dir / "mirror.toml").string());

    // Export leaves a file of other content alone.
    const fs::path out = home.path / "out";
    fs::create_directories(out);
    std::ofstream(out / "source1.toml") << "# mine\n";
    run = runProgram({"sites", "export", out.string()}, home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kestrune: " + (out / "source1.toml").string() + " exists with other content; not overwritten\n");
    EXPECT_EQ(slurp(out / "source1.toml"), "# mine\n");

    // set-root: refused with a reason, or stored in the user's own file, which
    // then is the active descriptor.
    run = runProgram({"sites", "set-root", "source0", "ftp://example.org"}, home.environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "kestrune: sites set-root: ftp://example.org: not an http or https address\n");
    run = runProgram({"sites", "set-root", "source0", "http://example.org:99999"}, home.environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "kestrune: sites set-root: http://example.org:99999: port 99999 is not a number from 1 to 65535\n");
    run = runProgram({"sites", "set-root", "nothing", "http://example.org"}, home.environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(fs::exists(home.sites()));
    // With neither XDG_CONFIG_HOME nor HOME there is no user folder: refused,
    // nothing written anywhere (not relative to the working directory).
    EnvironmentChange homeless = home.environment();
    homeless.set.erase(homeless.set.begin());
    homeless.unset.push_back("HOME");
    run = runProgram({"sites", "set-root", "source0", "http://example.org"}, homeless);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kestrune: sites set-root: no folder for your own descriptors (neither XDG_CONFIG_HOME nor "
              "HOME is set)\n");
    EXPECT_FALSE(fs::exists("source0.toml"));
    EXPECT_FALSE(fs::exists(home.sites()));

    run = runProgram({"sites", "set-root", "source0", "http://127.0.0.1:9"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = slurp(home.sites() / "source0.toml");
    EXPECT_NE(written.find("[roots]\nsource0 = 'http://127.0.0.1:9'\n"), std::string::npos) << written;
    run = runProgram({"sites", "set-root", "source0", "https://127.0.0.1:10"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rewritten = slurp(home.sites() / "source0.toml");
    EXPECT_NE(rewritten.find("[roots]\nsource0 = 'https://127.0.0.1:10'\n"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("127.0.0.1:9'"), std::string::npos) << rewritten;
    run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(lines(run.out).at(0), "0 source0 知轩藏书 " + (home.sites() / "source0.toml").string());
    // The stored root is the one the source asks.
    run = runProgram({"check-sources", "--source", "0", "--json"}, home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed: https://127.0.0.1:10/sort/23: "), std::string::npos) << run.err;
}

TEST(SitesCommand, AFaultyDescriptorEndsEveryCommandWithItsLine) {
    const Home home;
    fs::create_directories(home.sites());
    std::string text = builtinText(2);
    text.replace(text.find("flow = \"two-pages-and-redirect\""), 31, "flow = \"by-carrier-pigeon\"");
    std::ofstream(home.sites() / "source2.toml") << text;
    int line = 1;
    for (std::size_t i = 0; i < text.find("by-carrier-pigeon"); ++i) line += text[i] == '\n';
    const std::string expected = "kestrune: " + (home.sites() / "source2.toml").string() + ":" + std::to_string(line) +
                                 ": file.flow: unknown flow \"by-carrier-pigeon\" (download-page-link, "
                                 "address-from-title or two-pages-and-redirect)\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"sites", "list"}, {"search", "x"}, {"check-sources"}}) {
        SCOPED_TRACE(arguments[0]);
        const ProgramRun run = runProgram(arguments, home.environment());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, expected);
    }
    // A folder --sites names that is not there is said, not passed over.
    const std::string none = (home.path / "none").string();
    ProgramRun run = runProgram({"--sites", none, "sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestrune: --sites " + none + ": no such folder\n");
    // A source beyond the active ones is bad usage too.
    fs::create_directories(home.path / "empty");
    run = runProgram({"--sites", (home.path / "empty").string(), "browse", "--source", "3", "--category", "0"},
                     home.environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "kestrune: --source 3: no such book source (0 to 2)\n");
}

}  // namespace
}  // namespace kestrune
