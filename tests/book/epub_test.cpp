// The EPUB a text becomes: its container, its chapters and table of
// contents, its metadata and cover, the names it takes, and epubcheck's
// verdict on the books these tests make.
#include "book/convert.h"
#include "book/encoding.h"
#include "book/epub_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "book_files.h"
#include "sites/images.h"
#include "sites/novel.h"

namespace kestrune::book {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

ConvertResult toEpub(const std::string& path, const std::string& title = {}, const std::string& author = {},
                     const std::string& introduction = {}, const std::string& cover = {}) {
    ConvertRequest request;
    request.path = path;
    request.epub = true;
    request.title = title;
    request.author = author;
    request.introduction = introduction;
    request.cover = cover;
    request.modified = 1'800'000'000;  // 2027-01-15T08:00:00Z
    return convertBook(request);
}

// The table of contents as "DEPTH TITLE -> FILE" lines, DEPTH 1 or 2.
std::vector<std::string> navTree(const std::string& nav) {
    std::vector<std::string> out;
    int depth = 0;
    static const std::regex token(R"re(<ol>|</ol>|<a href="([^"]+)">([^<]*)</a>)re");
    for (auto it = std::sregex_iterator(nav.begin(), nav.end(), token); it != std::sregex_iterator(); ++it) {
        const std::string t = (*it)[0];
        if (t == "<ol>") {
            ++depth;
        } else if (t == "</ol>") {
            --depth;
        } else {
            out.push_back(std::to_string(depth) + " " + (*it)[2].str() + " -> " + (*it)[1].str());
        }
    }
    return out;
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

std::string paragraph(std::size_t bytes) {
    std::string p = "　　";
    while (p.size() < bytes) p += "风吹过山岗，雪落在松枝上。";
    return p + "\r\n";
}

// A book with all the shapes a table of contents must get right.
std::string structuredBook() {
    std::string book = "《雪夜》\r\n作者：白露\r\n\r\n　　写在前面的话 <1> & 2。\r\n";
    book += "第一卷 风起\r\n";
    book +=
        "第一章 "
        "初见\r\n　　那一年，雪下得很大。\r\n\r\n　　他翻开书，第三章写的是别的事。\r\n第三章的内容，他早已读过。\r\n";
    book += "第２章：别离\r\n";  // a chapter of no lines
    book += "第3章 长夜\r\n";
    for (int i = 0; i < 2 * 1024 * 1024 / 4000; ++i) book += paragraph(4000);  // 2 MB
    book += "第二卷\r\n第四章 归来\r\n　　完。\r\n番外一 春\r\n　　番外的文字。\r\n完本感言\r\n　　谢谢。\r\n";
    return testing::gb18030(book);
}

// Every entry of a table of contents lands on its heading: a bare file's
// first heading (or the opening's text), else the heading's anchor in it.
void expectEveryEntryLandsOnItsHeading(const std::vector<std::string>& toc, std::map<std::string, std::string>& files) {
    static const std::regex entry(R"re(\d (.*) -> ([^#]*)(#(c\d+))?)re");
    for (const std::string& line : toc) {
        SCOPED_TRACE(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry));
        const std::string& file = files["OEBPS/" + m[2].str()];
        ASSERT_FALSE(file.empty()) << "no such file";
        const std::string title = m[1].str();
        if (m[3].matched) {
            EXPECT_TRUE(std::regex_search(file, std::regex("<h[12] id=\"" + m[4].str() + "\">" + title + "</h[12]>")));
        } else if (!title.starts_with("开篇")) {
            EXPECT_TRUE(std::regex_search(file, std::regex("<body>\n<h[12] id=\"c\\d+\">" + title + "</h[12]>")));
        }
    }
}

TEST(BookEpub, ChaptersVolumesAndTheOpeningMakeTheTableOfContents) {
    TemporaryFolder folder;
    const std::string path = folder.write("雪夜.txt", structuredBook());
    const ConvertResult result = toEpub(path);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.written, std::vector<std::string>{(folder.path() / "雪夜.epub").string()});
    EXPECT_EQ(result.headings, 8);
    EXPECT_EQ(result.tableOfContentsEntries, 9);

    std::map<std::string, std::string> files = testing::epubFiles(result.written[0]);
    const std::vector<std::string> toc = navTree(files["OEBPS/nav.xhtml"]);
    ASSERT_EQ(toc.size(), 9u);
    // The short opening and chapters share the first file, each at its anchor.
    const std::vector<std::string> first = {
        "1 开篇 -> text/s00001.xhtml",           "1 第一卷 风起 -> text/s00001.xhtml#c1",
        "2 第一章 初见 -> text/s00001.xhtml#c2", "2 第２章：别离 -> text/s00001.xhtml#c3",
        "2 第3章 长夜 -> text/s00001.xhtml#c4",
    };
    EXPECT_EQ(std::vector<std::string>(toc.begin(), toc.begin() + 5), first);
    std::vector<std::string> rest;
    for (std::size_t i = 5; i < toc.size(); ++i) rest.push_back(toc[i].substr(0, toc[i].find(" -> ")));
    EXPECT_EQ(rest, (std::vector<std::string>{"1 第二卷", "2 第四章 归来", "1 番外一 春", "1 完本感言"}));
    expectEveryEntryLandsOnItsHeading(toc, files);
    // The NCX holds the same entries, nested the same way.
    const std::string& ncx = files["OEBPS/toc.ncx"];
    EXPECT_EQ(matches(ncx, R"re(<text>([^<]*)</text></navLabel>)re").size(), toc.size());
    EXPECT_NE(ncx.find("<content src=\"text/s00001.xhtml#c1\"/>\n<navPoint"), std::string::npos) << ncx;

    // The opening, escaped; the sentence about 第三章 stays a paragraph; a
    // chapter of no lines is its heading alone.
    const std::string& opening = files["OEBPS/text/s00001.xhtml"];
    EXPECT_NE(opening.find("<p>写在前面的话 &lt;1&gt; &amp; 2。</p>"), std::string::npos);
    EXPECT_NE(
        opening.find("<h2 id=\"c2\">第一章 初见</h2>\n<p>那一年，雪下得很大。</p>\n<p>他翻开书，第三章写的是别的事。"
                     "</p>\n<p>第三章的内容，他早已读过。</p>\n<h2 id=\"c3\">第２章：别离</h2>\n"
                     "<h2 id=\"c4\">第3章 长夜</h2>"),
        std::string::npos)
        << opening;

    // The 2 MB chapter goes on over files of about 100 KB, one entry above.
    const std::string& opf = files["OEBPS/content.opf"];
    const std::vector<std::string> spine = matches(opf, R"re(<itemref idref="([^"]+)\")re");
    ASSERT_GE(spine.size(), 22u);
    EXPECT_EQ(spine.front(), "cover");
    std::size_t longest = 0;
    std::string text;
    for (std::size_t n = 1; n < spine.size(); ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "OEBPS/text/s%05zu.xhtml", n);
        ASSERT_TRUE(files.contains(name)) << name;
        EXPECT_EQ(spine[n], "s" + std::to_string(n));
        longest = std::max(longest, files[name].size());
        text += files[name];
    }
    EXPECT_LT(longest, kPartBytes + 8 * 1024);
    EXPECT_EQ(matches(text, "(<p>)").size(), 2 * 1024 * 1024 / 4000u + 9) << "a paragraph was lost or doubled";
}

// Many short chapters — 70,000 of a line each, past the 65,535 entries a ZIP
// holds without ZIP64, had each its own file — share files, and every one
// keeps its entry in the table of contents, at its own anchor.
TEST(BookEpub, ManyShortChaptersShareFilesAndEachKeepsItsEntry) {
    constexpr int kChapters = 70000;
    TemporaryFolder folder;
    std::string text;
    for (int i = 1; i <= kChapters; ++i) text += "第" + std::to_string(i) + "章\r\n　　雪。\r\n";
    const ConvertResult result = toEpub(folder.write("雪.txt", text));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.headings, kChapters);
    EXPECT_EQ(result.tableOfContentsEntries, kChapters);
    const std::vector<testing::ZipEntry> entries = testing::epubEntries(result.written[0]);
    EXPECT_LT(entries.size(), 200u);

    // Every anchor in the text files, as "FILE#ID TITLE", against the table of contents.
    std::set<std::string> anchors;
    for (const testing::ZipEntry& e : entries) {
        if (!e.name.starts_with("OEBPS/text/s")) continue;
        const std::string file = e.name.substr(6);
        for (std::size_t at = e.data.find("<h2 id=\""); at != std::string::npos;
             at = e.data.find("<h2 id=\"", at + 1)) {
            const std::size_t idEnd = e.data.find('"', at + 8);
            const std::size_t titleEnd = e.data.find("</h2>", idEnd);
            const std::string id = e.data.substr(at + 8, idEnd - at - 8);
            const std::string title = e.data.substr(idEnd + 2, titleEnd - idEnd - 2);
            // At a file's top the entry is the file itself.
            const bool top = e.data.rfind("<body>\n", at) == at - 7;
            anchors.insert((top ? file : file + "#" + id) + " " + title);
        }
    }
    std::set<std::string> listed;
    for (const std::string& line : navTree(testing::epubFiles(result.written[0])["OEBPS/nav.xhtml"])) {
        const std::size_t arrow = line.find(" -> ");
        listed.insert(line.substr(arrow + 4) + " " + line.substr(2, arrow - 2));
    }
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kChapters));
    EXPECT_EQ(anchors, listed);
}

