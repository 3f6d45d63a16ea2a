// Decoding cover pictures for the picture box. The decoder lives in core
// (libpng / libjpeg with their limits); it is installed here so that both the
// window and the in-memory picture box use it without depending on core.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::ui {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

using PictureDecoder = std::optional<DecodedPicture> (*)(std::string_view bytes);

// nullopt when the bytes do not decode, or when no decoder is installed.
std::optional<DecodedPicture> decodePicture(std::string_view bytes);
void installPictureDecoder(PictureDecoder decoder);

}  // namespace kestrune::ui
