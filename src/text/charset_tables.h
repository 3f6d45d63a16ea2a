// The Chinese double-byte charsets as data (generated once from glibc's
// iconv by scripts/charset-tables.cpp), read by the decoders in charsets.cpp
// on every system alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::text::charset_data {

// Two-byte codes: lead 0x81-0xFE, trail 0x40-0xFE, index
// (lead - 0x81) * 191 + (trail - 0x40).
constexpr std::size_t kDoubleByteCodes = 126 * 191;
// In a flat table: the code is in the extras list.
constexpr char16_t kSeeExtras = 0xFFFF;

// A code that reads other than the flat table says: one or two code points
// (second 0 when one); first 0 when the code is no character.
struct Extra {
    std::uint16_t code;  // lead << 8 | trail
    char32_t first;
    char32_t second;
};

// A run of GB18030 four-byte codes, counted from 0 (see gb18030FourByte):
// the code `first` reads as codePoint, the next one as codePoint + 1, up to
// the next run's first; codePoint 0: none of them is a character.
struct FourByteRun {
    std::uint32_t first;
    char32_t codePoint;
};

// GBK (code page 936); the single byte 0x80 is the euro sign.
extern const char16_t gbk[kDoubleByteCodes];
// GB18030's two-byte codes where they differ from GBK, sorted by code.
extern const Extra gb18030TwoByte[];
extern const std::size_t gb18030TwoByteCount;
extern const FourByteRun gb18030FourByte[];
extern const std::size_t gb18030FourByteCount;
// Big5 with the Hong Kong additions; the single byte 0x80 is U+0080.
extern const char16_t big5hkscs[kDoubleByteCodes];
extern const Extra big5hkscsExtras[];
extern const std::size_t big5hkscsExtrasCount;
// Plain Big5 where it differs from Big5-HKSCS, sorted by code.
extern const Extra big5[];
extern const std::size_t big5Count;

}  // namespace kestrune::text::charset_data
