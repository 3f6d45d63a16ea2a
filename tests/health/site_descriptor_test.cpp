// Book sources as data: a descriptor with a fault says where and why in one
// line and changes nothing; a user's descriptor replaces a built-in or adds a
// source; and for every part of the stand-in sites' markup that can change,
// a descriptor with that part mended makes the source work again, with no
// rebuild.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/headless_session.h"
#include "health/source_check.h"
#include "sources/engine.h"
#include "sources/site_descriptor.h"
#include "sources/site_flows.h"
#include "stand_in.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

std::string builtinText(int source) { return std::string(sources::builtinSiteFiles().at(source).text); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The 1-based number of the line of text that holds what.
int lineOf(const std::string& text, const std::string& what) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// A folder of its own, removed afterwards.
struct Folder {
    fs::path path;
    explicit Folder(const std::string& name) : path(fs::temp_directory_path() / ("kestrune-sites-" + name)) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

// The program reads its own without compiling their patterns: here they are.
TEST(SiteDescriptor, TheBuiltInsPassEveryCheck) {
    ASSERT_EQ(sources::builtinSiteFiles().size(), 3u);
    for (const sources::BuiltinSiteFile& file : sources::builtinSiteFiles()) {
        SCOPED_TRACE(file.name);
        std::string error;
        const std::optional<sources::SiteDescriptor> site =
            sources::parseSiteDescriptor(file.text, std::string(file.name), &error);
        EXPECT_TRUE(site) << error;
        if (site) {
            EXPECT_EQ(site->id + ".toml", file.name);
            EXPECT_EQ(site->search.pagesInFlight, 1) << "a built-in asks for its pages one after another";
        }
    }
}

TEST(SiteDescriptor, EachFaultIsOneLineNamingFileLineAndField) {
    const std::string s0 = builtinText(0);
    struct Case {
        const char* name;
        std::string text;
        std::string line;  // FILE:LINE: FIELD: REASON, or its start for toml++'s own words
        bool prefixOnly = false;
    };
    const std::string lastPage =
        s0.substr(s0.find("last_page = "), s0.find('\n', s0.find("last_page = ")) - s0.find("last_page = ") + 1);
    const Case cases[] = {
        {"syntax error", replaced(s0, "id = \"source0\"", "id = \"source0"),
         "bad.toml:" + std::to_string(lineOf(s0, "id = \"source0\"")) + ": syntax: ", true},
        {"unknown flow", replaced(s0, "flow = \"paged-query\"", "flow = \"paged-queries\""),
         "bad.toml:" + std::to_string(lineOf(s0, "flow = \"paged-query\"")) +
             ": search.flow: unknown flow \"paged-queries\" (paged-query, form-with-search-id or "
             "title-and-author-forms)"},
        {"missing pattern", replaced(s0, lastPage, ""),
         "bad.toml:" + std::to_string(lineOf(s0, "[search]")) + ": search.last_page: missing"},
        {"pattern that does not compile",
         replaced(s0,
                  "pattern = '<dl id=\"plist\">\\s+<dt><a "
                  "href=\"({root}/post/.*?)(.*?)\">《(.*?)》(.*?)作者：(.*?)</a></dt>\\s+<dd class=\"des\">\\s+",
                  "pattern = '<dl id=\"plist\">\\s+<dt><a "
                  "href=\"(({root}/post/.*?)(.*?)\">《(.*?)》(.*?)作者：(.*?)</a></dt>\\s+<dd class=\"des\">\\s+"),
         "bad.toml:" + std::to_string(lineOf(s0, "name = \"listingPattern\"") + 1) +
             ": listing.entry.pattern: the pattern does not compile"},
        {"a file: address", replaced(s0, "path = \"/sort/23\"", "path = \"file:///etc/passwd\""),
         "bad.toml:" + std::to_string(lineOf(s0, "path = \"/sort/23\"")) +
             ": categories[0].path: \"file:///etc/passwd\" is not a path after the root (an address of its own is "
             "not allowed)"},
        {"a file: root",
         replaced(s0, "root = \"source0\"\n", "root = \"source0\"\n[roots]\nsource0 = \"file:///tmp\"\n"),
         "bad.toml:" + std::to_string(lineOf(s0, "root = \"source0\"") + 2) +
             ": roots.source0: \"file:///tmp\": not an http or https address"},
        {"a group the pattern does not have", replaced(s0, "title = { group = 3 }", "title = { group = 17 }"),
         "bad.toml:" + std::to_string(lineOf(s0, "title = { group = 3 }")) +
             ": search.entry.title.group: group 17 is not in the pattern (it has 16 groups)"},
        {"no page in flight", replaced(s0, "[search]\n", "[search]\npages_in_flight = 0\n"),
         "bad.toml:" + std::to_string(lineOf(s0, "[search]") + 1) + ": search.pages_in_flight: must be from 1 to 6"},
        {"seven pages in flight", replaced(s0, "[search]\n", "[search]\npages_in_flight = 7\n"),
         "bad.toml:" + std::to_string(lineOf(s0, "[search]") + 1) + ": search.pages_in_flight: must be from 1 to 6"},
        {"pages in flight as a text", replaced(s0, "[search]\n", "[search]\npages_in_flight = \"4\"\n"),
         "bad.toml:" + std::to_string(lineOf(s0, "[search]") + 1) + ": search.pages_in_flight: must be a whole number"},
        {"an unknown root", replaced(s0, "root = \"source0\"", "root = \"elsewhere\""),
         "bad.toml:" + std::to_string(lineOf(s0, "root = \"source0\"")) +
             ": root: no root \"elsewhere\" (give its address under [roots])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(sources::parseSiteDescriptor(c.text, "bad.toml", &error));
        if (c.prefixOnly) {
            EXPECT_TRUE(error.starts_with(c.line)) << error;
            EXPECT_GT(error.size(), c.line.size()) << "a reason follows";
        } else {
            EXPECT_EQ(error, c.line);
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A file's size and shape are judged before the TOML reader sees it: a
// dotted key of 250,000 parts (500 KB) ran that reader off the end of its
// stack.
TEST(SiteDescriptor, AFileTooLargeOrTooDeepIsRefusedBeforeItIsRead) {
    const std::string s0 = builtinText(0);
    const int end = lineOf(s0 + "\n[extra]", "[extra]");
    std::string deepKey = "a", deepName = "[a", deepInline = "x = ";
    for (int i = 1; i < 250000; ++i) deepKey += ".a";
    for (int i = 1; i <= 32; ++i) deepName += ".a";
    for (int i = 0; i < 33; ++i) deepInline += "{ a = ";
    deepInline += "1" + std::string(33, '}');
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"a dotted key of 250,000 parts", deepKey + " = 1\n", "bad.toml:1: syntax: a dotted key of more than 32 parts"},
        {"a table name of 33 parts", s0 + "\n" + deepName + "]\n",
         "bad.toml:" + std::to_string(end) + ": syntax: a dotted key of more than 32 parts"},
        {"arrays 100,000 deep", "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n",
         "bad.toml:1: syntax: arrays and tables nested more than 32 deep"},
        {"inline tables 33 deep", s0 + "\n[extra]\n" + deepInline + "\n",
         "bad.toml:" + std::to_string(end + 1) + ": syntax: arrays and tables nested more than 32 deep"},
        {"over 1 MiB", s0 + "# " + std::string(std::size_t{1} << 20, 'x') + "\n",
         "bad.toml:1: file: " + std::to_string(s0.size() + (std::size_t{1} << 20) + 3) +
             " bytes, more than a descriptor may hold (1 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(sources::parseSiteDescriptor(c.text, "bad.toml", &error));
        EXPECT_EQ(error, c.line);
    }

    // Up to the limits, and whatever strings and comments hold, a file reads:
    // brackets and dots in a comment, a basic string with an escaped quote, a
    // multi-line literal string ending in two quotes of its own, a multi-line
    // basic string with an escaped quote and a line-ending backslash, and a
    // quoted key with dots in it.
    const std::string brackets(33, '['), braces(33, '{'), dots(40, '.');
    const std::string within[] = {
        s0 + "\n" + deepName.substr(0, deepName.size() - 2) + "]\nx = 1\n",
        s0 + "\n[extra]\nx = " + std::string(32, '[') + std::string(32, ']') + "\n",
        s0 + "\n[extra]\n# " + brackets + dots + "\n" +                       //
            "a = \"\\\"" + braces + dots + "\"\n" +                           //
            "b = '''\n" + brackets + "''\n" + dots + "'''''\n" +              //
            "c = \"\"\"\\\n" + braces + "\\\"\"\"" + dots + "\"\"\"\"\"\n" +  //
            "\"" + dots + "\" = 1\n",
    };
    for (const std::string& text : within) {
        std::string error;
        EXPECT_TRUE(sources::parseSiteDescriptor(text, "good.toml", &error)) << error;
    }
}

// A pattern that matches the empty text matches at every character of a
// page: "(x?)" made a row of each byte of a listing, a million for a 1 MB
// page. A zero-width assertion alone matches empty too.
TEST(SiteDescriptor, APatternThatCanMatchTheEmptyTextIsRefused) {
    const std::string s0 = builtinText(0);
    const std::size_t at = s0.find("last_page = ");
    const std::string lastPage = s0.substr(at, s0.find('\n', at) - at);
    const std::string refusal = "bad.toml:" + std::to_string(lineOf(s0, "last_page = ")) +
                                ": search.last_page.pattern: the pattern can match the empty text";
    struct Case {
        const char* pattern;
        bool refused;
    };
    const Case cases[] = {
        {"(x?)", true},        {"(x*)", true},      {"(a|)", true},      {"(?=x)()", true},   {R"(\b())", true},
        {"^()", true},         {"(?!x)()", true},   {"(x)?(?=y)", true}, {"(x)", false},      {"(?=x)(x)", false},
        {R"(x\b(y?))", false}, {R"((a)\1)", false}, {"(x?)y", false},    {"({root})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string text =
            replaced(s0, lastPage, std::string("last_page = { group = 1, pattern = '") + c.pattern + "' }");
        std::string error;
        const bool read = sources::parseSiteDescriptor(text, "bad.toml", &error).has_value();
        EXPECT_EQ(read, !c.refused) << error;
        if (c.refused) {
            EXPECT_EQ(error, refusal);
        }
    }
}

// Reading a folder of descriptors: a file's size is known before a byte of it
// is read (a sparse file of gigabytes was read whole); a ".toml" name that
// cannot be read is a fault wherever it stands in the order; a name that is
// no file (a folder, a pipe) is passed over.
TEST(SiteDescriptorFiles, SizeLinksAndNamesThatAreNoFile) {
    const std::string valid = builtinText(0);
    {
        Folder folder("sparse");
        folder.write("huge.toml", "");
        fs::resize_file(folder.path / "huge.toml", (std::uintmax_t{4} << 30) + 1);  // sparse: nothing written
        EXPECT_EQ(sources::loadUserSites(folder.path.string()),
                  (folder.path / "huge.toml").string() +
                      ":1: file: 4294967297 bytes, more than a descriptor may hold (1 MiB)");
    }
    for (const char* link : {"a.toml", "z.toml"}) {
        SCOPED_TRACE(link);
        Folder folder("dangling");
        folder.write("m.toml", valid);
        fs::create_symlink(folder.path / "gone.toml", folder.path / link);
        EXPECT_EQ(sources::loadUserSites(folder.path.string()), (folder.path / link).string() + ":1: file: a link to " +
                                                                    (folder.path / "gone.toml").string() +
                                                                    ", which does not exist");
    }
    {
        Folder folder("not-files");
        folder.write("m.toml", valid);
        fs::create_directory(folder.path / "folder.toml");
        ASSERT_EQ(::mkfifo((folder.path / "pipe.toml").c_str(), 0600), 0);
        EXPECT_EQ(sources::loadUserSites(folder.path.string()), std::nullopt);
        EXPECT_EQ(sources::site(0)->origin, (folder.path / "m.toml").string());
    }
    sources::useBuiltinSites();
}

class UserSites : public StandInSuite<Roots::kept> {
protected:
    void SetUp() override {
        pointRootsAt(*sites_);
        sites_->setLayoutChanged(false);
    }
    void TearDown() override {
        sites_->setLayoutChanged(false);
        sources::useBuiltinSites();
        pointRootsAt(*sites_);
    }
};

TEST_F(UserSites, ASameIdReplacesANewIdAddsAndAFaultChangesNothing) {
    Folder folder("replace-add");
    // 知轩藏书 renamed; a copy of 奇书网 under an id and a root of its own.
    folder.write("source0.toml", replaced(builtinText(0), "name = \"知轩藏书\"", "name = \"知轩藏书（修）\""));
    const std::string added =
        replaced(replaced(builtinText(1), "id = \"source1\"", "id = \"mirror\""), "root = \"source1\"\n",
                 "root = \"mirror\"\n[roots]\nmirror = \"" + sites_->root("source1") + "\"\n");
    folder.write("mirror.toml", added);
    folder.write("notes.txt", "not a descriptor");
    ASSERT_EQ(sources::loadUserSites(folder.path.string()), std::nullopt);
    ASSERT_EQ(sources::siteCount(), 4);
    EXPECT_EQ(text::utf8FromGbk(sources::site(0)->name), "知轩藏书（修）");
    EXPECT_EQ(sources::site(0)->origin, (folder.path / "source0.toml").string());
    EXPECT_EQ(sources::site(3)->id, "mirror");
    EXPECT_EQ(testing::testSession().root(*sources::site(3)), sites_->root("source1"));

    // The added source searches and browses as the one it copies.
    app::HeadlessSession session;
    session.search(1, 0, text::gbkFromUtf8("青云"));
    const std::vector<sources::ResultRow> original = session.rows();
    ASSERT_FALSE(original.empty());
    session.search(3, 0, text::gbkFromUtf8("青云"));
    EXPECT_EQ(session.rows(), original);
    session.browse(3, 0);
    EXPECT_FALSE(session.rows().empty());

    // A fault in any file: none of them is used.
    folder.write("zz.toml", "id = \"zz\"\nname = \"x\"\nroot = \"source0\"\n");
    const std::optional<std::string> fault = sources::loadUserSites(folder.path.string());
    ASSERT_TRUE(fault);
    EXPECT_EQ(*fault, (folder.path / "zz.toml").string() + ":1: categories: missing");
    sources::useBuiltinSites();
    EXPECT_EQ(sources::loadUserSites(folder.path.string()), fault);
    EXPECT_EQ(sources::siteCount(), 3);
    EXPECT_EQ(sources::site(0)->origin, "built-in (data/sites/source0.toml)");
}

// A changed part of the markup: what the stand-ins serve instead.
struct Change {
    const char* part;
    int source;
    const char* from;
    const char* to;
};

// The mend: the same replacement in every pattern of the descriptor.
std::string mended(int source, const Change& change) {
    std::string out;
    std::istringstream in(builtinText(source));
    for (std::string line; std::getline(in, line);) {
        if (line.find("pattern = '") != std::string::npos) {
            for (std::size_t at = line.find(change.from); at != std::string::npos;
                 at = line.find(change.from, at + std::string_view(change.to).size()))
                line.replace(at, std::string_view(change.from).size(), change.to);
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(UserSites, EveryChangedPartIsMendedByADescriptorAlone) {
    const Change changes[] = {
        {"source0.entries", 0, "<dl id=\"plist\">", "<dl class=\"book-item\">"},
        {"source0.last-page", 0, "title=\"尾页\"", "title=\"last\""},
        {"source0.page-links", 0, "</a>  <a href=", "</a> | <a href="},
        {"source0.cover", 0, "点击查看原图", "查看大图"},
        {"source0.mirrors", 0, "class=\"downfile\"", "class=\"mirror\""},
        {"source1.entries", 1, "<div class=\"s\">", "<div class=\"meta\">"},
        {"source1.hit-count", 1, "搜索到约有", "共找到"},
        {"source1.search-id", 1, "searchid=", "sid="},
        {"source1.page-count", 1, "页次：", "页码："},
        {"source1.cover", 1, "detail_pic", "book-cover"},
        {"source2.hit-count", 2, "的相关记录约有", "共有记录"},
        {"source2.last-page", 2, "下一页</a>&nbsp;", "下一页</a> "},
        {"source2.listing", 2, "<div class=\"listbg\">", "<div class=\"list-item\">"},
        {"source2.search-entries", 2, "&nbsp;&nbsp;作者：", " 作者："},
        {"source2.total", 2, "title=\"总数\"", "title=\"total\""},
        {"source2.cover", 2, "<span class=\"img\">", "<span class=\"cover\">"},
        {"source2.address-list", 2, "downAddress_li", "address"},
        {"source2.rar-link", 2, "class=\"strong green\"", "class=\"button\""},
    };
    // Every part of a book source is here (the update page is no source).
    std::set<std::string> covered;
    for (const Change& c : changes) covered.insert(c.part);
    for (const std::string& part : sites::StandInSites::layoutParts())
        if (!part.starts_with("update.")) {
            EXPECT_TRUE(covered.contains(part)) << part << " has no mend here";
        }

    const char* keywords[] = {"星河", "青云", "风起"};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.part);
        // As the unchanged site gives them.
        sites_->setLayoutChanged(false);
        app::HeadlessSession before;
        before.search(c.source, 0, text::gbkFromUtf8(keywords[c.source]));
        const std::vector<sources::ResultRow> searched = before.rows();
        before.browse(c.source, 0);
        const std::vector<sources::ResultRow> browsed = before.rows();
        ASSERT_FALSE(searched.empty());
        ASSERT_FALSE(browsed.empty());

        ASSERT_TRUE(sites_->setChangedLayoutParts({c.part}));
        // The page links count only where a category has no last-page link,
        // which the first category has.
        if (std::string_view(c.part) != "source0.page-links") {
            EXPECT_FALSE(health::allOk(health::checkSources(testing::testSession(), c.source)))
                << "the change breaks the built-in";
        }

        Folder folder("mend");
        const std::string text = mended(c.source, c);
        ASSERT_NE(text, builtinText(c.source));
        folder.write("source" + std::to_string(c.source) + ".toml", text);
        ASSERT_EQ(sources::loadUserSites(folder.path.string()), std::nullopt);
        const std::vector<health::StepReport> steps = health::checkSources(testing::testSession(), c.source);
        EXPECT_TRUE(health::allOk(steps)) << health::reportTable(steps);
        for (const health::StepReport& step : steps)
            EXPECT_EQ(step.descriptor, (folder.path / ("source" + std::to_string(c.source) + ".toml")).string());

        app::HeadlessSession after;
        after.search(c.source, 0, text::gbkFromUtf8(keywords[c.source]));
        EXPECT_EQ(after.rows(), searched);
        after.browse(c.source, 0);
        EXPECT_EQ(after.rows(), browsed);
        const app::BookDetails details = after.details(c.source, browsed.front());
        EXPECT_TRUE(details.shown);
        EXPECT_FALSE(details.placeholder);
        const std::optional<sources::DownloadTarget> target = sources::resolveFile(
            testing::testSession(), {c.source, browsed.front()[1], browsed.front()[7], std::nullopt}, {});
        ASSERT_TRUE(target);
        EXPECT_TRUE(target->address.starts_with("http")) << target->address;
        sources::useBuiltinSites();
        pointRootsAt(*sites_);
    }
}

}  // namespace
}  // namespace kestrune::testing
