// `kestrune browse` and `kestrune details` as a user runs them: the real
// program as a child process, against stand-in sites this test starts; the
// rows compared with the same browse run in this process, and rows printed
// by browse and search passed straight to details.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/headless_session.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "program_run.h"
#include "sites/catalogue.h"
#include "sites/images.h"
#include "sites/pages.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

// Tests run the built program with withRoots applied to their arguments. Some compare its output
// with the same browse done in-process by a HeadlessSession.
class BrowseAndDetailsCommands : public StandInSuite<Roots::pointed> {
protected:
    // Each test needs the built program; without it the test stops here, naming the path.
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath() << " is not built"; }

    // Root options are appended after the command's own arguments.
    static std::vector<std::string> withRoots(std::vector<std::string> arguments) {
        const std::vector<std::string> roots = rootOptions(*sites_);
        arguments.insert(arguments.end(), roots.begin(), roots.end());
        return arguments;
    }
};

// Builds the line browse should print for a row: a compact JSON array of its cells converted from
// GBK to UTF-8. Comparing lines therefore compares rows.
std::string rowLine(const sources::ResultRow& row) {
    nlohmann::json cells = nlohmann::json::array();
    for (const std::string& cell : row) cells.push_back(text::utf8FromGbk(cell));
    return cells.dump();
}

