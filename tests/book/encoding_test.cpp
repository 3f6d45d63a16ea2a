// The encodings a downloaded text comes in, each converted to UTF-8 text as
// stated: what decodes is kept as it was, what does not becomes U+FFFD and
// is counted, nothing is dropped, and the original is left as it was.
#include "book/encoding.h"
#include "book/convert.h"

#include <gtest/gtest.h>

#include "book_files.h"

namespace kestrune::book {
namespace {

using testing::TemporaryFolder;

const std::string kNovel =
    "第一章 初见\r\n　　那一年，雪下得很大。他推开门，看见院子里站着一个陌生人，"
    "手里提着一盏灯笼，灯光在风雪中摇晃。\r\n\r\n第二章 别离\r\n　　春天来的时候，他走了，"
    "只留下一封信和一把旧伞。\r\n";
const std::string kNovelLf =
    "第一章 初见\n　　那一年，雪下得很大。他推开门，看见院子里站着一个陌生人，"
    "手里提着一盏灯笼，灯光在风雪中摇晃。\n\n第二章 别离\n　　春天来的时候，他走了，"
    "只留下一封信和一把旧伞。\n";
const std::string kTraditional =
    "第一章 初見\r\n　　那一年，雪下得很大。他推開門，看見院子裡站著一個陌生人，手裡提著一盞燈籠，"
    "燈光在風雪中搖晃。他們說這個故事發生在很久以前，沒有人記得是誰開始講的。\r\n";
const std::string kFffd = "\xEF\xBF\xBD";

std::string utf16(const std::string& utf8, bool littleEndian) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(n);
        const auto unit = [&](unsigned u) {
            out.push_back(static_cast<char>(littleEndian ? u & 0xFF : u >> 8));
            out.push_back(static_cast<char>(littleEndian ? u >> 8 : u & 0xFF));
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(static_cast<unsigned>(cp));
        }
    }
    return out;
}

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
}

ConvertResult toUtf8(const std::string& path) {
    ConvertRequest request;
    request.path = path;
    request.utf8 = true;
    return convertBook(request);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

TEST(BookEncoding, EachEncodingConvertsAsStatedAndNothingIsDropped) {
    // 𠀀 (U+20000) and 𤭢 are four-byte sequences in GB18030.
    const std::string rare = "　　他在碑上认出两个字：𠀀和𤭢。\r\n";
    struct Case {
        std::string name;
        std::string bytes;
        Encoding encoding;
        std::string utf8;
        std::uint64_t replaced;
    };
    const std::vector<Case> cases = {
        {"UTF-8 without a BOM", kNovel, Encoding::utf8, kNovelLf, 0},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + kNovel, Encoding::utf8, kNovelLf, 0},
        {"UTF-16 LE", "\xFF\xFE" + utf16(kNovel + rare, true), Encoding::utf16le,
         kNovelLf + "　　他在碑上认出两个字：𠀀和𤭢。\n", 0},
        {"UTF-16 BE", "\xFE\xFF" + utf16(kNovel, false), Encoding::utf16be, kNovelLf, 0},
        {"UTF-16 LE, an odd byte at the end", "\xFF\xFE" + utf16(kNovel, true) + "x", Encoding::utf16le,
         kNovelLf + kFffd + "\n", 1},
        {"GBK", testing::gb18030(kNovel), Encoding::gb18030, kNovelLf, 0},
        {"GB18030 with four-byte characters", testing::gb18030(kNovel + rare), Encoding::gb18030,
         kNovelLf + "　　他在碑上认出两个字：𠀀和𤭢。\n", 0},
        {"Big5", testing::big5(kTraditional), Encoding::big5, replaceAll(kTraditional, "\r\n", "\n"), 0},
        // Bytes no Chinese encoding has (0x80, 0xFF) and a lead byte cut off
        // at the end, amid GBK text: each becomes U+FFFD, the text around them
        // stays. (A few in a text, not a tenth of it: that would be no text.)
        {"GBK with garbage",
         testing::gb18030(kNovel + "第三章 初见\r\n　　那一年") + "\x80\xFF" + testing::gb18030("雪下得很大。\r\n") +
             "\xFF" + testing::gb18030("完") + "\xB0",
         Encoding::gb18030,
         kNovelLf + "第三章 初见\n　　那一年" + kFffd + kFffd + "雪下得很大。\n" + kFffd + "完" + kFffd + "\n", 4},
        {"UTF-8 with stray bytes", "第一章 初见\r\n" + kNovel.substr(0, 9) + "\xFF" + kNovel.substr(9) + "\xC0",
         Encoding::utf8, "第一章 初见\n" + kNovelLf.substr(0, 9) + kFffd + kNovelLf.substr(9) + kFffd + "\n", 2},
        {"CR line ends", "a\rb\r\rc", Encoding::utf8, "a\nb\n\nc\n", 0},
        {"empty", "", Encoding::utf8, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder.write("book.txt", c.bytes);
        const ConvertResult result = toUtf8(path);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(encodingName(result.encoding), encodingName(c.encoding));
        EXPECT_EQ(result.replaced, c.replaced);
        ASSERT_EQ(result.written, std::vector<std::string>{(folder.path() / "book.utf8.txt").string()});
        EXPECT_EQ(testing::readFile(result.written[0]), c.utf8);
        EXPECT_EQ(testing::readFile(path), c.bytes) << "the original changed";
    }
}

// The file is read in pieces of 256 KiB: a character, a "\r\n" or a UTF-8
// sequence cut by a piece's end is still read whole.
TEST(BookEncoding, SequencesCutByThePiecesAreReadWhole) {
    constexpr std::size_t kPiece = 256 * 1024;
    struct Case {
        std::string name;
        std::string prefix;  // ASCII, so the piece's end falls where wanted
        std::string utf8;    // the text that straddles it
        bool gbk;
    };
    const std::vector<Case> cases = {
        {"GBK character", std::string(kPiece - 1, 'a'), "中文\r\n", true},
        {"GB18030 four bytes", std::string(kPiece - 2, 'a'), "𠀀\r\n", true},
        {"CR LF", std::string(kPiece - 1, 'a'), "\r\nb", false},
        {"UTF-8 three bytes", std::string(kPiece - 1, 'a'), "中文", false},
        {"UTF-8 four bytes", std::string(kPiece - 3, 'a'), "𠀀", false},
        // A text that never breaks its lines is handed on in pieces of 64 KiB:
        // the text file still holds it as one line.
        {"a 3 MB line", "", repeated("中", 3 << 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string text = c.prefix + c.utf8 + "尾";
        const std::string path = folder.write("book.txt", c.gbk ? testing::gb18030(text) : text);
        const ConvertResult result = toUtf8(path);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.replaced, 0u);
        EXPECT_EQ(result.encoding, c.gbk ? Encoding::gb18030 : Encoding::utf8);
        ASSERT_EQ(result.written.size(), 1u);
        EXPECT_EQ(testing::readFile(result.written[0]), replaceAll(text, "\r\n", "\n") + "\n");
    }
}

TEST(BookEncoding, ValidUtf8IsTheWellFormedKindOnly) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"plain", true},
        {"中文𠀀", true},
        {"\xC0\xAF", false} /* overlong "/" */,
        {"\xED\xA0\x80", false} /* surrogate */,
        {"\xF4\x90\x80\x80", false} /* past U+10FFFF */,
        {"\xE4\xB8", false} /* cut off */,
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(validUtf8(c.bytes, true), c.valid);
    }
}

}  // namespace
}  // namespace kestrune::book
