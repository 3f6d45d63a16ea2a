// `kestrune sites …` and the user's own descriptors from outside: the README's
// walk-through of a site that changed, run as it prints it; sites list (where
// each source and each root comes from), export and set-root (roots.toml,
// written whole under a lock, never through a link); a copy of a built-in
// written the old way moved out; a descriptor with a fault ends every
// command with its one line and exit code 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "program_run.h"
#include "sites/stand_in_sites.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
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
    fs::path rootsFile() const { return path / ".config/kestrune/roots.toml"; }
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

// "NAME=URL (built-in)", as sites list gives a root at its built-in value.
std::string builtinRoot(sources::SiteRoot root) {
    return std::string(sources::siteRootName(root)) + "=" + sources::builtinSiteRoot(root) + " (built-in)";
}

// sites list's lines while every source and root is the built-in.
std::vector<std::string> builtinList() {
    using sources::SiteRoot;
    return {"0 source0 知轩藏书 built-in (data/sites/source0.toml); " + builtinRoot(SiteRoot::source0),
            "1 source1 奇书网 built-in (data/sites/source1.toml); " + builtinRoot(SiteRoot::source1) + ", " +
                builtinRoot(SiteRoot::source1Download),
            "2 source2 久久小说 built-in (data/sites/source2.toml); " + builtinRoot(SiteRoot::source2),
            builtinRoot(SiteRoot::update)};
}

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
    std::vector<std::string> expected = builtinList();
    for (int i = 0; i < 3; ++i) {
        const std::string builtin = "built-in (data/sites/source" + std::to_string(i) + ".toml)";
        std::string& line = expected[static_cast<std::size_t>(i)];
        line.replace(line.find(builtin), builtin.size(),
                     (home.sites() / ("source" + std::to_string(i) + ".toml")).string());
    }
    EXPECT_EQ(lines(run.out), expected);
}

TEST(SitesCommand, ListSaysWhereEachSourceAndRootComesFrom) {
    const Home home;
    ProgramRun run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out), builtinList());

    // A source added by a file of --sites DIR is the fourth, its root from
    // that file; a stored address from roots.toml; --root over both.
    const fs::path dir = home.path / "mine";
    fs::create_directories(dir);
    std::string added = builtinText(1);
    added.replace(added.find("id = \"source1\""), 14, "id = \"mirror\"");
    added.replace(added.find("root = \"source1\""), 16, "root = \"far\"\n[roots]\nfar = \"http://127.0.0.1:7\"");
    std::ofstream(dir / "mirror.toml") << added;
    fs::create_directories(home.rootsFile().parent_path());
    std::ofstream(home.rootsFile()) << "source2 = \"https://127.0.0.1:8\"\nupdate = \"http://127.0.0.1:9\"\n";
    run = runProgram({"--sites", dir.string(), "--root", "update=http://127.0.0.1:10", "sites", "list"},
                     home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> listed = lines(run.out);
    ASSERT_EQ(listed.size(), 5u) << run.out;
    EXPECT_EQ(listed[2], "2 source2 久久小说 built-in (data/sites/source2.toml); source2=https://127.0.0.1:8 (" +
                             home.rootsFile().string() + ")");
    EXPECT_EQ(listed[3], "3 mirror 奇书网 " + (dir / "mirror.toml").string() + "; far=http://127.0.0.1:7 (" +
                             (dir / "mirror.toml").string() + "), " + builtinRoot(sources::SiteRoot::source1Download));
    EXPECT_EQ(listed[4], "update=http://127.0.0.1:10 (--root)");
}