// A made-up novel with every heading form and the sentences that only look
// like headings (the benchmark's, smaller): every heading is found, none
// more, and the volumes hold their chapters.
TEST(BookEpub, TheMadeUpNovelsHeadingsAreFoundExactly) {
    TemporaryFolder folder;
    const sites::Novel novel =
        sites::makeNovel({.volumes = 3, .chapters = 60, .totalBytes = 400 * 1024, .longChapterBytes = 250 * 1024});
    const std::string path = folder.write("novel.txt", novel.text);
    const ConvertResult result = toEpub(path, "雪夜行舟", "白露");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.headings, novel.headings);
    EXPECT_EQ(result.tableOfContentsEntries, novel.headings + 1);  // and the opening
    const std::vector<std::string> toc = navTree(testing::epubFiles(result.written[0])["OEBPS/nav.xhtml"]);
    ASSERT_EQ(toc.size(), static_cast<std::size_t>(novel.headings + 1));
    EXPECT_TRUE(toc[1].starts_with("1 楔子 -> ")) << toc[1];
    EXPECT_TRUE(toc[2].starts_with("1 第一卷 ")) << toc[2];
    EXPECT_TRUE(toc[3].starts_with("2 第一章　")) << toc[3];
    EXPECT_TRUE(toc[7].starts_with("2 第五章　")) << toc[7];  // of no lines
    EXPECT_TRUE(toc[9].starts_with("2 第７章 ")) << toc[9];
    EXPECT_TRUE(toc[13].starts_with("2 第11章")) << toc[13];
    EXPECT_TRUE(toc[23].starts_with("1 第二卷 ")) << toc[23];
    EXPECT_TRUE(toc.back().starts_with("1 完本感言 -> ")) << toc.back();
}

