// The cover decoder: PNG of every colour type and JPEG to RGBA at the right
// size, damaged and foreign bytes refused, and pictures over the size limits
// refused from their header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "picture/picture.h"
#include "sites/images.h"
#include "sources/placeholder_cover.h"

namespace kestrune::picture {
namespace {

using sources::kPlaceholderCoverHeight;
using sources::kPlaceholderCoverWidth;
using sources::placeholderCover;

using Rgba = std::vector<std::uint8_t>;

// ---- writing test pictures ---------------------------------------------------------------

struct PngSpec {
    // Each field goes straight into png_set_IHDR; depth is bits per sample, so rows must be packed
    // to it: a 3-pixel row of 1-bit grey takes one byte, as the "gray 1 bit" case shows.
    int width, height, colourType, depth;
    // writePng divides rows.size() by height to get the row stride, so the byte count must be a
    // whole multiple of height.
    std::vector<std::uint8_t> rows;  // packed as libpng expects, rows top to bottom
    bool interlaced = false;
    // Written as a PLTE chunk only when non-empty; transparency gives alpha for the first entries
    // only, and the "palette with transparency" case expects the entry it leaves out to come back
    // opaque (255).
    std::vector<png_color> palette = {};
    std::vector<png_byte> transparency = {};  // palette alpha
    // A single transparent sample for grey or RGB pictures; for grey only its gray member counts,
    // so {0, 0, 0, 0, 7} makes every grey-7 pixel fully transparent.
    std::optional<png_color_16> transparentColour = {};
};

// libpng's write callback: the io pointer set in writePng is the output string, so the encoded
// bytes are appended in the order libpng produces them.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Encodes spec as a whole PNG in memory; on any libpng error it records a test failure and returns
// an empty string, which every decoder case then sees as an empty input.
std::string writePng(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on error, so the structs must be destroyed in this branch too.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the test picture";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    if (spec.transparentColour) png_set_tRNS(png, info, nullptr, 0, &*spec.transparentColour);
    png_write_info(png, info);
    // Row stride from the packed bytes: RGB 8 at 3 x 2 gives 18 / 2 = 6 bytes a row.
    const std::size_t rowBytes = spec.rows.size() / static_cast<std::size_t>(spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(spec.rows.data()) + static_cast<std::size_t>(y) * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Compresses 8-bit pixels into a buffer that libjpeg allocates; components 1 is taken as grey,
// anything else as RGB. Quality 95 keeps solid colours near enough for the ±4 checks in
// JpegToRgbaAtItsSize.
std::string writeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& pixels,
                      bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest grows buffer as needed and sets size when compression finishes; the buffer is
    // released with std::free after its bytes are copied out.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // The input colour space must be set before jpeg_set_defaults, which picks its settings from
    // it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // next_scanline advances by one per row written, so the row pointer is next_scanline * width *
    // components bytes in: row 2 of a 16-wide RGB picture starts at byte 96.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Repeats colour once per pixel, giving width * height * colour.size() bytes: solid(16, 8, {200,
// 100, 50}) is 384 bytes.
std::vector<std::uint8_t> solid(int width, int height, std::initializer_list<std::uint8_t> colour) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width * height; ++i) out.insert(out.end(), colour);
    return out;
}

// ---- patching headers ----------------------------------------------------------------------

void putBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Most significant byte first into bytes[at] to bytes[at + 3]; the caller must make sure those
    // four bytes exist.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The same PNG claiming another size (IHDR's CRC made right again).
std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), IHDR length (4), "IHDR" (4), width at 16, height at 20,
    // five more bytes, CRC at 29 over "IHDR" and its 13 bytes.
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    // The CRC covers the chunk type and data only: 4 bytes of "IHDR" plus its 13 bytes, 17 from
    // offset 12, skipping the length field.
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
    putBigEndian32(png, 29, static_cast<std::uint32_t>(crc32(0, chunk, 17)));
    return png;
}

// The same JPEG claiming another size in its start-of-frame marker.
std::string jpegClaiming(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    // Looks for a baseline (C0) or progressive (C2) start-of-frame marker after the start-of-image
    // bytes; after the marker come a 2-byte length and 1-byte precision, then height and width big
    // endian, hence offsets 5 to 8, and the bound keeps i + 8 inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    // With no frame marker the bytes come back unchanged, so the caller's check runs on the
    // original size after this failure is recorded.
    ADD_FAILURE() << "no start-of-frame marker";
    return jpeg;
}

