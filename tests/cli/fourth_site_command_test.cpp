// A book source added by a descriptor file alone: with --sites naming the
// folder of the example descriptor (data/examples/sites/tingtao.toml), the
// 听涛书库 stand-in — a layout none of the built-in sources knows — is
// `--source 3` of every command: search, browse, details, resolve, download
// and check-sources, on the real program as a child process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "program_run.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites/images.h"
#include "sites/stand_in_sites.h"
#include "stand_in.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// The catalogue the expected rows, pages, books, cover sizes and texts below are taken from.
const sites::Catalogue& catalogue() { return sites::Catalogue::get(); }

// The catalogue's text is GBK and the program prints UTF-8, so every expected string passes
// through here.
std::string utf8(const std::string& gbk) { return text::utf8FromGbk(gbk); }

class FourthSiteCommands : public StandInSuite<Roots::kept> {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built"; }

    // The built-in roots, the example descriptor's folder and its root.
    static ProgramRun run(std::vector<std::string> arguments) {
        std::vector<std::string> global = rootOptions(*sites_);
        global.insert(global.end(), {"--sites", KESTRUNE_EXAMPLE_SITES, "--root", "source3=" + root()});
        arguments.insert(arguments.begin(), global.begin(), global.end());
        return runProgram(arguments);
    }
    static std::string root() { return sites_->root("source3"); }

    // The row the program prints for book b of the stand-in.
    static std::string rowOf(const sites::Book& b) {
        // The eight cells in the program's order, text cells converted from GBK, size and date as
        // stored, the listing address root + "/novel/" and the id as a string; dump() gives the
        // compact one-line form compared against each stdout line.
        return nlohmann::json::array({utf8(b.introduction), utf8(b.title), utf8(b.author), b.size, utf8(b.publisher),
                                      b.date, root() + "/novel/", std::to_string(b.id)})
            .dump();
    }
    // Keeps the catalogue's order, so the comparisons also check the order of the printed rows.
    static std::vector<std::string> rowsOf(const std::vector<const sites::Book*>& books) {
        std::vector<std::string> out;
        for (const sites::Book* b : books) out.push_back(rowOf(*b));
        return out;
    }
};

TEST_F(FourthSiteCommands, SearchListsEveryResultPageInTheScope) {
    struct Case {
        const char* keyword;
        int scope;
        std::size_t rows;
    };
    // 潮声: two result pages (12 titles and an author); 听涛夜话: one page,
    // no pager; the scopes filter the site's hits.
    for (const Case& c : {Case{"潮声", 0, 13}, Case{"潮声", 1, 12}, Case{"潮声", 2, 1}, Case{"听涛夜话", 0, 1}}) {
        SCOPED_TRACE(std::string(c.keyword) + " scope " + std::to_string(c.scope));
        const ProgramRun r = run({"search", "--source", "3", "--scope", std::to_string(c.scope), c.keyword});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The keyword goes to the catalogue in GBK; the ASSERT guards the case table, so a
        // catalogue change shows up as a count mismatch here and not as a confusing row diff.
        const auto expected = catalogue().expectedRows(3, text::gbkFromUtf8(c.keyword), c.scope);
        ASSERT_EQ(expected.size(), c.rows);
        EXPECT_EQ(lines(r.out), rowsOf(expected));
        // The status line must state the same count as the rows, e.g. 已找到 13个… for 潮声 with scope
        // 0.
        EXPECT_NE(r.err.find("已找到 " + std::to_string(c.rows) + "个符合你搜索的结果"), std::string::npos) << r.err;
    }
}

