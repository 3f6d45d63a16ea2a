// Decoding cover pictures: the program's decoder (limits checked, errors
// returned through setjmp) next to libpng and libjpeg called raw to the same
// RGBA pixels, on a 394 x 358 PNG (the placeholder cover, and a stand-in
// cover of that size) and a 1000 x 1400 JPEG.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "picture/picture.h"
#include "sites/images.h"
#include "sources/placeholder_cover.h"

namespace {

using namespace kestrune;

const std::string& picture(int which) {
    static const std::string placeholder = sources::placeholderCover();
    static const std::string png = sites::makePng(394, 358, 7);
    static const std::string jpeg = sites::makeJpeg(1000, 1400, 7);
    return which == 0 ? placeholder : which == 1 ? png : jpeg;
}

const char* labelOf(int which) {
    return which == 0 ? "placeholder PNG 394x358" : which == 1 ? "stand-in PNG 394x358" : "JPEG 1000x1400";
}

// libpng's simplified reader, straight to RGBA.
std::size_t rawPng(const std::string& bytes) {
    // The simplified API needs a zeroed struct with its version set. A size of 0 reports failure
    // to the benchmark.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return 0;
    // The format is set after the header is read, so libpng converts to RGBA. PNG_IMAGE_SIZE is
    // then 394 × 358 × 4 = 564,208 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, and no background or colormap is given.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
    return pixels.size();
}

// libjpeg with its default error handling, straight to RGBA.
std::size_t rawJpeg(const std::string& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // JCS_EXT_RGBA, a libjpeg-turbo colour space, outputs four bytes per pixel: 1000 × 1400 × 4 =
    // 5,600,000.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.output_width) * info.output_height * 4);
    // Decodes one scanline at a time, straight into its row of the buffer.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels.size();
}

void BM_KestruneDecode(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const auto decoded = picture::decodePicture(bytes);
        // Only the size from the last iteration decides whether the run is marked as failed.
        size = decoded ? decoded->rgba.size() : 0;
        benchmark::DoNotOptimize(size);
    }
    if (size == 0) state.SkipWithError("did not decode");
    state.SetLabel(labelOf(static_cast<int>(state.range(0))));
}

void BM_RawLibraryDecode(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string& bytes = picture(which);
    std::size_t size = 0;
    for (auto _ : state) {
        // Argument 2 is the JPEG; 0 and 1 are PNGs.
        size = which == 2 ? rawJpeg(bytes) : rawPng(bytes);
        benchmark::DoNotOptimize(size);
    }
    if (size == 0) state.SkipWithError("did not decode");
    state.SetLabel(labelOf(which));
}

// DenseRange(0, 2) runs arguments 0, 1 and 2, one per picture.
BENCHMARK(BM_KestruneDecode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawLibraryDecode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
