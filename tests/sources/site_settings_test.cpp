// A site address the user stores: in roots.toml, on its own (never in a copy
// of a descriptor), refused with a reason when it is none; which level a root
// takes its value from; a descriptor that sets another source's root; copies
// written the old way moved out once; which addresses are a stand-in's
// (演示书源).
#include "sources/site_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sources/session.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "support/temporary_directory.h"
#include "support/test_session.h"

namespace kestrune::sources {
namespace {

namespace fs = std::filesystem;

// The test session's roots and sources, by the names of what a store, the
// roots file and the levels do to them.
SiteRoots& roots() { return testing::testSession().roots(); }
void clearSiteRoots(RootSource source) { roots().clear(source); }
void clearNamedSiteRoot(std::string_view name, RootSource source) { roots().clear(name, source); }
RootOrigin siteRootOrigin(std::string_view name) { return roots().origin(name); }
bool isSiteRootName(std::string_view name) { return roots().has(name); }
std::optional<std::string> useRootsFile(const std::string& folder) { return useRootsFile(roots(), folder); }
std::optional<RootStoreFault> storeSiteRoot(const std::string& root, const std::string& url,
                                            const std::string& folder) {
    return storeSiteRoot(roots(), root, url, folder);
}
void useStoredSiteRoot(const std::string& root, const std::string& url, const std::string& folder) {
    useStoredSiteRoot(roots(), root, url, folder);
}
std::optional<std::string> rootForSetting(const std::string& name) {
    return rootForSetting(testing::testSession(), name);
}
void noteStandInRoot(std::string_view url) { testing::testSession().noteStandInRoot(url); }

struct BuiltinsAround {
    BuiltinsAround() {
        useBuiltinSites();
        resetSiteRoots();
        clearSiteRoots(RootSource::rootsFile);
    }
    ~BuiltinsAround() {
        useBuiltinSites();
        resetSiteRoots();
        clearSiteRoots(RootSource::rootsFile);
    }
};

std::string builtinText(int source) { return std::string(builtinSiteFiles().at(source).text); }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A built-in with a [roots] table put before its first table, as storing an
// address wrote it before roots.toml: `NAME = 'URL'` lines.
std::string oldWayCopy(std::string text, const std::vector<std::pair<std::string, std::string>>& roots) {
    std::string table = "[roots]\n";
    for (const auto& [name, url] : roots) table += name + " = '" + url + "'\n";
    text.insert(text.find("\n[") + 1, table + "\n");
    return text;
}

TEST(StandInRoot, BuiltInLoopbackRootsAndTheNotedOnesAreStandIns) {
    const std::string builtin = builtinSiteRoot(SiteRoot::source0);
    if (!builtin.starts_with("http://127.0.0.1:")) GTEST_SKIP() << "built with real roots: " << builtin;
    struct Case {
        std::string url;
        bool standIn;
    };
    const Case cases[] = {
        {builtin, true},
        {builtin + "/", true},
        {"HTTP://127.0.0.1:" + builtin.substr(17), true},
        {builtinSiteRoot(SiteRoot::source2), true},
        {builtinSiteRoot(SiteRoot::update), true},
        {"http://127.0.0.1:9", false},  // loopback, but no stand-in's
        {"http://example.org", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isStandInRoot(c.url), c.standIn);
    }
    // --demo notes the addresses it serves.
    EXPECT_FALSE(isStandInRoot("https://127.0.0.1:47999"));
    noteStandInRoot("https://127.0.0.1:47999/");
    EXPECT_TRUE(isStandInRoot("https://127.0.0.1:47999"));
}

TEST(StoreSiteRoot, RefusesWhatIsNoRootOrNoAddressAndWritesNothing) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    struct Case {
        const char* root;
        const char* url;
        RootRefusal refusal;
        std::optional<RootProblemKind> kind;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing", "http://example.org", RootRefusal::unknownRoot, std::nullopt,
         "no book source and no root is called nothing"},
        {"source0", "file:///etc", RootRefusal::badAddress, RootProblemKind::notHttp,
         "file:///etc: not an http or https address"},
        {"source0", "http://a.org/it's", RootRefusal::badAddress, RootProblemKind::quoteOrBackslash,
         "http://a.org/it's: a quote or backslash has no place in an address"},
        {"update", "http://a.org/\"", RootRefusal::badAddress, RootProblemKind::quoteOrBackslash,
         "http://a.org/\": a quote or backslash has no place in an address"},
        // Shown so that the command's line stays one line.
        {"source0", "http://a.org/\tx", RootRefusal::badAddress, RootProblemKind::controlCharacter,
         "http://a.org/\\x09x: a control character has no place in an address"},
        {"source1-download", "http://a.org\n/x", RootRefusal::badAddress, RootProblemKind::controlCharacter,
         "http://a.org\\x0a/x: a control character has no place in an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::optional<RootStoreFault> fault = storeSiteRoot(c.root, c.url, dir.path.string());
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->refusal, c.refusal);
        EXPECT_EQ(fault->exitCode(), 2);
        EXPECT_EQ(fault->reason, c.reason);
        EXPECT_EQ(fault->problem ? std::optional(fault->problem->kind) : std::nullopt, c.kind);
    }
    const std::optional<RootStoreFault> homeless = storeSiteRoot("source0", "http://example.org", "");
    ASSERT_TRUE(homeless.has_value());
    EXPECT_EQ(homeless->refusal, RootRefusal::noFolder);
    EXPECT_EQ(homeless->exitCode(), 1);
    EXPECT_TRUE(dir.entries().empty());
}

