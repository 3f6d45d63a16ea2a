// Cover pictures decoded to pixels: PNG with libpng, JPEG with libjpeg. The
// picture box of the window and the in-memory one both show what this gives,
// and the source check tries a cover with it.
//
// Both decoders read the picture's header first and refuse a picture wider
// or taller than kMaxPictureSide, or with more than kMaxPicturePixels, before
// any pixel memory is allocated: a cover comes from a page anyone may have
// written, and a few bytes of header can claim gigabytes of pixels.
//
// A picture that does not decode is nullopt, never an abort: libpng returns
// through png_jmpbuf, libjpeg through an error manager that jumps back
// instead of calling exit(). Warnings (libjpeg's "premature end of data" for
// a cut-off picture, which still yields its pixels) are not printed.
//
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::picture {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

inline constexpr int kMaxPictureSide = 8192;
inline constexpr long long kMaxPicturePixels = 32LL * 1024 * 1024;

// Whether a picture of this size is decoded at all.
bool pictureSizeAllowed(long long width, long long height);

// PNG (by its signature) or JPEG (by its start-of-image marker) to RGBA
// pixels; nullopt for anything else (no bytes included), a damaged picture
// or one over the limits.
std::optional<DecodedPicture> decodePicture(std::string_view bytes);

std::optional<DecodedPicture> decodePng(std::string_view bytes);
std::optional<DecodedPicture> decodeJpeg(std::string_view bytes);

}  // namespace kestrune::picture