TEST_F(FourthSiteCommands, BrowseListsAShelfPage) {
    struct Case {
        int category;
        const char* page;  // nullptr: the first
        int pages;
    };
    // Each case is a category, a page or nullptr, and the page count the program must report, e.g.
    // {1, "2", 3} is page 2 of category 1's 3 pages.
    for (const Case& c : {Case{0, nullptr, 6}, Case{0, "6", 6}, Case{1, "2", 3}, Case{3, nullptr, 1}}) {
        SCOPED_TRACE(std::to_string(c.category) + "/" + (c.page ? c.page : "-"));
        std::vector<std::string> arguments = {"browse", "--source", "3", "--category", std::to_string(c.category)};
        if (c.page) arguments.insert(arguments.end(), {"--page", c.page});
        const ProgramRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The page count is the whole of stderr, one line.
        EXPECT_EQ(r.err, "pages: " + std::to_string(c.pages) + "\n");
        // With no --page the catalogue is asked for page 1, as the program shows first.
        const int page = c.page ? std::atoi(c.page) : 1;
        const auto books = catalogue().categoryPage(3, c.category, page);
        ASSERT_FALSE(books.empty());
        EXPECT_EQ(lines(r.out), rowsOf(books));
    }
}

TEST_F(FourthSiteCommands, DetailsShowTheCoverOrThePlaceholder) {
    // Collects the kinds seen, so the last check fails if the catalogue no longer gives these ids
    // one cover of each kind.
    std::set<sites::CoverKind> seen;
    for (int id : {4001, 4002, 4009}) {  // a JPEG, a PNG, no cover
        const sites::Book& b = *catalogue().findBook(3, id);
        SCOPED_TRACE(utf8(b.title));
        seen.insert(b.cover);
        const ProgramRun r = run({"details", "--source", "3", rowOf(b)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto printed = lines(r.out);
        ASSERT_EQ(printed.size(), 1u) << r.out;
        const auto details = nlohmann::json::parse(printed[0]);
        EXPECT_EQ(details["title"], utf8(b.title));
        EXPECT_EQ(details["author"], utf8(b.author));
        EXPECT_EQ(details["introduction"], utf8(b.introduction));
        const auto& cover = details["cover"];
        // Without a cover the address is empty, placeholder is true, and width and height are not
        // checked.
        if (b.cover == sites::CoverKind::none) {
            EXPECT_EQ(cover["address"], "");
            EXPECT_EQ(cover["placeholder"], true);
            continue;
        }
        const bool png = b.cover == sites::CoverKind::png;
        // The address ends .png or .jpg by kind, and the size must match what sites::coverWidth
        // and coverHeight give for the id.
        EXPECT_EQ(cover["address"], root() + "/cover/" + std::to_string(id) + (png ? ".png" : ".jpg"));
        EXPECT_EQ(cover["placeholder"], false);
        EXPECT_EQ(cover["width"], sites::coverWidth(id));
        EXPECT_EQ(cover["height"], sites::coverHeight(id));
    }
    EXPECT_EQ(seen,
              (std::set<sites::CoverKind>{sites::CoverKind::png, sites::CoverKind::jpeg, sites::CoverKind::none}));
}

TEST_F(FourthSiteCommands, ResolveFindsTheFileLinkAndDownloadFetchesIt) {
    // The folder name carries the process id, and anything left there is removed before the runs.
    const fs::path books = fs::temp_directory_path() / ("kestrune-fourth-" + std::to_string(::getpid()));
    fs::remove_all(books);
    fs::create_directories(books);
    // A RAR archive (unpacked once fetched) and a .txt file.
    for (int id : {4001, 4004}) {
        const sites::Book& b = *catalogue().findBook(3, id);
        SCOPED_TRACE(utf8(b.title));
        const bool txt = b.file == sites::FileKind::txt;
        // Guards the case list: 4004 must be the .txt book and 4001 must not be.
        ASSERT_EQ(txt, id == 4004);
        const ProgramRun resolved = run({"resolve", "--source", "3", rowOf(b)});
        EXPECT_EQ(resolved.exitCode, 0) << resolved.err;
        const auto target = nlohmann::json::parse(resolved.out);
        const std::string address = target.at("address").get<std::string>();
        // The file address is root + "/dl/" + id + "/" + the UTF-8 title, with .txt or .rar by
        // file kind.
        EXPECT_EQ(address, root() + "/dl/" + std::to_string(id) + "/" + utf8(b.title) + (txt ? ".txt" : ".rar"));
        EXPECT_EQ(target.at("title"), utf8(b.title));

        const ProgramRun fetched = run({"download", "--dir", books.string(), "--title", utf8(b.title), address});
        EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
        EXPECT_TRUE(fetched.out.ends_with("完成\n")) << fetched.out;
        // Both cases end with TITLE.txt holding the book's text, so the RAR file is compared after
        // unpacking.
        EXPECT_EQ(slurp(books / (utf8(b.title) + ".txt")), catalogue().bookText(b));
    }
    fs::remove_all(books);
}

TEST_F(FourthSiteCommands, CheckSourcesFindsEveryPatternOfTheDescriptor) {
    const ProgramRun r = run({"check-sources", "--json", "--source", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    std::set<std::string> steps;
    for (const std::string& line : lines(r.out)) {
        const auto step = nlohmann::json::parse(line);
        EXPECT_EQ(step["outcome"], "ok") << line;
        EXPECT_GT(step["matches"].get<int>(), 0) << line;
        // Every line must be ok with matches, but only source 3's step names are collected.
        if (step["source"] == 3) steps.insert(step["step"].get<std::string>());
    }
    // The descriptor must yield exactly these six steps, each ok.
    EXPECT_EQ(steps, (std::set<std::string>{"listing", "details", "cover", "download", "file", "search"})) << r.out;
}

// Without the descriptor there is no fourth source.
TEST_F(FourthSiteCommands, WithoutTheFileThereIsNoFourthSource) {
    // The same roots but no --sites, so source 3 does not exist.
    std::vector<std::string> arguments = rootOptions(*sites_);
    arguments.insert(arguments.end(), {"search", "--source", "3", "潮声"});
    const ProgramRun r = runProgram(arguments);
    // Exit 2, nothing on stdout and a single stderr line naming the option.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("kestrune: --source 3: ")) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

// The README's two commands, run from the top of the source tree as printed
// (build/bin/kestrune being this build's): with --demo the example
// descriptor's own root (port 47806) is the stand-in.
TEST(FourthSiteDemo, TheReadmeCommandsRunAsPrinted) {
    // The lock is held for the whole test; when the demo ports are busy the test is skipped, not
    // failed.
    const DemoPortsLock lock;
    std::string error;
    auto serving = testing::startOnDemoPorts(&error);
    if (!serving) GTEST_SKIP() << "the demo ports are not free here now: " << error;
    // Three parent_path steps climb from a folder ending data/examples/sites to the top of the
    // tree: data/examples, data, then the top.
    const fs::path tree = fs::path(KESTRUNE_EXAMPLE_SITES).parent_path().parent_path().parent_path();
    // sh gets the tree as $1 and the program as $2, with "sh" as $0; the command is left unquoted
    // so the shell splits it as a user would.
    const auto asPrinted = [&](const std::string& command) {
        return runProgram({"-c", "cd \"$1\" && \"$2\" " + command, "sh", tree.string(), programPath().string()}, {},
                          "/bin/sh");
    };

    ProgramRun run = asPrinted("--sites data/examples/sites --demo search --source 3 潮声");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The same 13 rows as the 潮声 search with scope 0, now listing from the demo root.
    EXPECT_EQ(lines(run.out).size(), 13u) << run.out;
    EXPECT_NE(run.out.find("\"http://127.0.0.1:47806/novel/\",\"4002\""), std::string::npos) << run.out;

    run = asPrinted("--sites data/examples/sites --demo check-sources --source 3");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    const auto table = lines(run.out);
    ASSERT_GT(table.size(), 1u) << run.out;
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Each step row names the descriptor file by the relative path given to --sites.
        EXPECT_NE(table[i].find("data/examples/sites/tingtao.toml"), std::string::npos) << table[i];
        EXPECT_NE(table[i].find(" ok ("), std::string::npos) << table[i];
    }
}

}  // namespace
}  // namespace kestrune::testing