// The address goes to roots.toml alone; the user's other lines and comments
// stay as they are; a second store of a root replaces its line.
TEST(StoreSiteRoot, WritesRootsTomlAndKeepsTheUsersLines) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    const fs::path file = dir.path / "roots.toml";
    ASSERT_FALSE(storeSiteRoot("source1-download", "http://127.0.0.1:10/", dir.path.string()));
    const std::string first = slurp(file);
    EXPECT_TRUE(first.starts_with("# ")) << first;
    EXPECT_TRUE(first.ends_with("\nsource1-download = \"http://127.0.0.1:10/\"\n")) << first;

    write(file, "# mine\nsource2 = 'https://b.org'   # the mirror\n\nsource0 = \"http://a.org\"");
    ASSERT_FALSE(storeSiteRoot("source0", "http://127.0.0.1:11", dir.path.string()));
    ASSERT_FALSE(storeSiteRoot("update", "https://u.org", dir.path.string()));
    EXPECT_EQ(slurp(file),
              "# mine\nsource2 = 'https://b.org'   # the mirror\n\nsource0 = \"http://127.0.0.1:11\"\n"
              "update = \"https://u.org\"\n");
    // Written by rename: no temporary is left beside it; the lock file stays.
    std::vector<std::string> entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".kestrune.lock", "roots.toml"}));

    ASSERT_FALSE(useRootsFile(dir.path.string()));
    EXPECT_EQ(siteRoot(SiteRoot::source0), "http://127.0.0.1:11");
    EXPECT_EQ(siteRoot(SiteRoot::source2), "https://b.org");
    EXPECT_EQ(siteRoot(SiteRoot::update), "https://u.org");
    EXPECT_EQ(siteRoot(SiteRoot::source1), builtinSiteRoot(SiteRoot::source1));
    EXPECT_EQ(siteRootOrigin("update").where, file.string());
}