// A black RGB PNG of any size whose pixel data is all there, made without
// compressing it: one fixed-Huffman deflate block of a zero literal and
// copies of 258 bytes at distance 1. Quick even for 100 MB of pixels.
class BitWriter {
public:
    // Deflate packs bits from the low end of each byte; pending_ holds up to 7 leftover bits plus
    // a value of up to 32 bits, and whole bytes leave it as soon as they fill.
    void bits(std::uint32_t value, int count) {  // least significant bit first
        pending_ |= static_cast<std::uint64_t>(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(static_cast<char>(pending_ & 0xFF));
            pending_ >>= 8;
            filled_ -= 8;
        }
    }
    // Reverses the code so its top bit is written first: 0x30 in 8 bits, 00110000, goes to bits()
    // as 00001100.
    void code(std::uint32_t code, int length) {  // Huffman codes go most significant bit first
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1U) << (length - 1 - i);
        bits(reversed, length);
    }
    // Pads the last partial byte with zero bits: 3 pending bits get 5 zeros.
    std::string finish() {
        if (filled_ > 0) bits(0, 8 - filled_);
        return out_;
    }

private:
    std::string out_;
    // Bits not yet written out and their count; filled_ is below 8 between calls.
    std::uint64_t pending_ = 0;
    int filled_ = 0;
};

// A PNG chunk: 4-byte big-endian length of data alone, the type, the data, then the CRC of type
// and data; IEND with no data comes to 12 bytes.
std::string chunk(const std::string& type, const std::string& data) {
    std::string out(4, '\0');
    putBigEndian32(out, 0, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    const std::string crcOf = type + data;
    std::string crc(4, '\0');
    putBigEndian32(crc, 0,
                   static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(crcOf.data()), static_cast<uInt>(crcOf.size()))));
    return out + crc;
}