// The active descriptors as files to start from, written by rename through a
// temporary of their own: a link planted at the name a temporary once had is
// not written through, and a file of other content stays.
TEST(SitesCommand, ExportWritesNoFileThroughALinkAndKeepsOthersWork) {
    const Home home;
    const fs::path out = home.path / "out";
    fs::create_directories(out);
    const fs::path victim = home.path / "victim";
    std::ofstream(victim) << "keep\n";
    for (const char* planted : {"source0.toml.part", ".source0.toml.part", "source2.toml.tmp"})
        fs::create_symlink(victim, out / planted);
    fs::create_symlink(victim, home.path / "elsewhere.toml");
    ProgramRun run = runProgram({"sites", "export", out.string()}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(victim), "keep\n");
    for (int i = 0; i < 3; ++i) {
        const fs::path file = out / ("source" + std::to_string(i) + ".toml");
        EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular) << file;
        EXPECT_EQ(slurp(file), builtinText(i)) << file;
    }

    std::ofstream(out / "source1.toml") << "# mine\n";
    run = runProgram({"sites", "export", out.string()}, home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kestrune: " + (out / "source1.toml").string() + " exists with other content; not overwritten\n");
    EXPECT_EQ(slurp(out / "source1.toml"), "# mine\n");
}

TEST(SitesCommand, SetRootRefusesWhatIsNoAddressInOneLine) {
    const Home home;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"source0", "ftp://example.org"}, 2, "sites set-root: ftp://example.org: not an http or https address"},
        {{"source0", "http://example.org:99999"},
         2,
         "sites set-root: http://example.org:99999: port 99999 is not a number from 1 to 65535"},
        {{"source0", "http://example.org/\tx"},
         2,
         "sites set-root: http://example.org/\\x09x: a control character has no place in an address"},
        {{"source1-download", "http://example.org\r\n/x"},
         2,
         "sites set-root: http://example.org\\x0d\\x0a/x: a control character has no place in an address"},
        {{"nothing", "http://example.org"}, 2, "sites set-root: no book source and no root is called nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> arguments = {"sites", "set-root"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(arguments, home.environment());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "kestrune: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(home.path / ".config")) << "something was written";
    }
    // With neither XDG_CONFIG_HOME nor HOME there is no settings folder:
    // refused, nothing written anywhere (not relative to the working
    // directory).
    EnvironmentChange homeless = home.environment();
    homeless.set.erase(homeless.set.begin());
    homeless.unset.push_back("HOME");
    const ProgramRun run = runProgram({"sites", "set-root", "source0", "http://example.org"}, homeless);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kestrune: sites set-root: no folder for your settings (neither XDG_CONFIG_HOME nor HOME is set)\n");
    EXPECT_FALSE(fs::exists("roots.toml"));
}