TEST(BookEpub, ABookWithoutHeadingsIsCutIntoPartsOfAbout100KB) {
    TemporaryFolder folder;
    std::string text;
    while (text.size() < 350 * 1024) text += paragraph(900) + "\r\n";
    const std::string path = folder.write("无题.txt", testing::gb18030(text));
    const ConvertResult result = toEpub(path);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.headings, 0);
    const std::vector<std::string> toc = navTree(testing::epubFiles(result.written[0])["OEBPS/nav.xhtml"]);
    const std::vector<std::string> expected = {"1 第 1 部分 -> text/s00001.xhtml", "1 第 2 部分 -> text/s00002.xhtml",
                                               "1 第 3 部分 -> text/s00003.xhtml", "1 第 4 部分 -> text/s00004.xhtml"};
    EXPECT_EQ(toc, expected);

    // One line of 3 MB: cut into paragraphs of 64 KiB between characters,
    // files of about 100 KB, every one well-formed UTF-8.
    std::string line;
    while (line.size() < (3u << 20)) line += "中";
    const ConvertResult oneLine = toEpub(folder.write("一行.txt", line));
    ASSERT_TRUE(oneLine.ok) << oneLine.error;
    const std::map<std::string, std::string> files = testing::epubFiles(oneLine.written[0]);
    EXPECT_GE(files.size(), 8u + 20u);
    for (const auto& [name, data] : files) {
        if (!name.ends_with(".xhtml")) continue;
        EXPECT_TRUE(validUtf8(data, true)) << name;
        EXPECT_LT(data.size(), 2 * kPartBytes + 1024) << name;
    }
}