// Each case gives a source, a category, the --page text if any, the page count expected on stderr,
// and a listing path the site lacks.
TEST_F(BrowseAndDetailsCommands, BrowsePrintsThePagesAndTheRows) {
    struct Case {
        int source, category;
        const char* page;  // nullptr: no --page
        int pages;
        const char* missing;  // the listing page the site does not have, or nullptr
    };
    // Page "abc" on source 1 asks for a listing the site answers with 404. Every other page
    // exists.
    const Case cases[] = {
        {0, 6, nullptr, 12, nullptr}, {1, 0, "2", 37, nullptr}, {2, 1, nullptr, 1, nullptr},
        {2, 0, "21", 21, nullptr},    {0, 3, "2", 2, nullptr},  {1, 4, "abc", 3, "/lishi/index_abc.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.category));
        std::vector<std::string> arguments = {"browse", "--source", std::to_string(c.source), "--category",
                                              std::to_string(c.category)};
        if (c.page) arguments.insert(arguments.end(), {"--page", c.page});
        const ProgramRun run = runProgram(withRoots(arguments));
        // A page the site answers with 404 is said, and the run ends with 3.
        std::string err = "pages: " + std::to_string(c.pages) + "\n";
        if (c.missing) err += "failed: " + sites_->root("source1") + c.missing + ": HTTP 404\n";
        EXPECT_EQ(run.exitCode, c.missing ? 3 : 0) << run.err;
        EXPECT_EQ(run.err, err);

        // The same browse done in-process. Typing the page and loading it matches --page, and
        // waitForAll lets the load finish before the rows are read.
        app::HeadlessSession session;
        session.browse(c.source, c.category);
        if (c.page) {
            session.typePageText(c.page);
            session.loadTypedPage();
            session.waitForAll();
        }
        std::vector<std::string> expected;
        for (const auto& row : session.rows()) expected.push_back(rowLine(row));
        EXPECT_EQ(lines(run.out), expected);
        // For "abc", atoi gives 0, so the row count is checked against the catalogue's page 0.
        const int page = c.page ? std::atoi(c.page) : 1;
        EXPECT_EQ(expected.size(), sites::Catalogue::get().categoryPage(c.source, c.category, page).size());
    }
}

// Every row of a listing page, passed to details as an argument or on stdin:
// the row's texts, and the cover its book has.
TEST_F(BrowseAndDetailsCommands, DetailsOfEveryRowBrowsePrints) {
    // The first listing page of category 0 for sources 0 to 2; each must hold 10 rows.
    for (int source : {0, 1, 2}) {
        SCOPED_TRACE(source);
        const ProgramRun browse =
            runProgram(withRoots({"browse", "--source", std::to_string(source), "--category", "0"}));
        ASSERT_EQ(browse.exitCode, 0) << browse.err;
        const auto rows = lines(browse.out);
        ASSERT_EQ(rows.size(), 10u);
        std::set<sites::CoverKind> kinds;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i]);
            // Odd-numbered rows go through stdin with "-"; even-numbered rows go as the argument,
            // so both input paths are covered.
            const bool onStdin = i % 2 == 1;
            const ProgramRun run =
                runProgram(withRoots({"details", "--source", std::to_string(source), onStdin ? "-" : rows[i]}),
                           onStdin ? rows[i] + "\n" : "");
            const auto printed = lines(run.out);
            ASSERT_EQ(printed.size(), 1u);
            // ordered_json keeps the printed key order, so the keys check below fixes it as title,
            // author, introduction, cover.
            const auto details = nlohmann::ordered_json::parse(printed[0]);
            std::vector<std::string> keys;
            for (const auto& item : details.items()) keys.push_back(item.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"title", "author", "introduction", "cover"}));

            const auto row = nlohmann::json::parse(rows[i]);
            // A row's cells 1, 2 and 0 hold its title, author and introduction.
            EXPECT_EQ(details["title"], row[1]);
            EXPECT_EQ(details["author"], row[2]);
            EXPECT_EQ(details["introduction"], row[0]) << "a listing's introduction is already clean";

            // Cells 6 and 7 together form the book's link, and the last path segment is its
            // number. For example, ROOT + "/post/" and "1001" give path "/post/1001" and number
            // "1001".
            const std::string link = row[6].get<std::string>() + row[7].get<std::string>();
            const std::string path = link.substr(link.find('/', link.find("//") + 2));
            const std::string number = path.substr(path.find_last_of('/') + 1);
            const sites::Book* book = sites::Catalogue::get().findBook(source, std::atoi(number.c_str()));
            ASSERT_NE(book, nullptr);
            kinds.insert(book->cover);
            const auto& cover = details["cover"];
            // The root is cell 6 up to the first slash after "//", which is scheme, host and port.
            // The index is found in link but applies to cell 6 because link starts with it.
            const std::string root = row[6].get<std::string>().substr(0, link.find('/', link.find("//") + 2));
            const std::string id = std::to_string(book->id);
            // The expected cover object follows the catalogue's cover kind for that book.
            switch (book->cover) {
                case sites::CoverKind::png:
                case sites::CoverKind::jpeg: {
                    const bool png = book->cover == sites::CoverKind::png;
                    const int width = sites::coverWidth(book->id), height = sites::coverHeight(book->id);
                    const std::string bytes =
                        png ? sites::makePng(width, height, book->id) : sites::makeJpeg(width, height, book->id);
                    EXPECT_EQ(cover,
                              (nlohmann::ordered_json{{"address", root + "/cover/" + id + (png ? ".png" : ".jpg")},
                                                      {"placeholder", false},
                                                      {"bytes", bytes.size()},
                                                      {"width", width},
                                                      {"height", height}}));
                    break;
                }
                // The address keeps the missing path; bytes are nonzero but width and height are
                // zero.
                case sites::CoverKind::broken:
                    // The cover's 404 is said; the details print all the same.
                    EXPECT_EQ(run.exitCode, 3);
                    EXPECT_EQ(run.err, "failed: " + root + "/cover/missing/" + id + ".jpg: HTTP 404\n");
                    EXPECT_EQ(cover["address"], root + "/cover/missing/" + id + ".jpg");
                    EXPECT_EQ(cover["placeholder"], false);
                    EXPECT_GT(cover["bytes"], 0);
                    EXPECT_EQ(cover["width"], 0);
                    EXPECT_EQ(cover["height"], 0);
                    break;
                // No cover on the site gives an empty address and a 394 by 358 placeholder with
                // some bytes.
                case sites::CoverKind::none:
                    EXPECT_EQ(cover["address"], "");
                    EXPECT_EQ(cover["placeholder"], true);
                    EXPECT_GT(cover["bytes"], 0);
                    EXPECT_EQ(cover["width"], 394);
                    EXPECT_EQ(cover["height"], 358);
                    break;
            }
            // Only a broken cover makes the run fail; every other kind ends 0 with nothing on
            // stderr.
            if (book->cover != sites::CoverKind::broken) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
            }
        }
        // At least three cover kinds appear among each source's ten rows, so at least three switch
        // branches are reached per source.
        EXPECT_GE(kinds.size(), 3u);
    }
}