std::string blackPng(std::uint32_t width, std::uint32_t height) {
    // 300 x 200 gives 200 * (1 + 900) = 180,200 zero bytes to inflate, each filter byte 0 meaning
    // no filter, so every pixel is black.
    const std::uint64_t bytes = static_cast<std::uint64_t>(height) * (1 + 3ULL * width);  // a filter byte a row
    BitWriter deflate;
    deflate.bits(1, 1);     // the final block
    deflate.bits(1, 2);     // fixed Huffman codes
    deflate.code(0x30, 8);  // literal 0
    // The one literal zero is byte 1; each later copy repeats zeros already written, and a
    // remainder under 258 goes out as single literals so the count ends exactly on bytes. For 8193
    // x 1: 24,580 bytes, 95 copies reach 24,511, then 69 literals.
    for (std::uint64_t copied = 1; copied < bytes;) {
        if (bytes - copied >= 258) {
            deflate.code(0xC5, 8);  // length 258
            deflate.code(0, 5);     // distance 1
            copied += 258;
        } else {
            deflate.code(0x30, 8);
            copied += 1;
        }
    }
    deflate.code(0, 7);  // end of block
    // Two zlib header bytes, the deflate bits, then the Adler-32 checksum.
    std::string zlib = "\x78\x01" + deflate.finish();
    std::string adler(4, '\0');
    // For n zero bytes Adler-32's low sum stays 1 and its high sum is n mod 65521: 180,200 gives
    // 49,158 in the high half.
    putBigEndian32(adler, 0, static_cast<std::uint32_t>(((bytes % 65521) << 16) | 1));  // of zeros
    zlib += adler;

    // Width, height, depth 8, colour type RGB; the last three bytes stay zero for default
    // compression, default filtering and no interlacing.
    std::string header(13, '\0');
    putBigEndian32(header, 0, width);
    putBigEndian32(header, 4, height);
    header[8] = 8;
    header[9] = PNG_COLOR_TYPE_RGB;
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

// ---- tests -----------------------------------------------------------------------------------

TEST(PictureDecoder, PngOfEveryColourTypeToRgba) {
    struct Case {
        const char* name;
        PngSpec spec;
        Rgba expected;  // 3 x 2 pixels
    };
    const Case cases[] = {
        {"RGB 8",
         {3, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
        {"RGBA 8",
         {3, 2, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 0, 4, 5, 6, 50, 7, 8, 9, 100, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
         {1, 2, 3, 0, 4, 5, 6, 50, 7, 8, 9, 100, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"gray 1 bit",
         {3, 2, PNG_COLOR_TYPE_GRAY, 1, {0b10100000, 0b01000000}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"gray and alpha 16 bit",
         {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0x80, 0x00,
                                                0x00, 0x01, 0xFF, 0xFF, 0x7F, 0xFF, 0x00, 0x00}},
         {0x12, 0x12, 0x12, 255,  0x80, 0x80, 0x80, 0,   0,    0,    0,    0x40,
          255,  255,  255,  0x80, 0,    0,    0,    255, 0x7F, 0x7F, 0x7F, 0}},
        {"palette with transparency",
         {3,
          2,
          PNG_COLOR_TYPE_PALETTE,
          8,
          {0, 1, 2, 2, 1, 0},
          false,
          {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
          {0, 128}},
         {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0}},
        {"gray 8 with a transparent grey",
         {3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 7, 200, 7, 0, 255}, false, {}, {}, png_color_16{0, 0, 0, 0, 7}},
         {0, 0, 0, 255, 7, 7, 7, 0, 200, 200, 200, 255, 7, 7, 7, 0, 0, 0, 0, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case round-trips through writePng; 16-bit samples come back as their high byte
        // (0x1234 becomes 0x12), a 1-bit grey 1 becomes 255, and pixels without alpha get 255.
        const std::optional<DecodedPicture> picture = decodePicture(writePng(c.spec));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 3);
        EXPECT_EQ(picture->height, 2);
        EXPECT_EQ(picture->rgba, c.expected);
    }
}

// 13 x 11 is no multiple of 8, so the seven interlace passes cover uneven parts of the picture; i
// * 7 wraps modulo 256 so neighbouring bytes differ.
TEST(PictureDecoder, InterlacedPngGivesTheSamePixels) {
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < 13 * 11 * 3; ++i) rows.push_back(static_cast<std::uint8_t>(i * 7));
    const auto plain = decodePng(writePng({13, 11, PNG_COLOR_TYPE_RGB, 8, rows}));
    const auto interlaced = decodePng(writePng({13, 11, PNG_COLOR_TYPE_RGB, 8, rows, true}));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(interlaced);
    EXPECT_EQ(interlaced->rgba, plain->rgba);
}

// JPEG is lossy, so each channel is checked within 4 of the solid colour and alpha must be 255;
// grey comes back as three equal channels, and the odd sizes leave partial blocks at the edges.
TEST(PictureDecoder, JpegToRgbaAtItsSize) {
    struct Case {
        const char* name;
        std::string jpeg;
        int width, height;
        std::array<int, 3> colour;
    };
    const Case cases[] = {
        {"RGB", writeJpeg(16, 8, 3, solid(16, 8, {200, 100, 50})), 16, 8, {200, 100, 50}},
        {"grey", writeJpeg(9, 5, 1, solid(9, 5, {128})), 9, 5, {128, 128, 128}},
        {"progressive", writeJpeg(33, 17, 3, solid(33, 17, {10, 240, 90}), true), 33, 17, {10, 240, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = decodePicture(c.jpeg);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        ASSERT_EQ(picture->rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
        for (std::size_t i = 0; i < picture->rgba.size(); i += 4) {
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(picture->rgba[i + static_cast<std::size_t>(k)], c.colour[static_cast<std::size_t>(k)], 4)
                    << i;
            ASSERT_EQ(picture->rgba[i + 3], 255);
        }
    }
}

// The stand-ins' covers and the sizes the benchmarks use.
TEST(PictureDecoder, StandInPicturesDecodeToTheirSize) {
    struct Case {
        std::string bytes;
        int width, height;
    };
    const Case cases[] = {
        {sites::makePng(41, 60, 1), 41, 60},
        {sites::makeJpeg(59, 60, 2), 59, 60},
        {sites::makePng(394, 358, 3), 394, 358},
        {sites::makeJpeg(1000, 1400, 4), 1000, 1400},
    };
    for (const Case& c : cases) {
        // The widths differ from case to case, so the width alone names the failing case.
        SCOPED_TRACE(c.width);
        const auto picture = decodePicture(c.bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_EQ(picture->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    }
}

TEST(PictureDecoder, DamagedAndForeignBytesDoNotDecode) {
    const std::string png = writePng({13, 11, PNG_COLOR_TYPE_RGB, 8, solid(13, 11, {1, 2, 3})});
    const std::string jpeg = writeJpeg(64, 64, 3, solid(64, 64, {9, 9, 9}));
    std::string badCrc = png;
    // Byte 20 is the height's first byte; IHDR's CRC no longer matches its data.
    badCrc[20] ^= 1;  // the height, under IHDR's CRC
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
        {"an error page", "<html><body><h1>404 Not Found</h1></body></html>"},
        {"PNG signature alone", png.substr(0, 8)},
        {"PNG cut after IHDR", png.substr(0, 33)},
        {"PNG cut in its pixel data", png.substr(0, png.size() - 20)},
        {"PNG with a wrong CRC", badCrc},
        {"JPEG start marker alone", "\xFF\xD8"},
        {"JPEG cut before its scan", jpeg.substr(0, 20)},
        {"JPEG start marker and noise", "\xFF\xD8\xFF\x00garbage bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodePicture(c.bytes));
    }
    // A JPEG cut off inside its scan still gives its picture (the missing
    // part grey), as browsers show one.
    const auto cut = decodePicture(jpeg.substr(0, jpeg.size() - 40));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 64);
}

// The cases show each side allowed up to 8192 and the area up to 8192 x 4096 = 33,554,432 pixels;
// 5793 x 5793 = 33,558,849 is just over it, and a zero side is refused.
TEST(PictureDecoder, SizeLimits) {
    struct Case {
        long long width, height;
        bool allowed;
    };
    const Case cases[] = {
        {1, 1, true},        {8192, 1, true},  {1, 8192, true},  {8192, 4096, true},
        {4096, 8192, true},  {8193, 1, false}, {1, 8193, false}, {8192, 4097, false},
        {5793, 5793, false}, {0, 10, false},   {10, 0, false},   {65535, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Sides are long long, so 65535 x 65535 is multiplied without overflow.
        EXPECT_EQ(pictureSizeAllowed(c.width, c.height), c.allowed);
    }
}

// Real pictures whose header claims a size over the limits. The largest
// claim 16 GiB of pixels (a JPEG side stops at 65,535) and, for PNG, 40 GB:
// a decoder that allocated before looking would fail the allocation (and the
// test) instead of refusing the picture. The PNG is refused also when only
// its header and a few bytes came.
TEST(PictureDecoder, OversizedPicturesRefusedFromTheirHeader) {
    const std::string png = writePng({16, 16, PNG_COLOR_TYPE_RGB, 8, solid(16, 16, {1, 2, 3})});
    const std::string jpeg = writeJpeg(16, 16, 3, solid(16, 16, {1, 2, 3}));
    // The patching alone must not spoil a picture: claiming its true size still decodes.
    ASSERT_TRUE(decodePicture(pngClaiming(png, 16, 16)));
    ASSERT_TRUE(decodePicture(jpegClaiming(jpeg, 16, 16)));
    struct Case {
        std::uint32_t width, height;
    };
    const Case cases[] = {{8193, 1}, {1, 8193}, {8192, 4097}, {6000, 6000}, {65500, 65500}, {100000, 100000}};
    // A JPEG frame stores each side in 16 bits, so larger claims are clamped: 100000 becomes
    // 65535.
    const auto jpegSide = [](std::uint32_t side) { return static_cast<std::uint16_t>(std::min(side, 65535u)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string claiming = pngClaiming(png, c.width, c.height);
        EXPECT_FALSE(decodePicture(claiming));
        // 33 bytes reach the end of IHDR's CRC; the 8 more are the next chunk's length and type,
        // with no pixel data.
        EXPECT_FALSE(decodePicture(claiming.substr(0, 33 + 8))) << "the header and a few bytes";
        EXPECT_FALSE(decodePicture(jpegClaiming(jpeg, jpegSide(c.width), jpegSide(c.height))));
    }
    // 0x7FFFFFFF is the largest side the PNG format lets IHDR hold.
    EXPECT_FALSE(decodePicture(pngClaiming(png, 0x7FFFFFFF, 0x7FFFFFFF)));
}

// Whole pictures just inside and just outside the limits: one over them is
// refused although every pixel is there.
TEST(PictureDecoder, WholePicturesAtTheLimits) {
    struct Case {
        std::uint32_t width, height;
        bool decoded;
    };
    // 5793 x 5793 is 5793 * (1 + 3 * 5793) = 100,682,340 bytes of pixel data, all present in the
    // stream.
    const Case cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}, {5793, 5793, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto picture = decodePicture(blackPng(c.width, c.height));
        ASSERT_EQ(picture.has_value(), c.decoded);
        if (picture) {
            EXPECT_EQ(picture->width, static_cast<int>(c.width));
            // The last pixel must be fully decoded: opaque alpha and black blue.
            EXPECT_EQ(picture->rgba[picture->rgba.size() - 1], 255);
            EXPECT_EQ(picture->rgba[picture->rgba.size() - 2], 0);
        }
    }
    // The same stream decodes when its size is allowed.
    EXPECT_TRUE(decodePicture(blackPng(300, 200)));
}

TEST(PictureDecoder, ThePlaceholderIsAnRgbPngOfItsSize) {
    const std::string& bytes = placeholderCover();
    ASSERT_GT(bytes.size(), 33u);
    // Offsets 24 and 25 are IHDR's bit depth and colour type, after 8 signature bytes, 8 of length
    // and type, and 8 of width and height.
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGB);
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, kPlaceholderCoverWidth);
    EXPECT_EQ(picture->height, kPlaceholderCoverHeight);
    // The same address on a second call shows one stored string handed out by reference.
    EXPECT_EQ(&placeholderCover(), &bytes) << "made once";
}

}  // namespace
}  // namespace kestrune::picture
