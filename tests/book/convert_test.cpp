// What convertBook decides besides the encoding and the EPUB's shape: the
// title and author a book's head lines give, the files it will not read (not
// a regular file, not a text), the names it makes printable, a cover that
// does not decode, and an output that fails without taking the other one
// with it.
#include "book/convert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <set>
#include <sstream>

#include "book_files.h"
#include "sites/images.h"

namespace kestrune::book {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A request for one input file with the UTF-8 copy and the EPUB switched on or off; modified is
// set to the same fixed value for every request.
ConvertRequest requestFor(const std::string& path, bool utf8, bool epub) {
    ConvertRequest request;
    request.path = path;
    request.utf8 = utf8;
    request.epub = epub;
    request.modified = 1'800'000'000;
    return request;
}

// Leaf names in the folder, used to show that nothing but the expected files is left there.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Bytes that look like a compressed file's: no text at all.
std::string noise(std::size_t size, std::uint32_t seed) {
    // Linear congruential steps, where each byte is the state's top eight bits, so the same seed
    // always gives the same bytes.
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// A chapter heading, then one paragraph repeated until the UTF-8 text reaches at least the given
// size; it may overrun by up to one paragraph.
std::string textOf(std::size_t bytes) {
    std::string text = "第一章 初见\r\n";
    while (text.size() < bytes) text += "　　那一年，雪下得很大。他推开门，看见院子里站着一个陌生人。\r\n";
    return text;
}

TEST(BookConvert, TheHeadLinesGiveTitleAndAuthorWhenNoneAreGiven) {
    const std::string headed = testing::gb18030("书名：雪夜行舟\r\n作者：白露\r\n\r\n第一章 初见\r\n　　正文。\r\n");
    // This text opens with a chapter heading, so it has no head, and the 作者 line after the heading
    // is never read as one.
    const std::string plain = testing::gb18030("第一章 初见\r\n作者：白露说，雪很大\r\n");
    struct Case {
        std::string what, bytes, title, author;
        std::string leaf, dcTitle, dcCreator;  // dcCreator empty: the book names none
    };
    // A given title or author wins over the head's, and the title names the file. With no head at
    // all, the file name abc serves as the title and no creator is written.
    const std::vector<Case> cases = {
        {"neither given", headed, "", "", "雪夜行舟.epub", "雪夜行舟", "白露"},
        {"the title given", headed, "别名", "", "别名.epub", "别名", "白露"},
        {"the author given", headed, "", "佚名", "雪夜行舟.epub", "雪夜行舟", "佚名"},
        {"no head lines", plain, "", "", "abc.epub", "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        // utf8 is false, so the EPUB is the only file written.
        ConvertRequest request = requestFor(folder.write("abc.txt", c.bytes), false, true);
        request.title = c.title;
        request.author = c.author;
        const ConvertResult result = convertBook(request);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.written, std::vector<std::string>{(folder.path() / c.leaf).string()});
        const std::string opf = testing::epubFiles(result.written[0])["OEBPS/content.opf"];
        EXPECT_NE(opf.find("<dc:title>" + c.dcTitle + "</dc:title>"), std::string::npos) << opf;
        if (c.dcCreator.empty()) {
            EXPECT_EQ(opf.find("<dc:creator>"), std::string::npos) << opf;
        } else {
            EXPECT_NE(opf.find("<dc:creator>" + c.dcCreator + "</dc:creator>"), std::string::npos) << opf;
        }
    }
}

TEST(BookConvert, WhatDoesNotReadAsTextIsNotConverted) {
    struct Case {
        std::string what, bytes;
        bool text;
    };
    // A damaged text: 20 bytes no encoding has in some 24 KB of GBK.
    std::string damaged = testing::gb18030(textOf(24 * 1024));
    // Every 1000th byte from 1000 to 20000, 20 bytes in all, becomes 0xFF: under a tenth of a
    // percent of the text.
    for (std::size_t at = 1000; at < damaged.size() && at <= 20 * 1000; at += 1000) damaged[at] = '\xFF';
    // The failing cases are binary noise, a text followed by a NUL tail larger than itself, and a
    // text whose noise begins only after its first 64 KiB.
    const std::vector<Case> cases = {
        {"a compressed file named .txt", noise(200 * 1024, 7), false},
        {"a text padded with NUL bytes", testing::gb18030(textOf(2000)) + std::string(4000, '\0'), false},
        // The first 64 KiB read as text; the whole does not.
        {"a text with an archive behind it", testing::gb18030(textOf(100 * 1024)) + noise(300 * 1024, 9), false},
        {"a text with a damaged stretch", damaged, true},
        {"UTF-16, whose NUL bytes belong to it",
         std::string("\xFF\xFE", 2) +
             [] {
                 std::string units;
                 // Each ASCII character followed by a NUL gives little-endian UTF-16, which
                 // matches the FF FE mark placed before it.
                 for (const char c : std::string("Chapter 1\r\nIt snowed that year.\r\n")) units += {c, '\0'};
                 return units;
             }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string path = folder.write("book.txt", c.bytes);
        const ConvertResult result = convertBook(requestFor(path, true, true));
        EXPECT_EQ(result.ok, c.text) << result.error;
        EXPECT_EQ(result.notText, !c.text);
        if (c.text) continue;
        // A rejected file must be more than 5% unreadable, be named in the error, and leave only
        // the input in the folder.
        EXPECT_GT(result.unreadablePercent, 5.0);
        EXPECT_TRUE(result.error.starts_with(path + ": not a text (")) << result.error;
        EXPECT_TRUE(result.written.empty());
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"book.txt"}) << "an output was left behind";
    }

    // The words, with the share: 10 of 100 bytes are NUL.
    TemporaryFolder folder;
    const std::string path = folder.write("nul.txt", std::string(90, 'a') + std::string(10, '\0'));
    const ConvertResult result = convertBook(requestFor(path, true, false));
    // 90 letters and 10 NULs give 10.0%, printed with one decimal.
    EXPECT_EQ(result.error, path + ": not a text (10.0% of its bytes cannot be read as Chinese text)");
}

// A FIFO would make a plain open wait for a writer forever. The conversion
// runs aside; should it hang, the FIFO is opened for writing to release it
// and the test fails.
TEST(BookConvert, OnlyARegularFileIsReadAndAFifoIsNeverWaitedOn) {
    TemporaryFolder folder;
    const std::string fifo = (folder.path() / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (folder.path() / "link.txt").string();
    fs::create_symlink("pipe.txt", link);
    // The link to the FIFO must be refused too, and the error names the path exactly as it was
    // given.
    for (const std::string& path : {fifo, link}) {
        SCOPED_TRACE(path);
        // Running the conversion aside means a blocked open cannot stall the test itself.
        auto converting = std::async(std::launch::async, [&] { return convertBook(requestFor(path, true, true)); });
        const bool done = converting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!done) {
            // Opening the write end lets a reader blocked on the FIFO go on, and closing it at
            // once gives that reader end of file.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0) ::close(writer);
        }
        // get comes before the assertion, so the conversion's thread has finished whichever way
        // the wait went.
        const ConvertResult result = converting.get();
        ASSERT_TRUE(done) << "the conversion waited on the FIFO";
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, path + ": not a regular file");
        EXPECT_TRUE(result.written.empty());
    }
    // Nothing was written beside the FIFO and the link.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"link.txt", "pipe.txt"}));
}

