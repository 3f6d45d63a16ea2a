/*
 * Builds the cover pictures as encoded PNG or JPEG bytes in memory. pixels() fills a packed RGB
 * buffer, three bytes per pixel and row after row, and each encoder hands that buffer to its
 * library and copies the result into a std::string. The two encoders share only this pixel layout,
 * and either returns an empty string for a width or height of zero or less.
 */
#include "sites/images.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>

#include <cstdlib>
#include <vector>

namespace kestrune::sites {
namespace {

// Red rises from 0 at the left column to 255 at the right, and green does the same from top to
// bottom. Blue is the same for every pixel: the low byte of seed*37. For width 3 the red values
// are 0, 127 and 255. A width or height of 1 divides by 1, so that column or row stays at 0.
std::vector<unsigned char> pixels(int width, int height, int seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>((x * 255) / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<unsigned char>((y * 255) / (height > 1 ? height - 1 : 1));
            p[2] = static_cast<unsigned char>(seed * 37);
        }
    return rgb;
}

}  // namespace

std::string makePng(int width, int height, int seed) {
    if (width <= 0 || height <= 0) return {};
    const auto rgb = pixels(width, height, seed);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports in size how many bytes the PNG needs. The
    // second call writes into a string of that size, and the resize trims it to the length
    // actually written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::string makeJpeg(int width, int height, int seed) {
    if (width <= 0 || height <= 0) return {};
    auto rgb = pixels(width, height, seed);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself and leaves the final length in size after
    // jpeg_finish_compress, so the bytes are copied into the string before the buffer is freed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are fed one scanline at a time. next_scanline advances with each write, so the row
        // pointer moves forward by that many rows of width*3 bytes.
        JSAMPROW row = &rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace kestrune::sites
