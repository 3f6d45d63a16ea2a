#include "files/printable_name.h"

#include <utility>

#include "platform/files.h"

namespace kestrune::files {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is
// none (no overlong form, no surrogate, nothing past U+10FFFF).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = b(i + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

}  // namespace

std::string printableName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = sequenceLength(utf8, i);
        const auto c = static_cast<unsigned char>(utf8[i]);
        const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                             (n == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0);
        if (n == 0 || control) {
            out += '_';
            // A control character is one "_"; a stray byte is one too.
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(utf8.substr(i, n));
        i += n;
    }
    return platform::storableName(std::move(out));
}

}  // namespace kestrune::files