// A roots.toml that is not NAME = "URL" lines is named with its line, taken
// by nobody, and left for its owner to mend: a store refuses to write it.
TEST(RootsFile, AFaultIsNamedWithItsLineAndNothingIsTaken) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    const std::string path = dir.file("roots.toml");
    struct Case {
        const char* text;
        RootsFileFault::Kind kind;
        const char* line;  // after "FILE:"
    };
    const Case cases[] = {
        {"source0 = \"http://127.0.0.1:1\"\n[more]\n", RootsFileFault::Kind::notAnEntry,
         "2: roots: not a line NAME = \"URL\""},
        {"source0 = http://127.0.0.1:1\n", RootsFileFault::Kind::notAnEntry, "1: roots: not a line NAME = \"URL\""},
        {"source0 = 'http://127.0.0.1:1' trailing\n", RootsFileFault::Kind::notAnEntry,
         "1: roots: not a line NAME = \"URL\""},
        {"source0 = 'http://127.0.0.1:1'\n# c\nsource0 = \"http://127.0.0.1:2\"\n", RootsFileFault::Kind::givenTwice,
         "3: source0: given on an earlier line too"},
        {"# c\n\nsource2 = \"ftp://x.org\"\n", RootsFileFault::Kind::badAddress,
         "3: source2: \"ftp://x.org\": not an http or https address"},
        {"source2 = \"http://x.org/\\\"\"\n", RootsFileFault::Kind::notAnEntry, "1: roots: not a line NAME = \"URL\""},
        {"source2 = \"http://x.org/\\u0041\"\n", RootsFileFault::Kind::badAddress,
         "1: source2: \"http://x.org/\\u0041\": a quote or backslash has no place in an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(path, c.text);
        const RootsFile file = readRootsFile(path);
        ASSERT_TRUE(file.fault.has_value());
        EXPECT_EQ(file.fault->kind, c.kind);
        EXPECT_EQ(file.fault->text(), path + ":" + c.line);
        EXPECT_TRUE(file.roots.empty());
        EXPECT_EQ(useRootsFile(dir.path.string()), path + ":" + c.line);
        EXPECT_EQ(siteRoot(SiteRoot::source0), builtinSiteRoot(SiteRoot::source0));
        const std::optional<RootStoreFault> fault = storeSiteRoot("source0", "http://127.0.0.1:3", dir.path.string());
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->refusal, RootRefusal::badRootsFile);
        EXPECT_EQ(fault->exitCode(), 2);
        EXPECT_EQ(slurp(path), c.text);
    }
    // A missing file holds nothing, and is no fault.
    fs::remove(path);
    EXPECT_FALSE(readRootsFile(path).fault);
    EXPECT_FALSE(useRootsFile(dir.path.string()));
}

// --root and --demo over roots.toml over a descriptor's [roots] over the
// built-in value; each says where it comes from, and a level dropped shows
// the one below.
TEST(SiteRootLevels, TheHighestLevelGivingARootWinsAndSaysWhere) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory sitesDir, settings;
    write(sitesDir.path / "mine.toml", oldWayCopy(builtinText(0), {{"source0", "http://127.0.0.1:1"}}));
    write(settings.path / "roots.toml", "source0 = \"http://127.0.0.1:2\"\nsource3 = \"http://127.0.0.1:9\"\n");
    const auto expect = [](const std::string& url, RootSource source, const std::string& where) {
        EXPECT_EQ(siteRoot(SiteRoot::source0), url);
        EXPECT_EQ(siteRootOrigin("source0").source, source);
        EXPECT_EQ(siteRootOrigin("source0").where, where);
    };

    expect(builtinSiteRoot(SiteRoot::source0), RootSource::builtin, "");
    ASSERT_FALSE(loadUserSites(sitesDir.path.string()));
    expect("http://127.0.0.1:1", RootSource::descriptor, (sitesDir.path / "mine.toml").string());
    ASSERT_FALSE(useRootsFile(settings.path.string()));
    expect("http://127.0.0.1:2", RootSource::rootsFile, (settings.path / "roots.toml").string());
    EXPECT_FALSE(isSiteRootName("source3")) << "a root no source declares is not taken up";
    setSiteRoot(SiteRoot::source0, "http://127.0.0.1:3");  // as --root does
    expect("http://127.0.0.1:3", RootSource::commandLine, "--root");

    clearNamedSiteRoot("source0", RootSource::commandLine);
    expect("http://127.0.0.1:2", RootSource::rootsFile, (settings.path / "roots.toml").string());
    clearSiteRoots(RootSource::rootsFile);
    expect("http://127.0.0.1:1", RootSource::descriptor, (sitesDir.path / "mine.toml").string());
    useBuiltinSites();
    expect(builtinSiteRoot(SiteRoot::source0), RootSource::builtin, "");
}

