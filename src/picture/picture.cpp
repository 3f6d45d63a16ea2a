#include "picture/picture.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE declared first.
#include <jpeglib.h>
#include <png.h>

namespace kestrune::picture {

namespace {

// The pixels being decoded. It lives in the frame of the caller of the
// function that calls setjmp, so a jump back leaves it intact and its
// destructor runs as usual.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<unsigned char*> rows;  // PNG: where each row goes

    // Called only once the size has been checked.
    void allocate(int w, int h) {
        width = w;
        height = h;
        rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    }
    unsigned char* row(std::size_t y) { return rgba.data() + y * static_cast<std::size_t>(width) * 4; }
    DecodedPicture take() { return {width, height, std::move(rgba)}; }
};

// ---- PNG ------------------------------------------------------------------------------

struct MemoryReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) png_error(png, "picture cut off");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Every libpng call that may fail is made here, after setjmp; what must
// survive a jump back lives in out.
bool readPng(png_structp png, png_infop info, Pixels& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Reads up to the pixel data; a side over the user limits fails here.
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!pictureSizeAllowed(width, height)) return false;

    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) return false;

    out.allocate(static_cast<int>(width), static_cast<int>(height));
    out.rows.resize(height);
    for (std::size_t y = 0; y < height; ++y) out.rows[y] = out.row(y);
    png_read_image(png, out.rows.data());
    // The pixels are complete here; what follows them (text chunks, IEND) is
    // not read, so a damaged tail does not cost the picture.
    return true;
}

// ---- JPEG -----------------------------------------------------------------------------

// libjpeg's default error_exit ends the process; this one jumps back.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void jpegMessage(j_common_ptr, int) {}
void jpegOutput(j_common_ptr) {}

bool readJpeg(jpeg_decompress_struct& info, JpegFailure& failure, std::string_view bytes, Pixels& out) {
    if (setjmp(failure.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (!pictureSizeAllowed(info.image_width, info.image_height)) return false;

    info.out_color_space = JCS_EXT_RGBA;
    // Allocates libjpeg's working memory (for a progressive picture the
    // whole picture's coefficients): only after the size check.
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || info.output_width != info.image_width || info.output_height != info.image_height)
        return false;
    out.allocate(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.row(info.output_scanline);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
    // Not finished with jpeg_finish_decompress: the pixels are all there,
    // and whatever trails them does not matter.
    return true;
}

}  // namespace

bool pictureSizeAllowed(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

std::optional<DecodedPicture> decodePng(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 || png_sig_cmp(data, 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    MemoryReader reader{data, bytes.size()};
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);

    Pixels pixels;
    const bool read = readPng(png, info, pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return std::nullopt;
    return pixels.take();
}

std::optional<DecodedPicture> decodeJpeg(std::string_view bytes) {
    if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return std::nullopt;
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegMessage;
    failure.manager.output_message = jpegOutput;

    Pixels pixels;
    const bool read = readJpeg(info, failure, bytes, pixels);
    // Safe also when creation itself failed (info.mem is then null).
    jpeg_destroy_decompress(&info);
    if (!read) return std::nullopt;
    return pixels.take();
}

std::optional<DecodedPicture> decodePicture(std::string_view bytes) {
    if (bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<const unsigned char*>(bytes.data()), 0, 8) == 0)
        return decodePng(bytes);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8)
        return decodeJpeg(bytes);
    return std::nullopt;
}

}  // namespace kestrune::picture
