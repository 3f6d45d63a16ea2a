// `download` that does not end "完成" says why on stderr: its failed request
// as "failed: ADDRESS: REASON", anything else as "kestrune: REASON"; a full
// disk keeps the part for the next run; a part of a file the server no
// longer holds is fetched again, and said so.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "book/book_files.h"
#include "book/convert.h"
#include "program_run.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites/images.h"
#include "stand_in.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class DownloadCommand : public testing::StandInSuite<testing::Roots::kept> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
        fs::create_directories(dir_ / "books");
    }

    // `download --dir DIR/books --title TITLE URL` with every root at the
    // stand-ins; through a shell's limit on a file's size when given (in
    // blocks of 512 bytes: a disk that fills up there). The limit's signal
    // keeps its default action, which would kill a program that does not
    // ignore it.
    ProgramRun download(const std::string& title, const std::string& url, const fs::path& folder = {},
                        int sizeLimitBlocks = 0) const {
        std::vector<std::string> arguments = testing::rootOptions(*sites_);
        const std::string into = folder.empty() ? books().string() : folder.string();
        arguments.insert(arguments.end(), {"download", "--dir", into, "--title", title, url});
        if (sizeLimitBlocks == 0) return runProgram(arguments);
        std::vector<std::string> shell = {
            "-c", "trap - XFSZ; ulimit -f " + std::to_string(sizeLimitBlocks) + "; exec \"$0\" \"$@\"",
            programPath().string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return runProgram(shell, {}, "/bin/sh");
    }
    fs::path books() const { return dir_ / "books"; }
    std::string file(const std::string& modes, const std::string& name) const {
        return sites_->root("source0") + "/files/" + modes + name;
    }
    // The lines of stderr besides the two labels printed once a second.
    static std::vector<std::string> said(const std::string& err) {
        std::vector<std::string> out;
        for (const std::string& line : lines(err))
            if (!line.starts_with("当前下载速度：") && !line.starts_with("当前下载进度：")) out.push_back(line);
        return out;
    }

    const testing::TemporaryDirectory scratch_{"kestrune-download-command"};
    const fs::path dir_ = scratch_.path;
};

TEST_F(DownloadCommand, EveryFailureSaysWhy) {
    std::ofstream(dir_ / "a-file") << "secret";
    fs::create_symlink(dir_ / "a-file", books() / "linked.bin");
    const std::string missing = file("", "no-such-book.bin");
    const std::string cut = file("cut-5000/", "sample-20000.bin");
    struct Case {
        const char* name;
        std::string title, url;
        fs::path folder;
        std::string caption;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"not http",
         "t",
         "ftp://127.0.0.1/x.bin",
         {},
         "失败",
         {"kestrune: not an http or https address: ftp://127.0.0.1/x.bin"}},
        {"no file name",
         "a/b",
         file("", "sample-10.bin"),
         {},
         "失败",
         {"kestrune: the title cannot be a file name: a/b.bin"}},
        {"a missing folder",
         "t",
         file("", "sample-10.bin"),
         dir_ / "missing",
         "失败",
         {"kestrune: no such folder: " + (dir_ / "missing").string()}},
        {"a folder that is a file",
         "t",
         file("", "sample-10.bin"),
         dir_ / "a-file",
         "失败",
         {"kestrune: not a folder: " + (dir_ / "a-file").string()}},
        {"a link at the target",
         "linked",
         file("", "sample-10.bin"),
         {},
         "失败",
         {"kestrune: the target is a symbolic link, not written through: " + (books() / "linked.bin").string()}},
        {"a missing file", "t", missing, {}, "下载", {"failed: " + missing + ": HTTP 404"}},
        // An error page sent with 200 under the archive's name.
        {"an archive that does not unpack",
         "t",
         sites_->root("source1-download") + "/rar/status-200/t.rar",
         {},
         "失败",
         {"kestrune: unpack failed: not an archive that can be read: Unrecognized archive format; the archive is "
          "kept"}},
        {"a body cut short", "t", cut, {}, "下载", {"failed: " + cut + ": body cut at 5000 of 20000 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = download(c.title, c.url, c.folder);
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_FALSE(lines(r.out).empty());
        EXPECT_EQ(lines(r.out).back(), c.caption);
        EXPECT_EQ(said(r.err), c.said) << r.err;
        EXPECT_EQ(slurp(dir_ / "a-file"), "secret");
        fs::remove(books() / "t.bin");
        // An archive that did not unpack is kept.
        if (std::string(c.name) == "an archive that does not unpack") {
            EXPECT_GT(fs::file_size(books() / "t.rar"), 0u);
        }
    }
}

TEST_F(DownloadCommand, AFullDiskSaysSoAndTheRestResumes) {
    const std::string url = file("", "sample-100000.bin");
    const std::string whole = *sites::siteFile(0, "sample-100000.bin");
    // 45 blocks: 23040 bytes, two chunks of 10240 and 2560 of the third.
    ProgramRun r = download("full", url, {}, 45);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(lines(r.out).empty());
    EXPECT_EQ(lines(r.out).back(), "下载");
    EXPECT_EQ(said(r.err), std::vector<std::string>{"kestrune: disk full after 23040 bytes; the rest can be resumed"})
        << r.err;
    EXPECT_TRUE(slurp(books() / "full.bin") == whole.substr(0, 23040));

    r = download("full", url);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "完成");
    EXPECT_TRUE(slurp(books() / "full.bin") == whole);
    EXPECT_FALSE(fs::exists(books() / "full.bin.kestrune"));
}

