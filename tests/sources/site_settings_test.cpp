// A site address the user stores: which sources and roots it can be for, and
// that the running program takes it up without losing this run's other
// roots; which addresses are a stand-in's (演示书源).
#include "sources/site_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "support/temporary_directory.h"

namespace kestrune::sources {
namespace {

struct BuiltinsAround {
    BuiltinsAround() {
        useBuiltinSites();
        resetSiteRoots();
    }
    ~BuiltinsAround() {
        useBuiltinSites();
        resetSiteRoots();
    }
};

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

TEST(StoreSiteRoot, RefusesWhatNoSourceHasAndWritesNothing) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    struct Case {
        const char* id;
        const char* root;
        const char* url;
        RootRefusal refusal;
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing", "", "http://example.org", RootRefusal::unknownSource, 2, "no book source has the id nothing"},
        {"source0", "update", "http://example.org", RootRefusal::unknownSource, 2,
         "book source source0 has no root update"},
        {"source0", "", "file:///etc", RootRefusal::badAddress, 2, "file:///etc: not an http or https address"},
        {"source0", "", "http://a.org/it's", RootRefusal::badAddress, 2,
         "http://a.org/it's: a quote or line break has no place in an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::optional<RootStoreFault> fault = storeSiteRoot(c.id, c.root, c.url, dir.path.string());
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->refusal, c.refusal);
        EXPECT_EQ(fault->exitCode(), c.exitCode);
        EXPECT_EQ(fault->reason, c.reason);
    }
    const std::optional<RootStoreFault> homeless = storeSiteRoot("source0", "", "http://example.org", "");
    ASSERT_TRUE(homeless.has_value());
    EXPECT_EQ(homeless->refusal, RootRefusal::noFolder);
    EXPECT_EQ(homeless->exitCode(), 1);
    EXPECT_TRUE(dir.entries().empty());
}

// The stored file becomes the source's descriptor; a root this run points
// elsewhere (--root) stays where it points.
TEST(StoreSiteRoot, TheRunTakesUpTheStoredRootAndKeepsItsOthers) {
    const BuiltinsAround builtins;
    const testing::TemporaryDirectory dir;
    setSiteRoot(SiteRoot::source2, "https://127.0.0.1:20");
    ASSERT_FALSE(storeSiteRoot("source1", "source1-download", "http://127.0.0.1:10", dir.path.string()));
    EXPECT_EQ(siteRoot(SiteRoot::source1Download), builtinSiteRoot(SiteRoot::source1Download)) << "not yet";
    ASSERT_FALSE(useStoredSiteRoot("source1-download", "http://127.0.0.1:10", dir.path.string()));
    EXPECT_EQ(siteRoot(SiteRoot::source1Download), "http://127.0.0.1:10");
    EXPECT_EQ(siteRoot(SiteRoot::source2), "https://127.0.0.1:20");
    EXPECT_EQ(site(1)->origin, dir.file("source1.toml"));
    EXPECT_EQ(userSitesDirectoryInUse(), dir.path.string());

    // The user's file is the one changed next time.
    setSiteRoot(SiteRoot::source1Download, "http://127.0.0.1:30");  // as --root would
    ASSERT_FALSE(storeSiteRoot("source1", "", "http://127.0.0.1:11", dir.path.string()));
    ASSERT_FALSE(useStoredSiteRoot("source1", "http://127.0.0.1:11", dir.path.string()));
    EXPECT_EQ(siteRoot(SiteRoot::source1), "http://127.0.0.1:11");
    EXPECT_EQ(siteRoot(SiteRoot::source1Download), "http://127.0.0.1:30");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"source1.toml"});
}

}  // namespace
}  // namespace kestrune::sources