// A stored address goes to roots.toml alone, by rename (a link planted beside
// it is not written through): the descriptors stay the built-ins, whose
// later mends reach the user; the source asks the stored address.
TEST(SitesCommand, SetRootStoresTheAddressOnItsOwn) {
    const Home home;
    fs::create_directories(home.rootsFile().parent_path());
    const fs::path victim = home.path / "victim";
    std::ofstream(victim) << "keep\n";
    fs::create_symlink(victim, home.rootsFile().string() + ".part");

    ProgramRun run = runProgram({"sites", "set-root", "source0", "http://127.0.0.1:9"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runProgram({"sites", "set-root", "source1-download", "http://127.0.0.1:11"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runProgram({"sites", "set-root", "source0", "https://127.0.0.1:10"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(victim), "keep\n");
    EXPECT_FALSE(fs::exists(home.sites())) << "no descriptor is written";
    const std::vector<std::string> stored = lines(slurp(home.rootsFile()));
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(
        std::vector<std::string>(stored.end() - 2, stored.end()),
        (std::vector<std::string>{"source0 = \"https://127.0.0.1:10\"", "source1-download = \"http://127.0.0.1:11\""}));

    run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string from = " (" + home.rootsFile().string() + ")";
    EXPECT_EQ(lines(run.out).at(0),
              "0 source0 知轩藏书 built-in (data/sites/source0.toml); source0=https://127.0.0.1:10" + from);
    EXPECT_EQ(lines(run.out).at(1), "1 source1 奇书网 built-in (data/sites/source1.toml); " +
                                        builtinRoot(sources::SiteRoot::source1) +
                                        ", source1-download=http://127.0.0.1:11" + from);
    // The stored root is the one the source asks, and --root is over it.
    run = runProgram({"check-sources", "--source", "0", "--json"}, home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed: https://127.0.0.1:10/sort/23: "), std::string::npos) << run.err;
    run = runProgram({"--root", "source0=http://127.0.0.1:12", "check-sources", "--source", "0", "--json"},
                     home.environment());
    EXPECT_NE(run.err.find("failed: http://127.0.0.1:12/sort/23: "), std::string::npos) << run.err;
}

// Writers at once: each holds the folder's lock while it reads roots.toml and
// replaces it, so none truncates another's file or loses another's root.
TEST(SitesCommand, TwentySetRootsAtOnceLeaveAValidFileWithEveryRoot) {
    const Home home;
    const char* names[] = {"source0", "source1", "source1-download", "source2", "update"};
    constexpr int kWriters = 20;
    std::vector<ProgramRun> runs(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            runs[static_cast<std::size_t>(i)] =
                runProgram({"sites", "set-root", names[i % 5], "http://127.0.0.1:" + std::to_string(1000 + i)},
                           home.environment());
        });
    for (std::thread& writer : writers) writer.join();
    for (const ProgramRun& writer : runs) EXPECT_EQ(writer.exitCode, 0) << writer.err;

    const ProgramRun run = runProgram({"sites", "list"}, home.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string listed;
    for (const std::string& line : lines(run.out)) listed += line + "\n";
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(names[n]);
        // One of the values its writers gave, from roots.toml.
        int found = 0;
        for (int i = n; i < kWriters; i += 5)
            found += listed.find(std::string(names[n]) + "=http://127.0.0.1:" + std::to_string(1000 + i) + " (" +
                                 home.rootsFile().string() + ")") != std::string::npos;
        EXPECT_EQ(found, 1) << listed;
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(home.rootsFile().parent_path()))
        entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".kestrune.lock", "roots.toml"})) << "no temporary left behind";
}

// A copy of a built-in that differs from it only in its addresses (what
// set-root wrote before roots.toml) hid that source's later mends: the next
// run moves its addresses to roots.toml, removes it and says so, once.
TEST(SitesCommand, AnAddressCopyOfABuiltInMovesToRootsToml) {
    const Home home;
    fs::create_directories(home.sites());
    std::string copy = builtinText(0);
    copy.insert(copy.find("\n[") + 1, "[roots]\nsource0 = 'http://127.0.0.1:9'\n\n");
    std::ofstream(home.sites() / "source0.toml") << copy;
    std::string edited = builtinText(2);
    edited.insert(edited.find("\n[") + 1, "[roots]\nsource2 = 'https://127.0.0.1:8'\n\n# my own note\n");
    std::ofstream(home.sites() / "source2.toml") << edited;

    ProgramRun run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string copyPath = (home.sites() / "source0.toml").string();
    EXPECT_EQ(run.err, "kestrune: " + copyPath +
                           " differed from the built-in source0 only in its site addresses: source0 moved to " +
                           home.rootsFile().string() + ", the copy removed (the built-in's patterns apply again)\n");
    EXPECT_FALSE(fs::exists(copyPath));
    EXPECT_EQ(lines(run.out).at(0),
              "0 source0 知轩藏书 built-in (data/sites/source0.toml); source0=http://127.0.0.1:9 (" +
                  home.rootsFile().string() + ")");
    // The copy with a change of its own is the user's work: it stays.
    EXPECT_EQ(lines(run.out).at(2), "2 source2 久久小说 " + (home.sites() / "source2.toml").string() +
                                        "; source2=https://127.0.0.1:8 (" + (home.sites() / "source2.toml").string() +
                                        ")");
    run = runProgram({"sites", "list"}, home.environment());
    EXPECT_EQ(run.err, "");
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
