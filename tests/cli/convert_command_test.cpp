// `kestrune convert`: one JSON line per
// file written, and a file that cannot be read or a cover that is no
// picture said on stderr with exit 1 while the other files are still done.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "sites/catalogue.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
        const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, text::gbkFromUtf8("七窍玲珑心"));
        ASSERT_NE(book, nullptr);
        text_ = sites::Catalogue::get().bookText(*book);
        std::ofstream(dir_ / "七窍玲珑心.txt", std::ios::binary) << text_;
        saved_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override { fs::current_path(saved_); }

    const testing::TemporaryDirectory scratch_{"kestrune-convert-command"};
    const fs::path dir_ = scratch_.path;
    fs::path saved_;
    std::string text_;
};

TEST_F(ConvertCommand, WritesTheTextAndTheEpubBesideTheBook) {
    const ProgramRun run = runProgram({"convert", "--author", "白露", "--intro", "一个故事", "七窍玲珑心.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 2u) << run.out;
    const nlohmann::json text = nlohmann::json::parse(out[0], nullptr, false);
    const nlohmann::json epub = nlohmann::json::parse(out[1], nullptr, false);
    EXPECT_EQ(text, nlohmann::json::parse(R"({"written": "七窍玲珑心.utf8.txt", "from": "七窍玲珑心.txt",
                                              "encoding": "GB18030", "replaced": 0})"));
    ASSERT_TRUE(epub.is_object()) << out[1];
    EXPECT_EQ(epub["written"], "七窍玲珑心.epub");
    EXPECT_EQ(epub["encoding"], "GB18030");
    // The stand-in book: title, author, introduction, then "第N章" headings.
    const int headings = epub["headings"].get<int>();
    EXPECT_GT(headings, 1);
    EXPECT_EQ(epub["chapters"], headings + 1) << "the opening is a section of its own";

    EXPECT_EQ(slurp(dir_ / "七窍玲珑心.utf8.txt"), text::utf8FromGbk(text::replaceAll(text_, "\r\n", "\n")) + "\n");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "七窍玲珑心.epub"));
    EXPECT_EQ(slurp(dir_ / "七窍玲珑心.txt"), text_) << "the original changed";
}

TEST_F(ConvertCommand, FailuresAreSaidAndTheOtherFilesStillConverted) {
    std::ofstream("not-a-picture.png") << "text";
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> err;
        std::size_t written;
    };
    const std::vector<Case> cases = {
        {"a missing file among others",
         {"convert", "--epub", "missing.txt", "七窍玲珑心.txt"},
         1,
         {"kestrune: missing.txt: cannot read: No such file or directory"},
         1},
        {"a folder", {"convert", "--utf8", "."}, 1, {"kestrune: .: not a regular file"}, 0},
        {"a cover that is no picture",
         {"convert", "--cover", "not-a-picture.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover not-a-picture.png: not a PNG or JPEG picture"},
         0},
        {"a cover that is missing",
         {"convert", "--cover", "none.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover none.png: cannot be read"},
         0},
        {"no file", {"convert", "--epub"}, 2, {"kestrune: FILE is required"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(lines(run.err), c.err);
        EXPECT_EQ(lines(run.out).size(), c.written) << run.out;
    }
}

}  // namespace
}  // namespace kestrune