// A row printed by search --source 1 is accepted by details for the same source.
TEST_F(BrowseAndDetailsCommands, DetailsOfARowSearchPrints) {
    const ProgramRun search = runProgram(withRoots({"search", "--source", "1", "海棠"}));
    ASSERT_EQ(search.exitCode, 0) << search.err;
    const auto rows = lines(search.out);
    ASSERT_FALSE(rows.empty());
    const ProgramRun run = runProgram(withRoots({"details", "--source", "1", rows[0]}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto details = nlohmann::json::parse(run.out);
    EXPECT_EQ(details["title"], nlohmann::json::parse(rows[0])[1]);
    // A cover object, not null, is printed for that row.
    EXPECT_TRUE(details["cover"].is_object());
}

// The title cell is empty although the row holds an introduction and an author. All texts come
// back empty and the cover is null.
TEST_F(BrowseAndDetailsCommands, RowWithoutATitlePrintsEmptyTextsAndNoCover) {
    const std::string root = sites_->root("source0");
    const ProgramRun run = runProgram(withRoots(
        {"details", "--source", "0", "[\"intro\",\"\",\"author\",\"\",\"\",\"\",\"" + root + "/post/\",\"1001\"]"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Exact output, including key order and the trailing newline.
    EXPECT_EQ(run.out, "{\"title\":\"\",\"author\":\"\",\"introduction\":\"\",\"cover\":null}\n");
}

// A listing page of more rows than any page holds (10,000 copies of its
// first book): the first 10,000 rows are printed, and a status line says
// that a page was cut.
TEST_F(BrowseAndDetailsCommands, BrowseOfAPageCutAtItsMostRowsSaysSo) {
    const sites::Category& category = sites::Catalogue::get().categories(0).front();
    // Filled once the server is up, since its URL is known only then. The handler captures it by
    // reference and reads it at request time.
    std::string root;
    // Every request gets the same page: the text from the first plist entry up to the second,
    // copied 10000 times and inserted before the second. Page 1's 10 entries become 10010, and
    // 10000 are printed.
    http::testing::RawServer server([&](const std::string&) {
        std::string page = sites::pages::source0Category(root, category, 1);
        const std::string entry = "<dl id=\"plist\">";
        // next is the second entry's start, so the slice [first, next) is exactly the first entry.
        const std::size_t first = page.find(entry), next = page.find(entry, first + 1);
        std::string copies;
        for (int i = 0; i < 10000; ++i) copies += page.substr(first, next - first);
        page.insert(next, copies);
        return http::testing::Reply{
            http::testing::httpResponse("200 OK", {"Content-Type: text/html; charset=gbk"}, page)};
    });
    root = server.url("");
    // Only source 0's root is given, pointing at this server.
    const ProgramRun run = runProgram({"--root", "source0=" + root, "browse", "--source", "0", "--category", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The page count still matches the catalogue's, and one status line reports the cut.
    EXPECT_EQ(run.err, "pages: " + std::to_string(sites::Catalogue::get().categoryPageCount(0, 0)) +
                           "\nstatus: （有页面超过 10000 条，只列出前 10000 条）\n");
    EXPECT_EQ(lines(run.out).size(), 10000u);
}

// Every case must exit 2, print nothing on stdout and one stderr line starting "kestrune: ". The
// cases include a category out of range, a negative one, source 3, rows of seven cells or with a
// number cell, non-JSON, an object, and an empty stdin.
TEST_F(BrowseAndDetailsCommands, BadUsageIsOneLineAndExitCode2) {
    // An eight-cell row pointing at port 1, used only where the source option is missing.
    const std::string row = "[\"\",\"t\",\"\",\"\",\"\",\"\",\"http://127.0.0.1:1/\",\"x\"]";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string stdinText;
    };
    const Case cases[] = {
        {"browse without a category", {"browse", "--source", "0"}, ""},
        {"browse without a source", {"browse", "--category", "0"}, ""},
        {"source 0 has 7 categories", {"browse", "--source", "0", "--category", "7"}, ""},
        {"a negative category", {"browse", "--source", "1", "--category", "-1"}, ""},
        {"source 3", {"browse", "--source", "3", "--category", "0"}, ""},
        {"details without a source", {"details", row}, ""},
        {"details without a row", {"details", "--source", "0"}, ""},
        {"seven cells", {"details", "--source", "0", "[\"\",\"\",\"\",\"\",\"\",\"\",\"\"]"}, ""},
        {"a number for a cell", {"details", "--source", "0", "[1,\"\",\"\",\"\",\"\",\"\",\"\",\"\"]"}, ""},
        {"not JSON", {"details", "--source", "0", "row"}, ""},
        {"an object", {"details", "--source", "0", "{\"title\":\"t\"}"}, ""},
        {"nothing on stdin", {"details", "--source", "0", "-"}, ""},
        {"not JSON on stdin", {"details", "--source", "0", "-"}, "row\n"},
        {"resolve: not JSON", {"resolve", "--source", "0", "row"}, ""},
        {"resolve: seven cells on stdin", {"resolve", "--source", "1", "-"}, "[\"\",\"\",\"\",\"\",\"\",\"\",\"\"]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These runs get no root options at all.
        const ProgramRun run = runProgram(c.arguments, c.stdinText);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const auto errors = lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_TRUE(errors[0].starts_with("kestrune: ")) << errors[0];
    }
}

}  // namespace
}  // namespace kestrune::testing