TEST(BookConvert, NamesMadeFromATitleOrAFileNamePrintAsThemselves) {
    TemporaryFolder folder;
    // The \x01 in the input's name becomes _ in every name made from that name.
    const std::string path = folder.write("a\x01z.txt", testing::gb18030("第一章 初见\r\n　　正文。\r\n"));
    struct Case {
        std::string title, textLeaf, epubLeaf;
    };
    // Control characters and bytes that are not UTF-8 each become _, and a title containing a
    // slash gives way to the file's name. The UTF-8 copy's name is the same every time, so the
    // later copies get (1) and (2).
    const std::vector<Case> cases = {
        {"x\ny\t", "a_z.utf8.txt", "x_y_.epub"},
        {"\xFF\xFE", "a_z.utf8(1).txt", "__.epub"},
        // The file's name stands in for a title that is none.
        {"上/下", "a_z.utf8(2).txt", "a_z.epub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epubLeaf);
        ConvertRequest request = requestFor(path, true, true);
        request.title = c.title;
        const ConvertResult result = convertBook(request);
        ASSERT_TRUE(result.ok) << result.error;
        const std::vector<std::string> expected = {(folder.path() / c.textLeaf).string(),
                                                   (folder.path() / c.epubLeaf).string()};
        // The text copy is listed before the EPUB.
        EXPECT_EQ(result.written, expected);
        for (const std::string& written : result.written) EXPECT_TRUE(fs::is_regular_file(written)) << written;
    }
}

TEST(BookConvert, ACoverThatDoesNotDecodeIsLeftOutAndADrawnOneTakesItsPlace) {
    TemporaryFolder folder;
    const std::string path = folder.write("书.txt", testing::gb18030("第一章 初见\r\n　　正文。\r\n"));
    // A real PNG and a real JPEG, each 60 by 80; the cut-down forms below keep the signature but
    // do not decode.
    const std::string png = sites::makePng(60, 80, 3);
    const std::string jpeg = sites::makeJpeg(60, 80, 5);
    struct Case {
        std::string what, cover;
        bool leftOut;
        std::string item;  // the cover image's href in the package
    };
    // A cover that does not decode is left out and marked as such. No cover at all gives the drawn
    // SVG without that mark. A good cover is stored byte for byte under its own extension.
    const std::vector<Case> cases = {
        {"a PNG signature and nothing more", png.substr(0, 8), true, "images/cover.svg"},
        {"a PNG cut in half", png.substr(0, png.size() / 2), true, "images/cover.svg"},
        {"a JPEG marker and nothing more", jpeg.substr(0, 3), true, "images/cover.svg"},
        {"text", "not a picture", true, "images/cover.svg"},
        {"a PNG", png, false, "images/cover.png"},
        {"a JPEG", jpeg, false, "images/cover.jpg"},
        {"none", "", false, "images/cover.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertRequest request = requestFor(path, false, true);
        request.cover = c.cover;
        const ConvertResult result = convertBook(request);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.coverLeftOut, c.leftOut);
        std::map<std::string, std::string> files = testing::epubFiles(result.written[0]);
        EXPECT_NE(files["OEBPS/content.opf"].find("href=\"" + c.item + "\""), std::string::npos);
        if (!c.leftOut && !c.cover.empty()) {
            EXPECT_EQ(files["OEBPS/" + c.item], c.cover);
        }
        // The EPUB is removed so that the next case finds its name free again.
        fs::remove(result.written[0]);
    }
}

// Runs the conversion in a child whose files may grow to limit bytes only
// (writes past it fail with EFBIG): what it wrote, and why it failed.
ConvertResult convertWithFileSizeLimit(const ConvertRequest& request, rlim_t limit) {
    int fds[2];
    // If no pipe can be made, the result is a default one.
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    // SIGXFSZ is ignored in the child, so a write past the limit fails with EFBIG instead of
    // ending the process.
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit applies only in the child, and the parent wrote the input file before the
        // fork.
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const ConvertResult result = convertBook(request);
        // The report's lines are ok or failed, then the error, then each written path; the parser
        // below expects the error to fit on one line.
        std::string report = std::string(result.ok ? "ok" : "failed") + "\n" + result.error + "\n";
        for (const std::string& w : result.written) report += w + "\n";
        // The child writes its report in one go and leaves with _exit, so the copies of the
        // parent's atexit handlers and stdio buffers are not run a second time.
        const ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    // Reads until the child's end of the pipe closes when it exits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ConvertResult result;
    std::istringstream lines(report);
    std::string line;
    // The first line gives ok, the second is the error, and every further line is one written
    // path.
    std::getline(lines, line);
    result.ok = line == "ok";
    std::getline(lines, result.error);
    while (std::getline(lines, line)) result.written.push_back(line);
    return result;
}

TEST(BookConvert, AnOutputThatFailsTakesNothingElseWithIt) {
    // A tiny text makes a tiny UTF-8 copy and an EPUB of some kilobytes; a
    // megabyte of one line over and over, the other way round.
    struct Case {
        std::string what, text;
        rlim_t limit;
        std::string kept, lost;  // leaves
    };
    // 2048 bytes hold the tiny UTF-8 copy but not the EPUB. 256 KiB hold the EPUB of one repeated
    // line but not its UTF-8 copy of about 1 MiB.
    const std::vector<Case> cases = {
        {"the EPUB fails", "第一章 初见\r\n　　正文。\r\n", 2048, "书.utf8.txt", "书.epub"},
        {"the text fails",
         [] {
             std::string s;
             while (s.size() < (1u << 20)) s += "　　那一年，雪下得很大。\r\n";
             return s;
         }(),
         256 * 1024, "书.epub", "书.utf8.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string path = folder.write("书.txt", testing::gb18030(c.text));
        const ConvertResult result = convertWithFileSizeLimit(requestFor(path, true, true), c.limit);
        EXPECT_FALSE(result.ok);
        // The error names the lost leaf, followed by the system's text for EFBIG.
        EXPECT_EQ(result.error, path + ": cannot write " + c.lost + ": File too large");
        EXPECT_EQ(result.written, std::vector<std::string>{(folder.path() / c.kept).string()});
        // The failed output is not left behind: the folder holds only the input and the kept file.
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"书.txt", c.kept}));
    }
    // The kept text is whole.
    TemporaryFolder folder;
    const std::string path = folder.write("书.txt", testing::gb18030("第一章 初见\r\n　　正文。\r\n"));
    const ConvertResult result = convertWithFileSizeLimit(requestFor(path, true, true), 2048);
    ASSERT_EQ(result.written.size(), 1u);
    // The kept copy holds the whole text, with each CRLF turned into LF.
    EXPECT_EQ(testing::readFile(result.written[0]), "第一章 初见\n　　正文。\n");
}

}  // namespace
}  // namespace kestrune::book