TEST(BookEpub, TheContainerAndTheMetadata) {
    TemporaryFolder folder;
    const std::string path = folder.write("书.txt", testing::gb18030("第一章 始\r\n　　正文。\r\n"));
    const std::string png = sites::makePng(60, 80, 7);
    const ConvertResult result = toEpub(path, "雪夜 & <星>", "白露", "一个\"故事\" & 简介", png);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_EQ(fs::path(result.written[0]).filename(), "雪夜 & <星>.epub");

    // mimetype first, stored, no extra field: its text at byte 38.
    const std::string raw = testing::readFile(result.written[0]);
    ASSERT_GE(raw.size(), 58u);
    EXPECT_EQ(raw.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(raw.substr(8, 2), std::string("\0\0", 2)) << "mimetype compressed";
    EXPECT_EQ(raw.substr(28, 2), std::string("\0\0", 2)) << "mimetype with an extra field";
    EXPECT_EQ(raw.substr(30, 28), "mimetypeapplication/epub+zip");

    std::map<std::string, std::string> files = testing::epubFiles(result.written[0]);
    const std::string& opf = files["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>雪夜 &amp; &lt;星&gt;</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:creator>白露</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:language>zh</dc:language>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:description>一个&quot;故事&quot; &amp; 简介</dc:description>"), std::string::npos);
    EXPECT_NE(opf.find("<meta property=\"dcterms:modified\">2027-01-15T08:00:00Z</meta>"), std::string::npos);
    const std::string identifier = stableIdentifier("雪夜 & <星>", "白露");
    EXPECT_TRUE(
        std::regex_match(identifier, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                "[0-9a-f]{12}")))
        << identifier;
    EXPECT_NE(opf.find("<dc:identifier id=\"book-id\">" + identifier + "</dc:identifier>"), std::string::npos);
    EXPECT_NE(identifier, stableIdentifier("雪夜", "白露"));
    EXPECT_NE(files["OEBPS/toc.ncx"].find("content=\"" + identifier + "\""), std::string::npos);
    // The picture given is the cover, as it came.
    EXPECT_NE(opf.find("href=\"images/cover.png\" media-type=\"image/png\" properties=\"cover-image\""),
              std::string::npos);
    EXPECT_EQ(files["OEBPS/images/cover.png"], png);
    EXPECT_NE(files["OEBPS/text/cover.xhtml"].find("<img src=\"../images/cover.png\""), std::string::npos);

    // Without a picture (or with bytes that are none) one is drawn with
    // the title and the author.
    const ConvertResult drawn = toEpub(path, "雪夜", "白露", "", "not a picture");
    ASSERT_TRUE(drawn.ok) << drawn.error;
    files = testing::epubFiles(drawn.written[0]);
    EXPECT_NE(files["OEBPS/content.opf"].find(
                  "href=\"images/cover.svg\" media-type=\"image/svg+xml\" properties=\"cover-image\""),
              std::string::npos);
    const std::string& svg = files["OEBPS/images/cover.svg"];
    EXPECT_NE(svg.find(">雪夜</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">白露</text>"), std::string::npos) << svg;
}

TEST(BookEpub, TakenNamesGetAFreeOneAndTheOriginalStaysAsItWas) {
    TemporaryFolder folder;
    const std::string original = testing::gb18030("第一章 始\r\n　　正文。\r\n");
    const std::string path = folder.write("书.txt", original);
    folder.write("书.epub", "someone else's");
    folder.write("书.utf8.txt", "someone else's");
    ConvertRequest request;
    request.path = path;
    request.utf8 = true;
    request.epub = true;
    for (const std::string suffix : {"(1)", "(2)"}) {
        const ConvertResult result = convertBook(request);
        ASSERT_TRUE(result.ok) << result.error;
        const std::vector<std::string> expected = {(folder.path() / ("书.utf8" + suffix + ".txt")).string(),
                                                   (folder.path() / ("书" + suffix + ".epub")).string()};
        EXPECT_EQ(result.written, expected);
    }
    EXPECT_EQ(testing::readFile(folder.path() / "书.epub"), "someone else's");
    EXPECT_EQ(testing::readFile(folder.path() / "书.utf8.txt"), "someone else's");
    EXPECT_EQ(testing::readFile(path), original);

    // A title that is no file name leaves the EPUB named after the file.
    request.utf8 = false;
    request.title = "上/下";
    const ConvertResult slashed = convertBook(request);
    ASSERT_TRUE(slashed.ok) << slashed.error;
    EXPECT_EQ(slashed.written, std::vector<std::string>{(folder.path() / "书(3).epub").string()});
}

TEST(BookEpub, AFileThatCannotBeReadWritesNothing) {
    TemporaryFolder folder;
    ConvertRequest request;
    request.utf8 = true;
    request.epub = true;
    for (const fs::path& path : {folder.path() / "missing.txt", folder.path()}) {
        SCOPED_TRACE(path.string());
        request.path = path.string();
        const ConvertResult result = convertBook(request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.starts_with(path.string() + ": ")) << result.error;
        EXPECT_TRUE(result.written.empty());
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Every kind of book the writer makes passes epubcheck without an error or
// a warning: chapters under volumes, sharing files, with a PNG cover; parts
// with a drawn cover in place of one that only starts like a PNG; and an
// empty text with a JPEG cover. (epubcheck checks one book a run, and each
// run starts a JVM: three runs.)
TEST(BookEpub, EpubcheckFindsNothingToSay) {
    ASSERT_TRUE(fs::exists("/usr/share/java/epubcheck.jar")) << "scripts/setup installs epubcheck";
    TemporaryFolder folder;
    std::string parts;
    while (parts.size() < 250 * 1024) parts += paragraph(900) + "<&>\x01\r\n";
    const std::vector<ConvertResult> books = {
        toEpub(folder.write("雪夜.txt", structuredBook()), "雪夜", "白露", "一个故事 & 简介",
               sites::makePng(60, 80, 3)),
        toEpub(folder.write("无题.txt", testing::gb18030(parts)), "无题", "佚名", "", "\x89PNG\r\n\x1A\n"),
        toEpub(folder.write("空.txt", ""), "", "", "", sites::makeJpeg(60, 80, 5)),
    };
    for (const ConvertResult& book : books) {
        ASSERT_TRUE(book.ok) << book.error;
        SCOPED_TRACE(book.written[0]);
        const testing::EpubCheck check = testing::runEpubcheck(book.written[0]);
        EXPECT_TRUE(check.clean) << check.report;
    }
}

}  // namespace
}  // namespace kestrune::book