TEST_F(DownloadCommand, APartOfAnotherFileIsFetchedAgainAndSaidSo) {
    // The part of one file, then the same title from an address that now
    // gives a longer one.
    ProgramRun r = download("part", file("cut-5000/", "sample-20000.bin"));
    ASSERT_EQ(r.exitCode, 1);
    ASSERT_TRUE(fs::exists(books() / "part.bin.kestrune"));
    r = download("part", file("", "sample-30000.bin"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "完成");
    EXPECT_EQ(said(r.err), std::vector<std::string>{"kestrune: 服务器上的文件已更改，重新下载"}) << r.err;
    EXPECT_TRUE(slurp(books() / "part.bin") == *sites::siteFile(0, "sample-30000.bin"));
    EXPECT_FALSE(fs::exists(books() / "part.bin.kestrune"));

    // A record that is there but not ours: the part beside it is not
    // continued, and the run says why.
    r = download("part", file("cut-5000/", "sample-20000.bin"));
    ASSERT_EQ(r.exitCode, 1);
    std::ofstream(books() / "part.bin.kestrune") << "not a record";
    r = download("part", file("", "sample-20000.bin"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(said(r.err), std::vector<std::string>{"kestrune: the record of the part cannot be read (" +
                                                    (books() / "part.bin.kestrune").string() +
                                                    ": it is not a record this program wrote): the part is "
                                                    "fetched again from its first byte"})
        << r.err;
    EXPECT_TRUE(slurp(books() / "part.bin") == *sites::siteFile(0, "sample-20000.bin"));
}

// Twenty downloads of one book into one folder at once (a double click, two
// windows, a script): .txt and RAR, from a server that honours Range and one
// that ignores it, each making UTF-8 text and an EPUB. Each one completes or
// is refused at once saying why; nothing is written outside the folder; and
// every file the folder holds afterwards is the book whole — no text cut or
// emptied by a second writer, no archive left half unpacked, no output
// converted again. However the twenty interleave, that holds.
TEST_F(DownloadCommand, TwentyDownloadsOfOneBookAtOnceLeaveEveryFileWhole) {
    const std::string root = sites_->root("source1-download");
    const std::string urls[] = {root + "/rar/七窍玲珑心.rar", root + "/rar/no-range/七窍玲珑心.rar",
                                root + "/rar/七窍玲珑心.txt", root + "/rar/no-range/七窍玲珑心.txt"};
    constexpr int kRuns = 20;
    std::vector<ProgramRun> runs(kRuns);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i)
            threads.emplace_back([&, i] {
                std::vector<std::string> arguments = testing::rootOptions(*sites_);
                arguments.insert(arguments.end(), {"download", "--dir", books().string(), "--title", "七窍玲珑心",
                                                   "--utf8", "--epub", urls[i % 4]});
                runs[static_cast<std::size_t>(i)] = runProgram(arguments);
            });
        for (std::thread& t : threads) t.join();
    }

    int completed[2] = {0, 0};  // .rar, .txt
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(urls[i % 4]);
        const ProgramRun& r = runs[static_cast<std::size_t>(i)];
        const std::string target = (books() / (i % 4 < 2 ? "七窍玲珑心.rar" : "七窍玲珑心.txt")).string();
        ASSERT_FALSE(lines(r.out).empty()) << r.err;
        if (r.exitCode == 0) {
            EXPECT_EQ(lines(r.out).back(), "完成");
            ++completed[i % 4 < 2 ? 0 : 1];
            // A text another download held while this one would convert it
            // is said, and left to that one.
            for (const std::string& line : said(r.err)) {
                EXPECT_TRUE(line.starts_with("kestrune: " + books().string() + "/") &&
                            line.ends_with(": is being written by another download"))
                    << line;
            }
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(lines(r.out).back(), "失败");
            EXPECT_EQ(said(r.err),
                      std::vector<std::string>{"kestrune: " + target + " is being written by another download"});
        }
    }
    EXPECT_GE(completed[0], 1);
    EXPECT_GE(completed[1], 1);

    // What the folder holds: the book, whole, under every name.
    const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, text::gbkFromUtf8("七窍玲珑心"));
    ASSERT_NE(book, nullptr);
    const std::string original = sites::Catalogue::get().bookText(*book);
    const std::string asUtf8 = text::utf8FromGbk(text::replaceAll(original, "\r\n", "\n")) + "\n";
    const auto chaptersOf = [](const fs::path& epub) {
        std::map<std::string, std::string> chapters;
        for (const auto& [name, bytes] : book::testing::epubFiles(epub))
            if (name.starts_with("OEBPS/text/")) chapters[name] = bytes;
        return chapters;
    };
    fs::create_directories(dir_ / "reference");
    std::ofstream(dir_ / "reference" / "七窍玲珑心.txt", std::ios::binary) << original;
    book::ConvertRequest request;
    request.path = (dir_ / "reference" / "七窍玲珑心.txt").string();
    request.epub = true;
    request.title = "七窍玲珑心";
    ASSERT_TRUE(book::convertBook(request).ok);
    const std::map<std::string, std::string> chapters = chaptersOf(dir_ / "reference" / "七窍玲珑心.epub");
    ASSERT_FALSE(chapters.empty());

    const std::regex text(R"(七窍玲珑心(\(\d+\))?\.txt)"), utf8(R"(七窍玲珑心(\(\d+\))?\.utf8(\(\d+\))?\.txt)"),
        epub(R"(七窍玲珑心(\(\d+\))?\.epub)");
    int texts = 0, epubs = 0;
    for (const auto& entry : fs::directory_iterator(books())) {
        const std::string name = entry.path().filename();
        SCOPED_TRACE(name);
        ASSERT_TRUE(entry.is_regular_file());
        if (std::regex_match(name, utf8)) {
            EXPECT_TRUE(slurp(entry.path()) == asUtf8) << fs::file_size(entry.path()) << " bytes";
        } else if (std::regex_match(name, text)) {
            EXPECT_TRUE(slurp(entry.path()) == original) << fs::file_size(entry.path()) << " bytes";
            ++texts;
        } else if (std::regex_match(name, epub)) {
            EXPECT_TRUE(chaptersOf(entry.path()) == chapters);
            ++epubs;
        } else {
            ADD_FAILURE() << "a file no download should leave";
        }
    }
    EXPECT_GE(texts, 1);
    EXPECT_GE(epubs, 1);
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(dir_)) outside.push_back(entry.path().filename());
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"books", "reference"}));
}

