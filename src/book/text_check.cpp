/*
 * Counts control bytes in decoded UTF-8, turns a TextTally into a percentage and a verdict against
 * kMostUnreadablePercent, and words the reason in English and Chinese from the same one-decimal
 * figure.
 */
#include "book/text_check.h"

#include <cstdio>

namespace kestrune::book {

namespace {

std::string percentText(double percent) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", percent);
    return buffer;
}

}  // namespace

std::uint64_t controlCharacters(std::string_view utf8) {
    std::uint64_t n = 0;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // Counts bytes below 0x20 other than tab (9) through carriage return (13); every byte of a
        // multibyte UTF-8 character is 0x80 or above, so those never count.
        n += u < 0x20 && (u < '\t' || u > '\r');
    }
    return n;
}

double unreadablePercent(const TextTally& tally) {
    // An empty tally is 0 %, so an empty file reads as text.
    return tally.bytes == 0 ? 0.0 : 100.0 * static_cast<double>(tally.unreadable) / static_cast<double>(tally.bytes);
}

bool readsAsText(const TextTally& tally) { return unreadablePercent(tally) <= kMostUnreadablePercent; }

std::string notATextReason(double percent) {
    return "not a text (" + percentText(percent) + " of its bytes cannot be read as Chinese text)";
}

std::string notATextReasonInChinese(double percent) {
    return "不是文本（" + percentText(percent) + " 的字节无法读作中文）";
}

}  // namespace kestrune::book
