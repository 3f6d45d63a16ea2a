/*
 * Keeps one process-wide decoder function in an atomic. decodePicture returns nullopt for empty
 * bytes or while no decoder is installed, and otherwise forwards to the decoder.
 */
#include "ui/picture.h"

#include <atomic>

namespace kestrune::ui {

namespace {
std::atomic<PictureDecoder> installedDecoder{nullptr};
}  // namespace

std::optional<DecodedPicture> decodePicture(std::string_view bytes) {
    PictureDecoder decoder = installedDecoder.load(std::memory_order_acquire);
    if (decoder == nullptr || bytes.empty()) return std::nullopt;
    return decoder(bytes);
}

void installPictureDecoder(PictureDecoder decoder) {
    installedDecoder.store(decoder, std::memory_order_release);
}

}  // namespace kestrune::ui
