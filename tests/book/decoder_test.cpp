// The book decoder's answers fixed for each encoding, the same on every
// system: what it cannot read becomes one U+FFFD per byte (per two-byte unit
// in UTF-16), and a file handed over a byte at a time reads as one handed
// over whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/encoding.h"

namespace kestrune::book {
namespace {

// u8 literals are char8_t arrays in C++20 and do not convert to std::string, so this reinterprets
// the bytes to compare them with the decoder's char output.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }
// The three UTF-8 bytes of U+FFFD, the character each unreadable byte or UTF-16 unit becomes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(BookDecoder, EachEncodingReadsAsFixedHereWholeOrAByteAtATime) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string bytes;
        std::string utf8;
        // The count of U+FFFD the decoder must report: in the UTF-8 case "\xFF" plus the cut-off
        // "\xE4\xB8" give 3, one per byte rather than one per sequence.
        std::uint64_t replaced;
    };
    const std::vector<Case> cases = {
        {"UTF-16LE with a pair", Encoding::utf16le, std::string("\x2D\x4E\x3D\xD8\x00\xDE", 6), u8s(u8"中😀"), 0},
        {"UTF-16LE: a low surrogate alone is one unit", Encoding::utf16le, std::string("\x00\xDC\x41\x00", 4),
         kFffd + "A", 1},
        {"UTF-16LE: a high surrogate before no low one", Encoding::utf16le, std::string("\x3D\xD8\x41\x00", 4),
         kFffd + "A", 1},
        {"UTF-16LE: a high surrogate at the end", Encoding::utf16le, "\x3D\xD8", kFffd, 1},
        {"UTF-16LE: an odd byte at the end", Encoding::utf16le, std::string("A\0B", 3), "A" + kFffd, 1},
        {"UTF-16BE: a byte-order mark amid the text is kept", Encoding::utf16be,
         std::string("\x4E\x2D\xFE\xFF\x00\x41", 6), u8s(u8"中\uFEFFA"), 0},
        {"GB18030: two and four bytes, a code past the BMP ones", Encoding::gb18030,
         "\xD6\xD0\x95\x32\x82\x36\x84\x31\xA5\x30", u8s(u8"中𠀀") + kFffd + "1" + kFffd + "0", 2},
        {"GB18030: four bytes cut off at the end", Encoding::gb18030, "\xD6\xD0\x81\x30", u8s(u8"中") + kFffd + "0", 1},
        {"GB18030: 0x80 and 0xFF", Encoding::gb18030, "a\x80\xFF", "a" + kFffd + kFffd, 2},
        {"Big5 (Hong Kong additions included)", Encoding::big5, "\x88\x62\xA4\xA4\xFA\x40", u8s(u8"\u00CA\u0304中𠕇"),
         0},
        {"Big5: a lead byte at the end", Encoding::big5, "\xA4\xA4\xA4", u8s(u8"中") + kFffd, 1},
        {"UTF-8", Encoding::utf8, "\xE4\xB8\xAD\xFF\xE4\xB8", u8s(u8"中") + kFffd + kFffd + kFffd, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder whole(c.encoding);
        std::string out;
        whole.decode(c.bytes, out);
        // Bytes still held at the end, such as a trailing high surrogate or a Big5 lead byte,
        // become U+FFFD only here, so skipping finish would lose them.
        whole.finish(out);
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(whole.replaced(), c.replaced);

        Decoder pieces(c.encoding);
        std::string piecewise;
        // Each view points at the loop variable, which changes on the next byte, so the decoder
        // must copy any partial sequence it holds between decode calls.
        for (char b : c.bytes) pieces.decode(std::string_view(&b, 1), piecewise);
        pieces.finish(piecewise);
        EXPECT_EQ(piecewise, c.utf8);
        EXPECT_EQ(pieces.replaced(), c.replaced);
    }
}

}  // namespace
}  // namespace kestrune::book