// What the window does after a store: this run uses the stored address, also
// over a --root for that root; every other root keeps its value.
TEST(StoreSiteRoot, TheRunTakesUpTheStoredRootAndKeepsItsOthers) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    setSiteRoot(SiteRoot::source2, "https://127.0.0.1:20");
    setSiteRoot(SiteRoot::source1Download, "http://127.0.0.1:30");
    ASSERT_FALSE(storeSiteRoot("source1-download", "http://127.0.0.1:10", dir.path.string()));
    EXPECT_EQ(siteRoot(SiteRoot::source1Download), "http://127.0.0.1:30") << "not yet";
    useStoredSiteRoot("source1-download", "http://127.0.0.1:10", dir.path.string());
    EXPECT_EQ(siteRoot(SiteRoot::source1Download), "http://127.0.0.1:10");
    EXPECT_EQ(siteRootOrigin("source1-download").where, dir.file("roots.toml"));
    EXPECT_EQ(siteRoot(SiteRoot::source2), "https://127.0.0.1:20");
    EXPECT_EQ(siteRoot(SiteRoot::source1), builtinSiteRoot(SiteRoot::source1));
    EXPECT_TRUE(site(1)->builtin) << "no descriptor is written";
}

// `sites set-root NAME`: a source's id means its own root; a root's name means
// that root.
TEST(StoreSiteRoot, ANameIsASourcesIdOrARoot) {
    const BuiltinsAround builtins;
    EXPECT_EQ(rootForSetting("source1"), "source1");
    EXPECT_EQ(rootForSetting("source1-download"), "source1-download");
    EXPECT_EQ(rootForSetting("update"), "update");
    EXPECT_FALSE(rootForSetting("source3").has_value());
    const testing::TemporaryDirectory dir;
    std::string added = builtinText(2);
    added.replace(added.find("id = \"source2\""), 14, "id = \"mirror\"");
    added.replace(added.find("root = \"source2\""), 16, "root = \"far\"\n[roots]\nfar = \"https://127.0.0.1:5\"");
    write(dir.path / "mirror.toml", added);
    ASSERT_FALSE(loadUserSites(dir.path.string()));
    EXPECT_EQ(rootForSetting("mirror"), "far");
    EXPECT_EQ(rootForSetting("far"), "far");
}