// `download … --utf8 --epub`: the unpacked book made into UTF-8 text and an
// EPUB with the details given, each file a line before "完成"; the EPUB of
// this whole path passes epubcheck.
TEST_F(DownloadCommand, TheUnpackedBookBecomesTextAndAnEpub) {
    const std::string cover = sites::makePng(50, 70, 4);
    std::ofstream(dir_ / "cover.png", std::ios::binary) << cover;
    std::vector<std::string> arguments = testing::rootOptions(*sites_);
    arguments.insert(arguments.end(),
                     {"download", "--dir", books().string(), "--title", "七窍玲珑心", "--utf8", "--epub", "--author",
                      "白露", "--intro", "一颗心，七个窍。", "--cover", (dir_ / "cover.png").string(),
                      sites_->root("source1-download") + "/rar/七窍玲珑心.rar"});
    const ProgramRun r = runProgram(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(said(r.err), std::vector<std::string>{});
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    const std::string txt = (books() / "七窍玲珑心.txt").string();
    EXPECT_EQ(nlohmann::json::parse(out[0], nullptr, false),
              nlohmann::json({{"written", (books() / "七窍玲珑心.utf8.txt").string()},
                              {"from", txt},
                              {"encoding", "GB18030"},
                              {"replaced", 0}}));
    const nlohmann::json epub = nlohmann::json::parse(out[1], nullptr, false);
    ASSERT_TRUE(epub.is_object()) << out[1];
    EXPECT_EQ(epub["written"], (books() / "七窍玲珑心.epub").string());
    EXPECT_EQ(epub["from"], txt);
    EXPECT_GT(epub["headings"].get<int>(), 1);
    EXPECT_EQ(out[2], "完成");

    const auto files = book::testing::epubFiles(books() / "七窍玲珑心.epub");
    const std::string opf = files.contains("OEBPS/content.opf") ? files.at("OEBPS/content.opf") : "";
    EXPECT_NE(opf.find("<dc:creator>白露</dc:creator>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:description>一颗心，七个窍。</dc:description>"), std::string::npos);
    EXPECT_EQ(files.contains("OEBPS/images/cover.png") ? files.at("OEBPS/images/cover.png") : "", cover);
    // The stand-in book's volumes hold its chapters (which share files, each
    // at its anchor).
    const std::string nav = files.contains("OEBPS/nav.xhtml") ? files.at("OEBPS/nav.xhtml") : "";
    EXPECT_NE(nav.find("\">第一卷 风雪</a>\n<ol>\n<li><a href=\"text/s00001.xhtml#c2\">第一章 夜归</a></li>"),
              std::string::npos)
        << nav;
    const book::testing::EpubCheck check = book::testing::runEpubcheck(books() / "七窍玲珑心.epub");
    EXPECT_TRUE(check.clean) << check.report;
}

}  // namespace
}  // namespace kestrune