// A descriptor gives addresses only to the roots its own source uses: one
// that set 知轩藏书's from another file would send its requests elsewhere
// while it still reads as the built-in.
TEST(DescriptorRoots, OnlyTheSourcesOwnRootsMayBeSet) {
    const std::string mirror = [] {
        std::string text = builtinText(1);
        text.replace(text.find("id = \"source1\""), 14, "id = \"mirror\"");
        return text;
    }();
    struct Case {
        std::string text;
        const char* fault;  // after "FILE:LINE: ", empty: read
    };
    const Case cases[] = {
        {oldWayCopy(mirror, {{"source0", "http://127.0.0.1:1"}}),
         "roots.source0: not a root this source uses (it uses source1, source1-download)"},
        {oldWayCopy(builtinText(0), {{"source0", "http://127.0.0.1:1"}, {"update", "http://127.0.0.1:2"}}),
         "roots.update: not a root this source uses (it uses source0)"},
        {oldWayCopy(mirror, {{"source1", "http://127.0.0.1:1"}, {"source1-download", "http://127.0.0.1:2"}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::string error;
        const std::optional<SiteDescriptor> d = parseSiteDescriptor(c.text, "x.toml", &error, PatternCheck::skip);
        if (*c.fault == '\0') {
            EXPECT_TRUE(d.has_value()) << error;
            continue;
        }
        EXPECT_FALSE(d.has_value());
        const std::string name = std::string(c.fault).substr(6, std::string(c.fault).find(':') - 6);
        const std::size_t at = c.text.find("\n" + name + " = ");
        ASSERT_NE(at, std::string::npos);
        const long line = 2 + std::count(c.text.begin(), c.text.begin() + static_cast<long>(at), '\n');
        EXPECT_EQ(error, "x.toml:" + std::to_string(line) + ": " + c.fault);
    }
}

// A copy that differs from its built-in only by a [roots] table is what
// storing an address wrote before: its roots move to roots.toml (where that
// file holds the root already, its value stays: it was the one in use) and
// the copy goes. A copy with any other change, or with no roots, is the
// user's work and stays.
TEST(OldCopies, OnlyAddressCopiesMoveToRootsTomlOnce) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory sitesDir, settings;
    write(sitesDir.path / "source0.toml", oldWayCopy(builtinText(0), {{"source0", "http://127.0.0.1:1"}}));
    write(sitesDir.path / "source1.toml",
          oldWayCopy(builtinText(1), {{"source1", "http://127.0.0.1:2"}, {"source1-download", "http://127.0.0.1:3"}}));
    write(sitesDir.path / "source2.toml", oldWayCopy(builtinText(2), {{"source2", "https://127.0.0.1:4"}}));
    std::string edited = oldWayCopy(builtinText(0), {{"source0", "http://127.0.0.1:5"}});
    edited.replace(edited.find("点击查看原图"), std::string("点击查看原图").size(), "查看大图");
    write(sitesDir.path / "edited.toml", edited);
    write(sitesDir.path / "exported.toml", builtinText(2));
    write(settings.path / "roots.toml", "source2 = \"https://127.0.0.1:40\"\n");

    const std::vector<MovedRoots> moved = moveRootsOutOfCopies(sitesDir.path.string(), settings.path.string());
    ASSERT_EQ(moved.size(), 3u);
    const std::string rootsFile = (settings.path / "roots.toml").string();
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"source0", {"source0"}}, {"source1", {"source1", "source1-download"}}, {"source2", {"source2"}}};
    for (std::size_t i = 0; i < moved.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const std::string copy = (sitesDir.path / (std::string(expected[i].first) + ".toml")).string();
        EXPECT_EQ(moved[i].copy, copy);
        EXPECT_EQ(moved[i].id, expected[i].first);
        EXPECT_EQ(moved[i].names, expected[i].second);
        EXPECT_EQ(moved[i].rootsFile, rootsFile);
        EXPECT_FALSE(fs::exists(copy));
    }
    EXPECT_EQ(moved[0].text(), moved[0].copy +
                                   " differed from the built-in source0 only in its site addresses: source0 moved "
                                   "to " +
                                   rootsFile + ", the copy removed (the built-in's patterns apply again)");
    EXPECT_EQ(slurp(rootsFile),
              "source2 = \"https://127.0.0.1:40\"\nsource0 = \"http://127.0.0.1:1\"\n"
              "source1 = \"http://127.0.0.1:2\"\nsource1-download = \"http://127.0.0.1:3\"\n");
    std::vector<std::string> left = sitesDir.entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"edited.toml", "exported.toml"}));

    // Once: nothing is left to move.
    EXPECT_TRUE(moveRootsOutOfCopies(sitesDir.path.string(), settings.path.string()).empty());
    EXPECT_EQ(slurp(sitesDir.path / "edited.toml"), edited);
}

}  // namespace
}  // namespace kestrune::sources
